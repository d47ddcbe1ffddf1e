#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "ZembKit/ui/Status/ZembStatusShapeCache.hpp"

// One step of an offload run in the banner's grid: an icon and a one-line title centred on
// a capsule in the tint (0.22 current, 0.14 done, 0.06 pending), stretched to its cell.
class ZembOffloadStepPill : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString symbolName READ symbolName)
    Q_PROPERTY(QColor tint READ tint)
    Q_PROPERTY(qreal fillOpacity READ fillOpacity)

public:
    ZembOffloadStepPill(const QString& title, bool done, bool current, const QColor& accent, QWidget* parent = nullptr);

    // Redraws (and asks for a new layout when the size may change) only on a change.
    void setState(const QString& title, bool done, bool current, const QColor& accent);

    QString title() const { return title_; }
    bool isDone() const { return done_; }
    bool isCurrent() const { return current_; }
    // success when done, else the accent when current, else textMuted.
    QColor tint() const;
    QString symbolName() const;
    qreal fillOpacity() const;
    QFont titleFont() const;  // semibold when done or current

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    bool done_;
    bool current_;
    QColor accent_;
    ZembStatusShapeCache capsule_;
};
