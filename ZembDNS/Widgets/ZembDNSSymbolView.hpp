#pragma once

#include <QColor>
#include <QWidget>
#include <string>

// One kit symbol in one colour, square, as tall as `side`; clicks go to what is below.
class ZembDNSSymbolView final : public QWidget {
    Q_OBJECT

public:
    ZembDNSSymbolView(std::string symbol, qreal side, QColor colour, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    const QColor& colour() const { return colour_; }
    void setSymbol(std::string symbol);
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    QColor colour_;
};
