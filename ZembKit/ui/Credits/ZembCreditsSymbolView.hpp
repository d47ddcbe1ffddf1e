#pragma once

#include <QColor>
#include <QWidget>
#include <string>

// One symbol of ZembSymbols at a font size in points, in one colour, with an optional top
// inset: the marks before the credits views' titles and warnings.
class ZembCreditsSymbolView : public QWidget {
    Q_OBJECT

public:
    ZembCreditsSymbolView(std::string symbol, qreal points, const QColor& colour, qreal topInset = 0,
                          QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    QColor colour() const { return colour_; }
    void setSymbol(std::string symbol);
    void setColour(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    qreal points_;
    QColor colour_;
    qreal topInset_;
};
