#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

#include "ZembKit/ui/Status/ZembStatusShapeCache.hpp"

class ZembStatusText;

// One figure of the virtual-memory card on a surface1 tile: a muted label, the value in
// the tint, and an optional detail elided in the middle (names, percentages), never parsed.
class ZembVirtualMemoryStatPill : public QWidget {
    Q_OBJECT

public:
    ZembVirtualMemoryStatPill(const QString& label, const QString& value, const std::optional<QString>& detail,
                              const QColor& tint, QWidget* parent = nullptr);

    // Redraws only what changed; an absent or empty detail hides its line.
    void setValues(const QString& label, const QString& value, const std::optional<QString>& detail,
                   const QColor& tint);

    ZembStatusText* labelText() const { return label_; }
    ZembStatusText* valueText() const { return value_; }
    // Nothing without a detail.
    ZembStatusText* detailText() const;
    QColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembStatusText* label_;
    ZembStatusText* value_;
    ZembStatusText* detail_;
    QColor tint_;
    ZembStatusShapeCache tile_;
};
