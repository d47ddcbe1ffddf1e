#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The tabs' small indeterminate progress mark beside a busy button: an arc that turns
// only while the widget is shown, so a hidden spinner costs no timer.
class ZembDNSSpinner final : public QWidget {
    Q_OBJECT

public:
    explicit ZembDNSSpinner(const QColor& colour, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {14, 14}; }
    bool isTurning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor colour_;
    QTimer timer_;
    int angle_ = 0;
};
