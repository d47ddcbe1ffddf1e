#pragma once

#include <QAbstractButton>
#include <QColor>

#include "dns-core/rules/BlocklistCategory.hpp"


class QLabel;
class ZembDNSSymbolView;

// One built-in category as a plain button tile: symbol, title and state mark, the
// description (two lines at most) and the count of curated suffixes. Enabled tiles are
// tinted with the accent. The whole tile is the click target.
class CategoryToggleTile final : public QAbstractButton {
    Q_OBJECT

public:
    CategoryToggleTile(BlocklistCategory category, QColor accent, QWidget* parent = nullptr);

    BlocklistCategory category() const { return category_; }
    bool isCategoryEnabled() const { return enabled_; }
    // Redraws only what changed.
    void display(bool enabled, const QString& title, const QString& description, const QString& count);

    QColor fill() const;
    QColor border() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QLabel* countLabel() const { return count_; }
    ZembDNSSymbolView* symbolView() const { return symbol_; }
    ZembDNSSymbolView* stateMark() const { return mark_; }

    QSize sizeHint() const override;
    // A title wrapped over two lines makes the tile (and its row) taller.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

    static constexpr int minimumTileHeight = 84;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitDescription();

    BlocklistCategory category_;
    QColor accent_;
    bool enabled_ = false;
    ZembDNSSymbolView* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    ZembDNSSymbolView* mark_ = nullptr;
    QLabel* description_ = nullptr;
    QString fullDescription_;
    QLabel* count_ = nullptr;
};
