#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// A symbol, then a one-line text, both in one colour and vertically centred: the titles
// and captions of the status widgets. The text is drawn as it is, never read as markup.
class ZembStatusSymbolLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QString symbolName READ symbolName CONSTANT)
    Q_PROPERTY(QColor colour READ colour CONSTANT)
    Q_PROPERTY(QColor symbolColour READ symbolColour)

public:
    // The symbol is `symbolPoints` square; `spacing` stands between it and the text and
    // `trailing` after the text.
    ZembStatusSymbolLabel(const QString& symbol, qreal symbolPoints, const QString& text, const QFont& font,
                          const QColor& colour, qreal spacing, qreal trailing = 0, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);  // a new layout and redraw only on a change
    QString symbolName() const { return symbol_; }
    QColor colour() const { return colour_; }
    // The symbol in a colour of its own (by default the text's).
    QColor symbolColour() const { return symbolColour_; }
    void setSymbolColour(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal symbolPoints_;
    QString text_;
    QColor colour_;
    QColor symbolColour_;
    qreal spacing_;
    qreal trailing_;
};
