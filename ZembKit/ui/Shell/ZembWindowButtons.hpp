#pragma once

#include <QAbstractButton>
#include <array>

// One of the kit's window buttons: a small disc in a signal colour that closes,
// minimises or zooms its window; the disc shows its glyph while the pointer is over the
// group.
class ZembWindowButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { close, minimize, zoom };

    ZembWindowButton(Kind kind, QWidget* parent);

    Kind kind() const { return kind_; }
    QColor discColour() const;
    void setGlyphShown(bool shown);
    bool glyphShown() const { return glyphShown_; }

    QSize sizeHint() const override { return {diameter, diameter}; }

    static constexpr int diameter = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    bool glyphShown_ = false;
};

// The close, minimise and zoom buttons of a frameless window, at its top-left corner
// where the header bar leaves room for them. Installed once per window by
// zembConfigureUnifiedTitlebar; hidden in full screen.
class ZembWindowButtons : public QWidget {
    Q_OBJECT

public:
    explicit ZembWindowButtons(QWidget* window);

    // Close, minimise, zoom.
    std::array<ZembWindowButton*, 3> buttons() const { return buttons_; }

    // Zoom: maximised windows return to their normal size, others are maximised.
    static void zoom(QWidget* window);

    static constexpr int leadingInset = 21;
    static constexpr int pitch = 22;
    static constexpr int centerY = 26;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showGlyphs(bool shown);

    QWidget* window_;
    std::array<ZembWindowButton*, 3> buttons_{};
};
