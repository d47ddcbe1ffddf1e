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
// configured one. The whole tile takes the click. When the title and badge do not fit on one
// line (a narrow column, a long Turkish badge) the badge goes under the title instead of
// cutting either.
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

    // Whether the badge sits on the title's line at this width.
    bool badgeBesideTitle(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the parts in a tile of this width; answers the height they need.
    int arrange(int width, bool place);

    QColor accentColor_;
    Content content_;
    ZembStatusText* title_;
    ZembAIChipLabel* badge_;
    ZembStatusText* description_;
    ZembStatusText* modelName_;
};
