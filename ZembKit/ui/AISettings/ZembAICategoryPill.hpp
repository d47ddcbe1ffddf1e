#pragma once

#include <QAbstractButton>
#include <QColor>

#include "ZembKit/core/AI/Catalog/ZembAIModelFilterCategory.hpp"
#include "ZembKit/ui/AISettings/ZembAIChip.hpp"

// One category pill of the model browser: the category's title on a capsule, filled with the
// accent while it is the chosen category.
class ZembAICategoryPill : public QAbstractButton {
    Q_OBJECT

public:
    ZembAICategoryPill(ZembAIModelFilterCategory category, const QColor& accentColor, QWidget* parent = nullptr);

    ZembAIModelFilterCategory category() const { return category_; }
    bool isChosen() const { return chosen_; }
    void setTitleAndChosen(const QString& title, bool chosen);
    ZembAIChip chip() const;
    QFont chipFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembAIModelFilterCategory category_;
    QColor accentColor_;
    bool chosen_ = false;
};
