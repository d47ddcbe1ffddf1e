#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <string>

class QPainter;

// The light filled button: a one-line semibold label, optionally led by a symbol, in black
// over white at 0.96 (0.82 while pressed), shrinking to 0.98 about its centre while pressed; both ease out over
// 0.12 seconds whenever the pressed state changes. The focus ring while it has focus; at the
// disabled opacity while disabled. Return activates it as Space does.
class ZembPrimaryButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZembPrimaryButton(const QString& text, QWidget* parent = nullptr);

    // A ZembSymbols symbol before the text (after it, right to left), in the text's colour.
    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string name);

    QSize sizeHint() const override;
    // A crowded row may squeeze the button down to a few characters of its text, which then
    // ends in an ellipsis and is told whole in the tooltip.
    QSize minimumSizeHint() const override;

    // 0 at rest, 1 fully pressed; the look in between follows it.
    qreal pressProgress() const { return progress_; }
    qreal fillOpacity() const;
    qreal scale() const;
    // Runs whenever the pressed look changes; finished() when it has settled.
    const QVariantAnimation& pressAnimation() const { return animation_; }

    static constexpr int animationMilliseconds = 120;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void followPressedState();
    void paintLook(QPainter& painter) const;

    QVariantAnimation animation_;
    qreal progress_ = 0;
    std::string symbol_;
};
