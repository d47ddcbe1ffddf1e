/*
 * Declares the card widget and gives callers plain pointers to its child widgets, which stay the
 * card's own. The view model and the form state come from outside and are held through guarded
 * pointers, so the card can notice when either is gone. Beside the rule rows it keeps a record of
 * the rules, matched ID and language last shown, against which a new state can be compared.
 */
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/WiFiProfileRule.hpp"

class NetworkProfileTile;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class VEZIzarevViewModel;
class WiFiRuleFormState;
class WiFiRuleRow;
class ZembDNSSymbolView;
class ZembGlassButton;
class ZembSymbolLabel;

// The Wi-Fi auto-profile card: the current network, the automatic switch, the profile tiles, the add-rule row
// and the SSID rules.
class WiFiAutoProfileCard final : public QWidget {
    Q_OBJECT

public:
    WiFiAutoProfileCard(VEZIzarevViewModel& viewModel, QColor accent, WiFiRuleFormState& form,
                        QWidget* parent = nullptr);

    ZembSymbolLabel* title() const { return title_; }
    QLabel* networkName() const { return networkName_; }
    ZembDNSSymbolView* networkSymbol() const { return networkSymbol_; }
    ZembGlassButton* refreshButton() const { return refresh_; }
    QCheckBox* autoSwitch() const { return autoSwitch_; }
    const std::array<NetworkProfileTile*, 4>& tiles() const { return tiles_; }
    QLineEdit* patternField() const { return pattern_; }
    QComboBox* profileChooser() const { return chooser_; }
    ZembGlassButton* addButton() const { return add_; }
    // In the stored order.
    const std::vector<WiFiRuleRow*>& ruleRows() const { return rows_; }

private:
    void redraw();
    void redrawRules();
    void addRule();

    // Turns null when the view model is destroyed, so test it before each use.
    QPointer<VEZIzarevViewModel> viewModel_;
    QColor accent_;
    QPointer<WiFiRuleFormState> form_;
    ZembSymbolLabel* title_ = nullptr;
    QLabel* networkName_ = nullptr;
    ZembDNSSymbolView* networkSymbol_ = nullptr;
    ZembGlassButton* refresh_ = nullptr;
    QCheckBox* autoSwitch_ = nullptr;
    std::array<NetworkProfileTile*, 4> tiles_{};
    QLineEdit* pattern_ = nullptr;
    QComboBox* chooser_ = nullptr;
    ZembGlassButton* add_ = nullptr;
    QVBoxLayout* ruleList_ = nullptr;
    // The vector does not own the widgets: when a row is deleted, its entry must go too.
    std::vector<WiFiRuleRow*> rows_;
    // What the rows show now, so an unrelated change does not rebuild them.
    std::vector<WiFiProfileRule> shownRules_;
    std::optional<std::string> shownMatchedID_;
    // Empty until a language is recorded, so it compares unequal to any real language at first.
    std::optional<ZembLanguage> shownLanguage_;
};
