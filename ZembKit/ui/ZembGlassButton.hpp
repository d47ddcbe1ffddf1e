#pragma once

#include <QAbstractButton>
#include <string>

// The translucent glass button: a one-line medium label in textPrimary, optionally led
// by a symbol, over surface2
// bordered with borderSubtle, or surface3 with borderStrong when active; drawn at
// opacity 0.78 while pressed, at once, with no animation; at the disabled opacity while
// disabled; the focus ring while it has focus. Return activates it as Space does.
class ZembGlassButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZembGlassButton(const QString& text, bool isActive = false, QWidget* parent = nullptr);

    bool isActive() const { return isActive_; }
    void setActive(bool active);
    // A ZembSymbols symbol before the text (after it, right to left), in the text's colour.
    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string name);

    QSize sizeHint() const override;
    // A crowded row may squeeze the button down to a few characters of its text, which then
    // ends in an ellipsis and is told whole in the tooltip.
    QSize minimumSizeHint() const override;

    static constexpr qreal pressedOpacity = 0.78;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void paintLook(QPainter& painter) const;

    bool isActive_;
    std::string symbol_;
};
