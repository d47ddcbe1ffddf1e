#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class ZembStatusProgressBar;
class ZembStatusText;

// One gauge of the virtual-memory card: the title and the value on one row, a 6-high bar
// below whose fill (the fraction held within 0...1, at least 4 wide above 0) is shaded
// from the tint to the tint at 0.55.
class ZembVirtualMemoryGauge : public QWidget {
    Q_OBJECT

public:
    ZembVirtualMemoryGauge(const QString& title, const QString& value, double fraction, const QColor& tint,
                           QWidget* parent = nullptr);

    // Redraws only what changed.
    void setValues(const QString& title, const QString& value, double fraction, const QColor& tint);

    ZembStatusText* titleText() const { return title_; }
    ZembStatusText* valueText() const { return value_; }
    ZembStatusProgressBar* bar() const { return bar_; }
    QColor tint() const { return tint_; }

private:
    ZembStatusText* title_;
    ZembStatusText* value_;
    ZembStatusProgressBar* bar_;
    QColor tint_;
};
