#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

class CategoryToggleTile;
class QLabel;
class VEZIzarevViewModel;
class ZembSymbolLabel;

// The six built-in blocklist categories as tiles in three columns, with the total of
// active rules in the header. A tile switches its category through the view model.
class BuiltInCategoriesCard final : public QWidget {
    Q_OBJECT

public:
    BuiltInCategoriesCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    QLabel* totalLabel() const { return total_; }
    const std::vector<CategoryToggleTile*>& tiles() const { return tiles_; }

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* total_ = nullptr;
    std::vector<CategoryToggleTile*> tiles_;
};
