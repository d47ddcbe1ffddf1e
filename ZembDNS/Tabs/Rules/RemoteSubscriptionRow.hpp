#pragma once

#include <QColor>

#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevRules.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/rules/RemoteBlocklistSubscription.hpp"

class QLabel;
class QStackedLayout;
class ZembDNSSwitch;
class ZembGlassButton;

// One remote list subscription: switch, name, address (redacted: no user information or
// query shows), a status line, rule count, refresh (a spinner while this list downloads)
// and remove. The status line of an enabled list says what the shield enforces: the rules
// of its last good download and their age when a refresh failed, or that it enforces
// nothing. The row only reports its buttons; the card calls the view model.
class RemoteSubscriptionRow final : public ZembDNSRoundedPlate {
    Q_OBJECT

public:
    RemoteSubscriptionRow(QColor accent, QWidget* parent = nullptr);

    // Redraws only what changed.
    // `installed`: what the shield enforces of this list now (null: nothing);
    // `damagedCopy`: why its stored copy was refused (null: none was).
    void display(const RemoteBlocklistSubscription& subscription,
                 const VEZIzarevRules::InstalledList* installed, const std::string* damagedCopy,
                 bool anyDownloading, bool thisDownloading, ZembLanguage language);
    const std::string& subscriptionID() const { return id_; }

    ZembDNSSwitch* toggle() const { return toggle_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* addressLabel() const { return address_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* countLabel() const { return count_; }
    ZembGlassButton* refreshButton() const { return refresh_; }
    ZembGlassButton* removeButton() const { return remove_; }
    bool showsSpinner() const;

signals:
    void toggleClicked();
    void refreshClicked();
    void removeClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void alignTexts();

    std::string id_;
    ZembDNSSwitch* toggle_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* count_ = nullptr;
    ZembGlassButton* refresh_ = nullptr;
    ZembSpinner* spinner_ = nullptr;
    ZembGlassButton* remove_ = nullptr;
};
