#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>
#include <string>

// Small drawing parts the WireGuard tab's cards share.

// One kit symbol in one colour, square, as tall as `side`.
class WireGuardSymbolIcon final : public QWidget {
    Q_OBJECT

public:
    WireGuardSymbolIcon(std::string symbol, const QColor& colour, int side, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    QColor colour_;
};

// A rounded rectangle (or a capsule) behind its layout's content: filled, and outlined
// inside with a 1-point line when a stroke colour is given.
class WireGuardRoundedBox : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal capsule = -1;  // a radius of half the height

    WireGuardRoundedBox(const QColor& fill, qreal cornerRadius, QWidget* parent = nullptr);

    QColor fill() const { return fill_; }
    std::optional<QColor> stroke() const { return stroke_; }
    void setColours(const QColor& fill, std::optional<QColor> stroke = std::nullopt);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    std::optional<QColor> stroke_;
    qreal cornerRadius_;
};

// A colour at an opacity, for the tab's tinted fills and outlines.
QColor wireGuardTint(QColor colour, qreal opacity);

class QLabel;
// A plain-text label (names and patterns come from the network or the user) in a font
// and colour; the colour is also kept in the property "textColour".
QLabel* makeWireGuardLabel(QWidget* parent, const QFont& font, const QColor& colour);
void setWireGuardLabelColour(QLabel* label, const QColor& colour);
