#pragma once

#include <QColor>
#include <QPointer>

#include "ZembDNS/Studio/ZembDNSStudioActions.hpp"
#include "ZembDNS/Tabs/ZembDNSTabPage.hpp"

class VEZIzarevViewModel;
struct ZembDNSTabCard;

// The Settings tab: proxy, sinkhole and cache, the system DNS guide, behaviour, language and version.
// Made anew each time the tab is shown; its form state lives only while it is shown.
class SettingsVersionTabView final : public ZembDNSTabPage {
    Q_OBJECT

public:
    SettingsVersionTabView(VEZIzarevViewModel& viewModel, const ZembDNSStudioActions& actions, QColor accent,
          QWidget* parent = nullptr);

private:
    void redraw();

    QPointer<VEZIzarevViewModel> viewModel_;
    ZembDNSStudioActions actions_;
    QColor accent_;
    ZembSymbolLabel* placeholderTitle_ = nullptr;
};
