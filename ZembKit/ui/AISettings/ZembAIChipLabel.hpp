#pragma once

#include <QWidget>

#include "ZembKit/ui/AISettings/ZembAIChip.hpp"

// One chip as a widget at its ideal size: the quick-pick badges and the active chip.
class ZembAIChipLabel : public QWidget {
    Q_OBJECT

public:
    ZembAIChipLabel(const QFont& font, qreal horizontalPadding, qreal verticalPadding, QWidget* parent = nullptr);

    const ZembAIChip& chip() const { return chip_; }
    QString text() const { return chip_.text; }
    // Redraws (and asks for a new layout when the text changed) only on a change.
    void setChip(const ZembAIChip& chip);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // An elidable chip may be squeezed below its ideal width; its text then ends in "…" and
    // shows whole in the tooltip.
    void setElidable(bool elidable);
    // The text as drawn at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followElision();

    ZembAIChip chip_;
    qreal horizontalPadding_;
    qreal verticalPadding_;
    bool elidable_ = false;
    QString toolTipShown_;
};
