#pragma once

#include <QColor>
#include <QWidget>

// A bar filling `ratio` of its track, 10 points high: the top-blocked list's bars.
class ZembDNSRatioBar final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double ratio READ ratio)

public:
    ZembDNSRatioBar(double ratio, QColor fill, QWidget* parent = nullptr);
    double ratio() const { return ratio_; }
    QSize sizeHint() const override { return {120, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double ratio_;
    QColor fill_;
};
