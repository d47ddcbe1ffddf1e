#include "ZembDNS/Tabs/Rules/RemoteSubscriptionRow.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSBusyControl.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"

RemoteSubscriptionRow::RemoteSubscriptionRow(QColor accent, QWidget* parent)
    : ZembDNSRoundedPlate(9, parent) {
    setObjectName(QStringLiteral("remoteSubscriptionRow"));
    setLook(ZembGlassTokens::surface1());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(10);
    toggle_ = new ZembDNSSwitch(QString(), accent, this, ZembDNSSwitch::Size::compact);
    toggle_->setObjectName(QStringLiteral("remoteListSwitch"));
    connect(toggle_, &QAbstractButton::clicked, this, &RemoteSubscriptionRow::toggleClicked);
    row->addWidget(toggle_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = makeZembDNSPlainLabel(this, ZembTextStyle::caption, ZembGlassTokens::textPrimary());
    name_->setFont(ZembTextStyle::systemFont(12.5, QFont::DemiBold));
    address_ = makeZembDNSPlainLabel(this, ZembTextStyle::caption, ZembGlassTokens::textMuted());
    address_->setFont(zembDNSMonospacedFont(10.5));
    address_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // one line, cut when too long
    address_->setWordWrap(false);
    error_ = makeZembDNSPlainLabel(this, ZembTextStyle::caption2, ZembGlassTokens::danger());
    error_->setWordWrap(true);
    error_->hide();
    texts->addWidget(name_);
    texts->addWidget(address_);
    texts->addWidget(error_);
    row->addLayout(texts, 1);

    count_ = makeZembDNSPlainLabel(this, ZembTextStyle::caption, accent);
    count_->setFont(zembDNSMonospacedFont(ZembTextStyle::metrics(ZembTextStyle::caption).points));
    count_->hide();
    row->addWidget(count_);
    refresh_ = new ZembGlassButton(QString(), false, this);
    refresh_->setObjectName(QStringLiteral("refreshRemoteListButton"));
    refresh_->setSymbol("arrow.down.circle");
    connect(refresh_, &QAbstractButton::clicked, this, &RemoteSubscriptionRow::refreshClicked);
    // The spinner sits on the button in place of its symbol.
    spinner_ = new ZembSpinner(ZembGlassTokens::textPrimary(), 14, refresh_);
    spinner_->hide();
    refresh_->installEventFilter(this);
    row->addWidget(refresh_);
    remove_ = new ZembGlassButton(QString(), false, this);
    remove_->setObjectName(QStringLiteral("removeRemoteListButton"));
    remove_->setSymbol("trash");
    connect(remove_, &QAbstractButton::clicked, this, &RemoteSubscriptionRow::removeClicked);
    row->addWidget(remove_);
}

void RemoteSubscriptionRow::display(const RemoteBlocklistSubscription& subscription, bool anyDownloading,
                                    bool thisDownloading) {
    id_ = subscription.id;
    toggle_->setOn(subscription.isEnabled);
    setZembDNSLabelText(name_, QString::fromStdString(subscription.name));
    // config.json keeps the address as typed; tokens in it must not show.
    setZembDNSLabelText(address_,
                        QString::fromStdString(VEZIzarevRules::redactedListURL(subscription.urlString)));
    error_->setVisible(subscription.lastError.has_value());
    if (subscription.lastError)
        setZembDNSLabelText(error_, QString::fromStdString(*subscription.lastError));
    count_->setVisible(subscription.ruleCount >= 1);
    if (subscription.ruleCount >= 1)
        setZembDNSLabelText(count_, QString::fromStdString(std::to_string(subscription.ruleCount) + " rules"));
    setZembDNSEnabledKeepingFocus(refresh_, !anyDownloading);
    // A name the kit does not draw keeps the button's size while the spinner stands in.
    const std::string symbol = thisDownloading ? ZembSpinner::standInSymbol : "arrow.down.circle";
    if (refresh_->symbol() != symbol)
        refresh_->setSymbol(symbol);
    spinner_->setVisible(thisDownloading);
}

bool RemoteSubscriptionRow::showsSpinner() const {
    return spinner_->isVisibleTo(refresh_);
}

bool RemoteSubscriptionRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == refresh_ && event->type() == QEvent::Resize)
        spinner_->setGeometry(refresh_->rect());
    return ZembDNSRoundedPlate::eventFilter(watched, event);
}
