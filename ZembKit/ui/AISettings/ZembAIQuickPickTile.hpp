#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

#include "ZembKit/core/AI/Catalog/ZembUnifiedModelRowItem.hpp"
#include "ZembKit/ui/AISettings/ZembAIChip.hpp"

class ZembAIChipLabel;
class ZembStatusText;

// One tile of the quick picks: its title and badge, a two-line description and the name of
// the model it chooses, on a rounded rectangle tinted with the accent while its model is the
// configured one. The whole tile takes the click.
class ZembAIQuickPickTile : public QAbstractButton {
    Q_OBJECT

public:
    struct Content {
        QString title;
        // The badge as shown: "✓ Selected" when selected, else the pick's own badge.
        ZembAIChip badge;
        QString description;
        ZembUnifiedModelRowItem row;
        bool selected = false;
    };

    explicit ZembAIQuickPickTile(const QColor& accentColor, QWidget* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return content_; }
    const ZembUnifiedModelRowItem& row() const { return content_.row; }
    bool isSelectedTile() const { return content_.selected; }
    QColor fillColour() const;
    QColor borderColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor accentColor_;
    Content content_;
    ZembStatusText* title_;
    ZembAIChipLabel* badge_;
    ZembStatusText* description_;
    ZembStatusText* modelName_;
};
