#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>
#include <string>

// A label made of a symbol and a text on one line, both in one colour; the symbol is as
// tall as the font's line, after the text right to left. The text is plain text; without
// one, the symbol stands alone.
class ZembSymbolLabel : public QWidget {
    Q_OBJECT

public:
    ZembSymbolLabel(std::string symbol, const QString& text, const QFont& font, const QColor& colour,
                    QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    QString text() const { return text_; }
    QColor colour() const { return colour_; }
    // A new text relayouts only when it differs.
    void setText(const QString& text);
    void setColour(const QColor& colour);

    QSize sizeHint() const override;
    // A crowded row may squeeze the text down to a few characters: it then ends in an
    // ellipsis and the tooltip tells it whole.
    QSize minimumSizeHint() const override;

    static constexpr qreal gap = 6;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string symbol_;
    QString text_;
    QColor colour_;
};

// A plain button showing only a symbol at a size in points, in one colour.
class ZembSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    ZembSymbolButton(std::string symbol, qreal points, const QColor& colour, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    QColor colour() const { return colour_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    qreal points_;
    QColor colour_;
};
