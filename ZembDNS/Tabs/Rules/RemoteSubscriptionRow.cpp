#include "ZembDNS/Tabs/Rules/RemoteSubscriptionRow.hpp"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSBusyControl.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSSwitch.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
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
    count_->setWordWrap(false);  // "6 rules" on one line in every language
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

namespace {

void setLabelColour(QLabel* label, const QColor& colour) {
    const QString style = QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
    if (label->styleSheet() != style)
        label->setStyleSheet(style);
}

// The fetch time in local time and the language's digits, one left-to-right run inside a
// sentence of either direction.
QString fetchTime(std::chrono::system_clock::time_point time, ZembLanguage language) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QString date =
        QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return ZembQtLayoutDirection::leftToRightRun(
        QString::fromStdString(ZembNumberText::digits(language, date.toStdString())));
}

}  // namespace

void RemoteSubscriptionRow::display(const RemoteBlocklistSubscription& subscription,
                                    const VEZIzarevRules::InstalledList* installed,
                                    const std::string* damagedCopy, bool anyDownloading, bool thisDownloading,
                                    ZembLanguage language) {
    using ZembDNSStudioText::text;
    id_ = subscription.id;
    toggle_->setOn(subscription.isEnabled);
    setZembDNSLabelText(name_, QString::fromStdString(subscription.name));
    // config.json keeps the address as typed; tokens in it must not show.
    setZembDNSLabelText(address_,
                        QString::fromStdString(VEZIzarevRules::redactedListURL(subscription.urlString)));

    // What the shield enforces for an enabled list is what is installed, not what the last
    // download counted: after a failed refresh, the last good copy and its age.
    const std::int64_t shownCount = subscription.isEnabled ? (installed ? installed->ruleCount : 0)
                                                           : subscription.ruleCount;
    const std::string count = ZembNumberText::integer(language, shownCount);
    // The reason is the download's own text (English or the system's): one run in a sentence
    // of either direction.
    const std::string reason =
        ZembQtLayoutDirection::leftToRightRun(QString::fromStdString(subscription.lastError.value_or("")))
            .toStdString();
    // The refused copy's reason, one run like the download's.
    const std::string damage =
        damagedCopy
            ? ZembQtLayoutDirection::leftToRightRun(QString::fromStdString(*damagedCopy)).toStdString()
            : "";
    QString status;
    QColor statusColour = ZembGlassTokens::danger();
    // Rules in use that the next start will not find: not the look of a healthy list.
    const bool notKept =
        subscription.isEnabled && installed && installed->copyNotKept && !subscription.lastError;
    if (notKept) {
        const std::string why =
            ZembQtLayoutDirection::leftToRightRun(QString::fromStdString(*installed->copyNotKept))
                .toStdString();
        status = text(
            language,
            zembTemplate("In use, but not kept for the next start: its copy could not be written: {0}",
                         {why}),
            zembTemplate("Kullanımda, ancak sonraki açılış için saklanmadı: kopyası yazılamadı: {0}", {why}));
        statusColour = ZembGlassTokens::warning();
    } else if (subscription.isEnabled && !installed && damagedCopy && subscription.lastError) {
        status = text(
            language,
            zembTemplate("Enforces nothing: the stored copy could not be read: {0}; refresh failed: {1}",
                         {damage, reason}),
            zembTemplate("Hiçbir kural uygulanmıyor: saklanan kopya okunamadı: {0}; yenileme başarısız: {1}",
                         {damage, reason}));
    } else if (subscription.isEnabled && !installed && damagedCopy) {
        status =
            text(language, zembTemplate("Enforces nothing: the stored copy could not be read: {0}", {damage}),
                 zembTemplate("Hiçbir kural uygulanmıyor: saklanan kopya okunamadı: {0}", {damage}));
    } else if (subscription.isEnabled && installed && subscription.lastError) {
        const std::string date = fetchTime(installed->fetchedAt, language).toStdString();
        status = QString::fromStdString(zembPlural(
            static_cast<double>(shownCount), "Enforcing {0} rule from {1}; refresh failed: {2}",
            "Enforcing {0} rules from {1}; refresh failed: {2}",
            "{1} tarihli kopyadan {0} kural uygulanıyor; yenileme başarısız: {2}", {count, date, reason}, language));
        statusColour = ZembGlassTokens::warning();
    } else if (subscription.isEnabled && !installed && subscription.lastError) {
        status = text(language,
                      zembTemplate("Enforces nothing: no download has succeeded; refresh failed: {0}", {reason}),
                      zembTemplate("Hiçbir kural uygulanmıyor: başarılı indirme yok; yenileme başarısız: {0}",
                                   {reason}));
    } else if (subscription.isEnabled && !installed) {
        status = text(language, "Enforces nothing until a download succeeds",
                      "Bir indirme başarılı olana dek hiçbir kural uygulanmıyor");
        statusColour = ZembGlassTokens::textSecondary();
    } else if (subscription.lastError) {
        status = QString::fromStdString(*subscription.lastError);
    }
    error_->setVisible(!status.isEmpty());
    if (!status.isEmpty()) {
        setLabelColour(error_, statusColour);
        setZembDNSLabelText(error_, status);
    }
    // The failure line already says how many rules still hold.
    const bool countShown =
        shownCount >= 1 && !(subscription.isEnabled && subscription.lastError) && !notKept;
    count_->setVisible(countShown);
    if (countShown)
        setZembDNSLabelText(count_, QString::fromStdString(zembPlural(static_cast<double>(shownCount), "{0} rule",
                                                                      "{0} rules", "{0} kural", language)));
    setZembDNSEnabledKeepingFocus(refresh_, !anyDownloading);
    // A name the kit does not draw keeps the button's size while the spinner stands in.
    const std::string symbol = thisDownloading ? ZembSpinner::standInSymbol : "arrow.down.circle";
    if (refresh_->symbol() != symbol)
        refresh_->setSymbol(symbol);
    spinner_->setVisible(thisDownloading);
    alignTexts();
}

// The texts start beside the switch, at the right in a right-to-left window, whatever their
// own direction (a plain label aligns by its text's: an English name would sit at the far
// left). An address too long for its line keeps its beginning in view.
void RemoteSubscriptionRow::alignTexts() {
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    const auto align = [](QLabel* label, Qt::Alignment horizontal) {
        const Qt::Alignment alignment = Qt::AlignAbsolute | Qt::AlignVCenter | horizontal;
        if (label->alignment() != alignment)
            label->setAlignment(alignment);
    };
    align(name_, side);
    align(error_, side);
    const bool fits =
        address_->fontMetrics().horizontalAdvance(address_->text()) <= address_->contentsRect().width();
    align(address_, fits ? side : Qt::AlignLeft);
}

void RemoteSubscriptionRow::resizeEvent(QResizeEvent* event) {
    ZembDNSRoundedPlate::resizeEvent(event);
    alignTexts();
}

void RemoteSubscriptionRow::changeEvent(QEvent* event) {
    ZembDNSRoundedPlate::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        alignTexts();
}

bool RemoteSubscriptionRow::showsSpinner() const {
    return spinner_->isVisibleTo(refresh_);
}

bool RemoteSubscriptionRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == refresh_ && event->type() == QEvent::Resize)
        spinner_->setGeometry(refresh_->rect());
    return ZembDNSRoundedPlate::eventFilter(watched, event);
}
