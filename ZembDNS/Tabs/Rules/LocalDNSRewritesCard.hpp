#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class BlocklistsFormState;
class QLabel;
class QLineEdit;
class RewriteRowDelegate;
class RulesRowListView;
class RulesRowModel;
class VEZIzarevViewModel;
class ZembGlassButton;
class ZembPrimaryButton;
class ZembSymbolLabel;

// Local rewrites: a pattern and a target added through the view model, one row per rule
// with its switch and remove button, and the copy of the split-resolver script.
class LocalDNSRewritesCard final : public QWidget {
    Q_OBJECT

public:
    LocalDNSRewritesCard(VEZIzarevViewModel& viewModel, QColor accent, QColor rewritePurple, BlocklistsFormState& form,
                         QWidget* parent = nullptr);

    RulesRowListView* list() const { return list_; }
    RewriteRowDelegate* delegate() const { return delegate_; }
    QLabel* emptyLabel() const { return empty_; }

private:
    void submitRewrite();
    void copyResolverScript();
    void showRules();
    void redrawTexts();

    QPointer<VEZIzarevViewModel> viewModel_;
    BlocklistsFormState& form_;
    ZembSymbolLabel* title_ = nullptr;
    ZembGlassButton* copy_ = nullptr;
    QLabel* description_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QLineEdit* target_ = nullptr;
    ZembPrimaryButton* add_ = nullptr;
    QLabel* empty_ = nullptr;
    RulesRowModel* model_ = nullptr;
    RewriteRowDelegate* delegate_ = nullptr;
    RulesRowListView* list_ = nullptr;
};
