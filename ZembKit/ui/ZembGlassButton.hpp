#pragma once

#include <QAbstractButton>

// The translucent glass button: a one-line medium label in textPrimary over surface2
// bordered with borderSubtle, or surface3 with borderStrong when active; drawn at
// opacity 0.78 while pressed, at once, with no animation.
class ZembGlassButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZembGlassButton(const QString& text, bool isActive = false, QWidget* parent = nullptr);

    bool isActive() const { return isActive_; }
    void setActive(bool active);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal pressedOpacity = 0.78;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void paintLook(QPainter& painter) const;

    bool isActive_;
};
