#pragma once

#include <QColor>
#include <QPointer>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

class BlocklistsFormState;
class BuiltInCategoriesCard;
class CustomRuleListCard;
class DomainRuleTesterCard;
class LocalDNSRewritesCard;
class RawImportAndRemoteCard;
class VEZIzarevViewModel;

// The Rules tab: built-in categories, local rewrites, the rule tester, custom block and
// allow lists side by side, paste import and remote lists. Made anew each time the tab is
// shown; its form state lives only while it is shown.
class BlocklistsRulesTabView final : public ZembDNSTabPage {
    Q_OBJECT

public:
    BlocklistsRulesTabView(VEZIzarevViewModel& viewModel, QColor accent,
                           QWidget* parent = nullptr);

    BlocklistsFormState& form() const { return *form_; }
    BuiltInCategoriesCard* categoriesCard() const { return categories_; }
    LocalDNSRewritesCard* rewritesCard() const { return rewrites_; }
    DomainRuleTesterCard* testerCard() const { return tester_; }
    CustomRuleListCard* blocklistCard() const { return blocklist_; }
    CustomRuleListCard* allowlistCard() const { return allowlist_; }
    RawImportAndRemoteCard* importCard() const { return import_; }

private:
    BlocklistsFormState* form_ = nullptr;
    BuiltInCategoriesCard* categories_ = nullptr;
    LocalDNSRewritesCard* rewrites_ = nullptr;
    DomainRuleTesterCard* tester_ = nullptr;
    CustomRuleListCard* blocklist_ = nullptr;
    CustomRuleListCard* allowlist_ = nullptr;
    RawImportAndRemoteCard* import_ = nullptr;
};
