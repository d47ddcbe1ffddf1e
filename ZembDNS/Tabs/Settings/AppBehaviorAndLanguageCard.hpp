#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class ZembDNSSwitch;
class VEZIzarevViewModel;
class ZembLanguagePicker;
class ZembSymbolLabel;

// The Settings tab's third card: the interface language, a reminder of zembdns-cli's
// commands, and the switches for start at login, start in the tray only and hiding the
// studio window from the task bar.
class AppBehaviorAndLanguageCard final : public QWidget {
    Q_OBJECT

public:
    AppBehaviorAndLanguageCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    static constexpr const char* cliReminder =
        "CLI: zembdns-cli status \u00b7 lookup \u00b7 benchmark \u00b7 test \u00b7 rewrite \u00b7 mobileconfig";

private:
    void redrawTexts();
    void redrawSwitches();

    QPointer<VEZIzarevViewModel> viewModel_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* languageCaption_ = nullptr;
    ZembLanguagePicker* languagePicker_ = nullptr;
    ZembDNSSwitch* launchAtLogin_ = nullptr;
    ZembDNSSwitch* menuBarOnly_ = nullptr;
    ZembDNSSwitch* hideTaskbarIcon_ = nullptr;
};
