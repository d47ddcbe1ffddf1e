#pragma once

#include <QColor>
#include <QPointer>

#include "ZembDNS/Widgets/ZembDNSCommandActions.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

class SettingsFormState;
class VEZIzarevViewModel;
class ZembVersionAndLogsView;

// The Settings tab: proxy, sinkhole and cache, the system DNS guide, behaviour, language and version.
// Made anew each time the tab is shown; its form state lives only while it is shown.
class SettingsVersionTabView final : public ZembDNSTabPage {
    Q_OBJECT

public:
    SettingsVersionTabView(VEZIzarevViewModel& viewModel, const ZembDNSCommandActions& commands, QColor accent,
                           QWidget* parent = nullptr);

    SettingsFormState& form() const { return *form_; }
    ZembVersionAndLogsView* versionAndLogs() const { return versionAndLogs_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The version view takes its language when made: a new one for each language.
    void rebuildVersionAndLogs();

    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    SettingsFormState* form_ = nullptr;
    ZembVersionAndLogsView* versionAndLogs_ = nullptr;
};
