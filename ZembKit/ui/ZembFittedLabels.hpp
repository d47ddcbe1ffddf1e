#pragma once

#include <QLabel>

// Plain-text labels that keep their box whatever the text: a 500-character name or an
// unbroken gateway message must neither widen the view that holds it nor be cut mid-letter.
// Both are QLabels, so text() is always the whole text.

// One line. It first draws in smaller type, down to a least point size (none by default),
// then elides; a shortened text shows whole in the tooltip. Its least width is nothing.
class ZembElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit ZembElidingLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    // The smallest size, in the kit's points (ZembTextStyle), the text may shrink to before
    // it elides; at or above the font's own size it never shrinks.
    void setMinimumPointSize(qreal points);
    // The font the text is drawn in at this width, and whether it is elided even so.
    QFont shownFont() const;
    bool isElided() const;
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void followText();

    Qt::TextElideMode mode_;
    qreal minimumPoints_ = 0;
    QString toolTipShown_;
};

// Wraps at word boundaries (Japanese between phrases) and, where a word is longer than the
// line, anywhere: never cut, as tall as its lines at its width.
class ZembWrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit ZembWrappingLabel(QWidget* parent = nullptr);

    // How many lines the text takes at its current width, or at a given one.
    int lineCount() const { return lineCount(contentsRect().width()); }
    int lineCount(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
