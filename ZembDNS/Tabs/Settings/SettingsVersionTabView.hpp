#pragma once

#include <QColor>
#include <QPointer>

#include "ZembDNS/Studio/ZembDNSStudioActions.hpp"
#include "ZembDNS/Tabs/ZembDNSTabPage.hpp"

class SettingsFormState;
class VEZIzarevViewModel;
class ZembVersionAndLogsView;

// The Settings tab: proxy, sinkhole and cache, the system DNS guide, behaviour, language and version.
// Made anew each time the tab is shown; its form state lives only while it is shown.
class SettingsVersionTabView final : public ZembDNSTabPage {
    Q_OBJECT

public:
    SettingsVersionTabView(VEZIzarevViewModel& viewModel, const ZembDNSStudioActions& actions, QColor accent,
                           QWidget* parent = nullptr);

    SettingsFormState& form() const { return *form_; }
    ZembVersionAndLogsView* versionAndLogs() const { return versionAndLogs_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The version view takes its language when made: a new one for each language.
    void rebuildVersionAndLogs();

    QPointer<VEZIzarevViewModel> viewModel_;
    ZembDNSStudioActions actions_;
    QColor accent_;
    SettingsFormState* form_ = nullptr;
    ZembVersionAndLogsView* versionAndLogs_ = nullptr;
};
