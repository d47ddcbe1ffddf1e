#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>

#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"

class QLabel;
class QLineEdit;
class QAbstractButton;
class QStackedWidget;
class VEZIzarevViewModel;
class ZembDNSPillPicker;
class ZembDNSQueryRowDelegate;
class ZembDNSQueryStreamModel;

// The live query stream of the Shield tab: title, search, filter pills, export and clear
// buttons over either the newest rows (through a model and a delegate, no widget per
// row) or the empty state with a ready-to-run dig command. The filter and the search
// text are the query log's, so they outlive this card. While the pointer is over the rows
// or the keyboard works in the list, the rows hold still: new ones wait behind a "N new"
// button in the header and come when the pointer leaves, focus leaves or it is pressed.
class ZembDNSLiveQueryStreamCard final : public QWidget {
    Q_OBJECT

public:
    // The name the dig commands offered for checking the forwarder ask for.
    static constexpr std::string_view exampleDomain = "example.com";

    ZembDNSLiveQueryStreamCard(VEZIzarevViewModel& viewModel, QColor accent,
                               QWidget* parent = nullptr);

    ZembDNSQueryStreamModel* model() const { return model_; }
    ZembDNSQueryRowDelegate* delegate() const { return delegate_; }
    ZembDNSQueryListView* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    ZembDNSPillPicker* filterPicker() const { return picker_; }
    bool showsEmptyState() const;
    QLabel* emptyHint() const { return emptyHint_; }
    QLabel* digCommand() const { return digCommand_; }
    // The "N new" button, shown while new rows wait.
    QAbstractButton* newRowsButton() const { return newRows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void updateBody();
    void updateHold();
    void act(ZembDNSQueryListView::RowKey key, int row);
    // The current row stays on its entry when the rows move.
    void keepCurrentEntry();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    ZembDNSQueryStreamModel* model_ = nullptr;
    ZembDNSQueryRowDelegate* delegate_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* search_ = nullptr;
    ZembDNSPillPicker* picker_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QStackedWidget* body_ = nullptr;
    ZembDNSQueryListView* list_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QLabel* digCommand_ = nullptr;
    QAbstractButton* newRows_ = nullptr;
    bool pointerOverRows_ = false;
    std::string currentId_;
};
