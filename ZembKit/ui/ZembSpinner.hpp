#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// The kit's small indeterminate progress mark: an arc that turns only while the widget is
// shown, so a hidden spinner costs no timer.
class ZembSpinner final : public QWidget {
    Q_OBJECT

public:
    explicit ZembSpinner(const QColor& colour, int side = 14, QWidget* parent = nullptr);

    // The symbol name a label shows while a spinner stands in for its icon: the kit draws
    // nothing for it, and the label keeps the symbol's room.
    static constexpr const char* standInSymbol = "progress.spinner";

    QSize sizeHint() const override { return {side_, side_}; }
    bool isTurning() const { return timer_.isActive(); }
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor colour_;
    int side_;
    QTimer timer_;
    int angle_ = 0;
};
