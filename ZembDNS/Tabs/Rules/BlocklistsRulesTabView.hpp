#pragma once

#include <QColor>
#include <QPointer>

#include "ZembDNS/Studio/ZembDNSStudioActions.hpp"
#include "ZembDNS/Tabs/ZembDNSTabPage.hpp"

class VEZIzarevViewModel;
struct ZembDNSTabCard;

// The Rules tab: built-in categories, local rewrites, the rule tester, custom lists, paste import and remote lists.
// Made anew each time the tab is shown; its form state lives only while it is shown.
class BlocklistsRulesTabView final : public ZembDNSTabPage {
    Q_OBJECT

public:
    BlocklistsRulesTabView(VEZIzarevViewModel& viewModel, const ZembDNSStudioActions& actions, QColor accent,
          QWidget* parent = nullptr);

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    ZembDNSStudioActions actions_;
    QColor accent_;
    ZembSymbolLabel* placeholderTitle_ = nullptr;
};
