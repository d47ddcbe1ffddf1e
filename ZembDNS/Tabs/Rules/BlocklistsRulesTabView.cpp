/*
 * Assembles the Rules tab from its cards and gives those with text fields one shared form state.
 * The cards get the view model by reference and work on it themselves; this class only creates,
 * places and exposes them.
 */
#include "ZembDNS/Tabs/Rules/BlocklistsRulesTabView.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Tabs/Rules/BlocklistsFormState.hpp"
#include "ZembDNS/Tabs/Rules/BuiltInCategoriesCard.hpp"
#include "ZembDNS/Tabs/Rules/CustomRuleListCard.hpp"
#include "ZembDNS/Tabs/Rules/DomainRuleTesterCard.hpp"
#include "ZembDNS/Tabs/Rules/LocalDNSRewritesCard.hpp"
#include "ZembDNS/Tabs/Rules/RawImportAndRemoteCard.hpp"

// The form state is made in the initializer list, because the cards built in the body take a
// reference to it. The order of the addCard calls is the order in which the page receives the
// cards.
BlocklistsRulesTabView::BlocklistsRulesTabView(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : ZembDNSTabPage(parent), form_(new BlocklistsFormState(this)) {
    setObjectName(QStringLiteral("BlocklistsRulesTabView"));
    const QColor rewritePurple = ZembDNSStudioText::rewritePurple();
    categories_ = new BuiltInCategoriesCard(viewModel, accent);
    addCard(categories_);
    rewrites_ = new LocalDNSRewritesCard(viewModel, accent, rewritePurple, *form_);
    addCard(rewrites_);
    tester_ = new DomainRuleTesterCard(viewModel, accent, rewritePurple);
    addCard(tester_);
    auto* lists = new QWidget;
    auto* listsRow = new QHBoxLayout(lists);
    listsRow->setContentsMargins(0, 0, 0, 0);
    listsRow->setSpacing(14);
    blocklist_ = new CustomRuleListCard(CustomRuleListCard::Kind::blocklist, viewModel, *form_);
    allowlist_ = new CustomRuleListCard(CustomRuleListCard::Kind::allowlist, viewModel, *form_);
    // Equal stretch halves the row, and top alignment lets each list keep its own height when the
    // other is longer.
    listsRow->addWidget(blocklist_, 1, Qt::AlignTop);
    listsRow->addWidget(allowlist_, 1, Qt::AlignTop);
    addCard(lists);
    import_ = new RawImportAndRemoteCard(viewModel, accent, *form_);
    addCard(import_);
}
