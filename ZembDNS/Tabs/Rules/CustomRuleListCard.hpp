#pragma once

#include <QPointer>
#include <QWidget>

#include "ZembDNS/Tabs/Rules/BlocklistsFormState.hpp"

#include <string>
#include <vector>

class CustomRuleRowDelegate;
class QLabel;
class QLineEdit;
class RulesRowListView;
class RulesRowModel;
class VEZIzarevViewModel;
class ZembGlassButton;
class ZembSymbolLabel;
struct ZembDNSConfig;

// The custom blocklist or allowlist: a line typed into the field goes on top of the list
// (trimmed, once) when the list's rule grammar reads a rule from it, and is refused with a
// toast naming it otherwise; a row's mark removes every copy of its line. Lines are listed
// as stored.
class CustomRuleListCard final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { blocklist, allowlist };
    // A longer list scrolls inside the card (its count stays in the header).
    static constexpr int mostShownRows = 12;

    CustomRuleListCard(Kind kind, VEZIzarevViewModel& viewModel, BlocklistsFormState& form, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QLabel* countLabel() const { return count_; }
    QLabel* hintLabel() const { return hint_; }
    RulesRowListView* list() const { return list_; }
    CustomRuleRowDelegate* delegate() const { return delegate_; }

private:
    const std::vector<std::string>& lines() const;
    static std::vector<std::string>& lines(ZembDNSConfig& config, Kind kind);
    void addLine();
    void removeLine(int row);
    void showLines();
    void redrawTexts();

    Kind kind_;
    BlocklistsFormState::Field formField_;
    QPointer<VEZIzarevViewModel> viewModel_;
    BlocklistsFormState& form_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    QLineEdit* field_ = nullptr;
    ZembGlassButton* add_ = nullptr;
    QLabel* hint_ = nullptr;
    RulesRowModel* model_ = nullptr;
    CustomRuleRowDelegate* delegate_ = nullptr;
    RulesRowListView* list_ = nullptr;
};
