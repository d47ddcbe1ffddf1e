#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// Plain text in one font and colour, never read as markup, kept to a number of lines and
// elided where it runs out (at the tail or in the middle), the whole text then in its tooltip.
// Its ideal width is the text on one line; it may be squeezed down to nothing, and then elides.
class ZembStatusText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QColor colour READ colour)

public:
    ZembStatusText(const QString& text, const QFont& font, const QColor& colour, int maximumLines = 1,
                   Qt::TextElideMode elide = Qt::ElideRight, QWidget* parent = nullptr);

    QString text() const { return text_; }
    QColor colour() const { return colour_; }
    // Each redraws (and asks for a new layout when the text changed) only on a change.
    void setText(const QString& text);
    void setColour(const QColor& colour);
    int maximumLines() const { return maximumLines_; }
    Qt::TextElideMode elideMode() const { return elide_; }
    // The lines as drawn at a width.
    QStringList shownLines(int width) const;
    // Whether the text is cut short at a width.
    bool isElided(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maximumLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followElision();

    QString text_;
    QColor colour_;
    int maximumLines_;
    Qt::TextElideMode elide_;
    QString toolTipShown_;
};
