#pragma once

#include <QColor>
#include <QWidget>

#include <string>

// The hero card's shield emblem: a circle 66 across filled with the tint at 0.18, and over
// it the shield state's symbol at 28 points in the tint.
class ZembDNSShieldEmblem final : public QWidget {
    Q_OBJECT

public:
    explicit ZembDNSShieldEmblem(QWidget* parent = nullptr);

    // Repaints only when the symbol or the tint changes.
    void setState(std::string symbol, const QColor& tint);
    const std::string& symbol() const { return symbol_; }
    QColor tint() const { return tint_; }

    static constexpr int side = 66;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    QColor tint_;
};
