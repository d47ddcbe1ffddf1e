#include "ZembDNS/Studio/ZembDNSStudioView.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/Studio/ZembDNSTabButton.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSBenchmarkTabView.hpp"
#include "ZembDNS/Tabs/Rules/BlocklistsRulesTabView.hpp"
#include "ZembDNS/Tabs/Settings/SettingsVersionTabView.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardProfilesTabView.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "ZembKit/ui/Emblem/ZembBrandMark.hpp"
#include "ZembKit/ui/Shell/ZembLanguageMenuButton.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedHeaderBar.hpp"
#include "ZembKit/ui/Shell/ZembUnifiedTitlebar.hpp"
#include "ZembKit/ui/Shell/ZembVersionBadgeButton.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembToastBanner.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

// Avahi's multicast DNS port, which a listener there shares with it.
constexpr std::uint16_t mDNSPort = 5353;

// The Shield tab's badge: how many entries the live log holds; none while it is empty.
QString entryBadge(const VEZIzarevQueryLog& queryLog, ZembLanguage language) {
    if (queryLog.entries().empty())
        return QString();
    const auto count = static_cast<long long>(queryLog.entries().size());
    return QString::fromStdString(ZembNumberText::integer(language, count));
}

// The tab bar's ground: a dark rounded plate with a thin inner border.
class ZembDNSTabBarFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ZembGlassShape::fillAndBorder(painter, QRectF(rect()), 10, QColor::fromRgbF(0, 0, 0, 0.24), QColor());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ZembGlassTokens::borderSubtle(), 0.7));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.35, 0.35, -0.35, -0.35), 9.65, 9.65);
    }
};

// The brand (mark and name) as the button that opens the application menu, as the
// application's name does in a menu bar: no width taken from the crowded header.
class ZembDNSBrandMenuButton final : public QAbstractButton {
public:
    explicit ZembDNSBrandMenuButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(1, 1, 1, isDown() ? 0.14 : 0.08));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        if (hasFocus())
            ZembFocusRing::draw(painter, QRectF(rect()), 8, ZembFocusRing::colour(*this));
    }
};

struct TabInfo {
    VEZIzarevTab tab;
    const char* symbol;
    const char* en;
    const char* tr;
    QColor badgeColor;  // invalid: the accent
    const char* badgeRoom;  // the widest usual badge
};

}  // namespace

ZembDNSStudioView::ZembDNSStudioView(VEZIzarevViewModel& viewModel, ZembDNSCommandActions commands, QWidget* parent)
    : QWidget(parent),
      viewModel_(&viewModel),
      commands_(std::move(commands)),
      accent_(zembQColor(ZembProductPalette(ZembProductPalette::deepCyan).accentColor())) {
    resize(defaultSize);
    setMinimumSize(minimumStudioSize);
    // The ground is drawn once per size into a picture: under a flood of queries every
    // repaint of the stream would otherwise draw its gradients again.
    ground_ = new ZembGroundBackground(ZembProductPalette::deepCyan);
    ground_->setAttribute(Qt::WA_DontShowOnScreen);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // The header row sits in the kit's header bar, which starts right of the window
    // buttons and lets the row's empty parts drag the window.
    auto* header = new QWidget;
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    auto* brandGroup = new QHBoxLayout;
    brandGroup->setSpacing(8);
    menuButton_ = new ZembDNSBrandMenuButton(header);
    menuButton_->setObjectName("applicationMenuButton");
    auto* brandRow = new QHBoxLayout(menuButton_);
    brandRow->setContentsMargins(4, 2, 6, 2);
    brandRow->setSpacing(8);
    brandMark_ = new ZembBrandMark(22, ZembBrandMarkStyle::app(ZembAppIdentity(ZembAppIdentity::zembDNS)), menuButton_);
    brandMark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    brandRow->addWidget(brandMark_);
    brand_ = new QLabel(QStringLiteral("ZembDNS"), menuButton_);
    brand_->setAttribute(Qt::WA_TransparentForMouseEvents);
    brand_->setTextFormat(Qt::PlainText);
    brand_->setFont(ZembTextStyle::systemFont(15, QFont::Bold));
    brand_->setStyleSheet(QStringLiteral("background: transparent; color: %1;")
                              .arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    brandRow->addWidget(brand_);
    connect(menuButton_, &QAbstractButton::clicked, this, [this] {
        if (commands_.applicationMenu)
            commands_.applicationMenu->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height() + 4)));
    });
    brandGroup->addWidget(menuButton_);
    versionBadge_ = new ZembVersionBadgeButton(
        "ZembDNS", ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100"), nullptr,
        ZembProductPalette::deepCyan, viewModel.language(), false, true, header);
    brandGroup->addWidget(versionBadge_);
    bar->addLayout(brandGroup);
    bar->addStretch(1);
    auto* tabFrame = new ZembDNSTabBarFrame(header);
    auto* tabBar = new QHBoxLayout(tabFrame);
    tabBar->setContentsMargins(3, 3, 3, 3);
    tabBar->setSpacing(3);
    const TabInfo infos[] = {
        // The stream keeps at most 500 queries.
        {VEZIzarevTab::shieldQueries, "lock.shield.fill", "Shield", "Kalkan", {}, "000"},
        {VEZIzarevTab::encryptedDNS, "bolt.horizontal.fill", "Encrypted DNS", "Şifreli DNS", {}, ""},
        {VEZIzarevTab::blocklists, "list.bullet.rectangle.portrait.fill", "Rules", "Engeller",
         ZembDNSStudioText::rewritePurple(), "+00"},
        {VEZIzarevTab::wireGuardProfiles, "network.badge.shield.half.filled", "WireGuard", "WireGuard",
         ZembGlassTokens::success(), "00"},
        {VEZIzarevTab::settingsLogs, "gearshape.fill", "Settings", "Ayarlar", {}, ""},
    };
    for (const TabInfo& info : infos) {
        auto* button = new ZembDNSTabButton(info.symbol, accent_, info.badgeColor.isValid() ? info.badgeColor : accent_,
                                            tabFrame);
        button->setBadgeRoom(QString::fromLatin1(info.badgeRoom));
        const VEZIzarevTab tab = info.tab;
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (viewModel_)
                viewModel_->setSelectedTab(tab);
        });
        tabBar->addWidget(button);
        tabs_.push_back(button);
    }
    bar->addWidget(tabFrame);
    bar->addStretch(1);
    auto* actionGroup = new QHBoxLayout;
    actionGroup->setSpacing(6);
    flush_ = new ZembGlassButton(QString(), false, header);
    flush_->setObjectName("flushButton");
    flush_->setSymbol("arrow.triangle.2.circlepath");
    bindButtonToAction(flush_, commands_.flushCache);
    actionGroup->addWidget(flush_);
    shield_ = new ZembPrimaryButton(QString(), header);
    shield_->setObjectName("shieldButton");
    bindButtonToAction(shield_, commands_.toggleShield);
    actionGroup->addWidget(shield_);
    languageButton_ = new ZembLanguageMenuButton(
        viewModel.language(),
        [this](ZembLanguage language) {
            if (viewModel_)
                viewModel_->setLanguage(language);
        },
        header);
    actionGroup->addWidget(languageButton_);
    bar->addLayout(actionGroup);
    headerBar_ = new ZembUnifiedHeaderBar(header, QColor::fromRgbF(0, 0, 0, 0.24), 52, 14, 8, this);
    column_->addWidget(headerBar_);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(ZembGlassTokens::borderSubtle().name(QColor::HexArgb)));
    column_->addWidget(divider);

    banner_ = new QWidget(this);
    banner_->setAttribute(Qt::WA_StyledBackground);
    QColor warning = ZembGlassTokens::warning();
    warning.setAlphaF(0.22f);
    banner_->setStyleSheet(QStringLiteral("background: %1;").arg(warning.name(QColor::HexArgb)));
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(18, 8, 18, 8);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(new ZembSymbolLabel("exclamationmark.triangle.fill", QString(), banner_->font(),
                                             ZembGlassTokens::warning(), banner_));
    bannerText_ = new QLabel(banner_);
    bannerText_->setTextFormat(Qt::PlainText);  // the error text is the system's, never markup
    bannerText_->setWordWrap(true);
    bannerText_->setStyleSheet(QStringLiteral("background: transparent; color: white; font-weight: 600;"));
    bannerText_->setMaximumHeight(2 * bannerText_->fontMetrics().lineSpacing() + 2);  // two lines at most
    bannerRow->addWidget(bannerText_, 1);
    switchPort_ = new ZembGlassButton(QString(), true, banner_);
    connect(switchPort_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->updateConfig([](ZembDNSConfig& config) { config.proxyPort = 5354; });
    });
    retry_ = new ZembGlassButton(QString(), false, banner_);
    connect(retry_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->restartProxy();
    });
    bannerRow->addWidget(switchPort_);
    bannerRow->addWidget(retry_);
    column_->addWidget(banner_);

    standingNotices_ = new QWidget(this);
    standingNotices_->setObjectName("standingNotices");
    auto* noticeColumn = new QVBoxLayout(standingNotices_);
    noticeColumn->setContentsMargins(0, 0, 0, 0);
    noticeColumn->setSpacing(0);
    column_->addWidget(standingNotices_);

    // The tab view keeps clear of the frameless window's resize grips on the right and at the
    // bottom: a grip over the page's scroll bar would take the presses meant for it.
    contentRow_ = new QHBoxLayout;
    contentRow_->setContentsMargins(0, 0, contentInset.right(), contentInset.bottom());
    column_->addLayout(contentRow_, 1);

    toastLayer_ = new QWidget(this);
    toastLayer_->setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks reach the content below
    toastOpacity_ = new QGraphicsOpacityEffect(toastLayer_);
    toastLayer_->setGraphicsEffect(toastOpacity_);
    toastFade_ = new QPropertyAnimation(toastOpacity_, "opacity", this);
    toastFade_->setDuration(200);
    toastFade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(toastFade_, &QPropertyAnimation::finished, this, [this] {
        if (toastOpacity_->opacity() == 0.0)
            toastLayer_->hide();
    });
    toastLayer_->hide();

    for (auto signal : {&VEZIzarevViewModel::configChanged, &VEZIzarevViewModel::proxyStatusChanged,
                        &VEZIzarevViewModel::languageChanged, &VEZIzarevViewModel::selectedTabChanged})
        connect(&viewModel, signal, this, &ZembDNSStudioView::redraw);
    connect(&viewModel.queryLog(), &VEZIzarevQueryLog::queryLogsChanged, this, &ZembDNSStudioView::redrawEntryBadge);
    connect(&viewModel, &VEZIzarevViewModel::selectedTabChanged, this, &ZembDNSStudioView::showSelectedTab);
    connect(&viewModel.notices(), &VEZIzarevNotices::toastChanged, this, &ZembDNSStudioView::updateToast);
    connect(&viewModel.notices(), &VEZIzarevNotices::standingChanged, this, &ZembDNSStudioView::showStandingNotices);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &ZembDNSStudioView::showStandingNotices);
    // Told of every language choice, also one that keeps the language: the Settings picker's
    // system entry may have been chosen, which its menu then marks.
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, [this] {
        if (viewModel_)
            languageButton_->setLanguage(viewModel_->language());
    });
    showSelectedTab();
    redraw();
    updateToast();
    showStandingNotices();
    zembUnifiedTitlebarWindow(this, ZembUnifiedTitlebarMode::unifiedHeader, 16, 14);
}

void ZembDNSStudioView::redrawEntryBadge() {
    if (viewModel_ && !tabs_.empty())
        tabs_.front()->setBadge(entryBadge(viewModel_->queryLog(), viewModel_->language()));
}

void ZembDNSStudioView::redraw() {
    if (!viewModel_)
        return;
    using ZembDNSStudioText::text;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    // First, so that the texts set below are laid out in the language's direction.
    ZembQtLayoutDirection::apply(*this, language);
    const ZembDNSConfig& config = vm.config();
    const int rewrites = ZembDNSStudioText::enabledRewriteCount(config);
    const QString badges[] = {
        entryBadge(vm.queryLog(), language),
        QString(),
        rewrites == 0 ? QString() : "+" + QString::fromStdString(ZembNumberText::integer(language, rewrites)),
        config.wireGuardConfigs.empty()
            ? QString()
            : QString::fromStdString(
                  ZembNumberText::integer(language, static_cast<long long>(config.wireGuardConfigs.size()))),
        QString(),
    };
    const QString titles[] = {text(language, "Shield", "Kalkan"),
                              text(language, "Encrypted DNS", "Şifreli DNS"),
                              text(language, "Rules", "Engeller"), text(language, "WireGuard", "WireGuard"),
                              text(language, "Settings", "Ayarlar")};
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        tabs_[i]->setText(titles[i]);
        tabs_[i]->setBadge(badges[i]);
        tabs_[i]->setSelected(vm.selectedTab() == VEZIzarevTab::allCases[i]);
    }
    if (!isVisible() && languageButton_->language() != language)
        relayoutWhenShown_ = true;
    if (languageButton_->language() != language)
        languageButton_->setLanguage(language);
    // The kit's badge takes its language once when made; its tooltip, the feedback chip's
    // link and an open Version & Logs sheet follow each switch from here.
    if (versionBadge_->language() != language)
        versionBadge_->setLanguage(language);
    menuButton_->setToolTip(text(language, "ZembDNS Menu", "ZembDNS Menüsü"));
    const QString shieldOn = "● " + text(language, "Shield On", "Kalkan Açık");
    const QString paused = "● " + text(language, "Paused", "Duraklatıldı");
    // As wide as the wider of its two texts: a toggle must not move the tab strip (and
    // every click target on it) sideways.
    int widest = 0;
    for (const QString& label : {shieldOn, paused}) {
        shield_->setText(label);
        widest = std::max(widest, shield_->sizeHint().width());
    }
    shield_->setText(config.shieldEnabled ? shieldOn : paused);
    shield_->setMinimumWidth(widest);
    shield_->setProperty("dotColor", config.shieldEnabled ? ZembGlassTokens::success() : ZembGlassTokens::warning());

    const auto& error = vm.proxyStatus().lastError;
    const bool bannerShown = error.has_value() && !error->empty();
    const QString message = error ? bannerMessage(*error, config.proxyPort, language) : bannerText_->text();
    const auto showBanner = [&] {
        banner_->setVisible(bannerShown);
        bannerText_->setText(message);
    };
    // Only a banner that comes, goes or takes another text can move the tab view.
    if (banner_->isHidden() == bannerShown || (bannerShown && message != bannerText_->text()))
        keepPageInPlace(showBanner);
    else
        showBanner();
    switchPort_->setText(text(language, "Switch to :5354", ":5354'e Geç"));
    fitTabStrip();  // titles and badges may have changed width
    switchPort_->setVisible(config.proxyPort != 5354);
    retry_->setText(text(language, "Retry", "Yeniden Dene"));
}

QString ZembDNSStudioView::bannerMessage(const std::string& error, std::uint16_t port, ZembLanguage language) {
    using ZembDNSStudioText::text;
    const std::string reason = ZembDNSStudioText::reasonInSentence(error, language);
    // The advice for 5354 helps only where the port in trouble is the mDNS one.
    if (port == mDNSPort)
        return text(language,
                    zembTemplate("Local DNS Listener notice: {0} — Port 5354 avoids Avahi mDNS (5353) conflicts.",
                                 {reason}),
                    zembTemplate("Yerel DNS Dinleyici uyarısı: {0} — 5354 portu Avahi mDNS (5353) çakışmalarını önler.",
                                 {reason}));
    return text(language, zembTemplate("Local DNS Listener notice: {0}", {reason}),
                zembTemplate("Yerel DNS Dinleyici uyarısı: {0}", {reason}));
}

void ZembDNSStudioView::showSelectedTab() {
    if (!viewModel_)
        return;
    // One tab view at a time, made anew: its form state lives only while it is shown. A
    // language switch keeps it: every card redraws its own texts.
    if (content_) {
        contentRow_->removeWidget(content_);
        // Later, not now: the switch may come from a click still being handled inside it
        // (Inspect on a stream row), and that handler must not run on a deleted widget.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    const VEZIzarevTab tab = viewModel_->selectedTab();
    switch (tab) {
        case VEZIzarevTab::shieldQueries:
            content_ = new ZembDNSShieldTab(*viewModel_, commands_, accent_, this);
            break;
        case VEZIzarevTab::encryptedDNS:
            content_ = new EncryptedDNSBenchmarkTabView(*viewModel_, accent_, this);
            break;
        case VEZIzarevTab::blocklists:
            content_ = new BlocklistsRulesTabView(*viewModel_, accent_, this);
            break;
        case VEZIzarevTab::wireGuardProfiles:
            content_ = new WireGuardProfilesTabView(*viewModel_, accent_, this);
            break;
        case VEZIzarevTab::settingsLogs:
            content_ = new SettingsVersionTabView(*viewModel_, commands_, accent_, this);
            break;
    }
    contentRow_->addWidget(content_, 1);
    toastLayer_->raise();
}

void ZembDNSStudioView::updateToast() {
    if (!viewModel_)
        return;
    const auto& message = viewModel_->notices().toastMessage();
    toastFade_->stop();
    if (message) {
        delete toast_;
        toast_ = new ZembToastBanner(QString::fromStdString(*message), viewModel_->notices().toastIsError(),
                                     toastLayer_);
        toast_->show();
        placeToast();
        toastLayer_->show();
        toastLayer_->raise();
        toastFade_->setStartValue(0.0);
        toastFade_->setEndValue(1.0);
    } else {
        toastFade_->setStartValue(toastOpacity_->opacity());
        toastFade_->setEndValue(0.0);
    }
    toastFade_->start();
}

void ZembDNSStudioView::showStandingNotices() {
    if (!viewModel_)
        return;
    keepPageInPlace([this] { makeStandingRows(); });
}

void ZembDNSStudioView::makeStandingRows() {
    using ZembDNSStudioText::text;
    const ZembLanguage language = viewModel_->language();
    // Few and rarely changed: the rows are made anew. Later, not now: the click of a row's
    // own Dismiss button may be what removes it.
    for (QWidget* row : standingRows_) {
        standingNotices_->layout()->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    standingRows_.clear();
    QColor ground = ZembGlassTokens::warning();
    ground.setAlphaF(0.16f);
    for (const VEZIzarevNotices::Standing& notice : viewModel_->notices().standing()) {
        auto* row = new QWidget(standingNotices_);
        row->setObjectName(QString::fromStdString(notice.id));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("background: %1;").arg(ground.name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(18, 8, 18, 8);
        line->setSpacing(10);
        line->addWidget(new ZembSymbolLabel(notice.closable ? "exclamationmark.triangle.fill" : "info.circle",
                                            QString(), row->font(), ZembGlassTokens::warning(), row));
        auto* message = new QLabel(row);
        message->setObjectName("standingNoticeText");
        message->setTextFormat(Qt::PlainText);  // names and file names, never markup
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message->setStyleSheet(QStringLiteral("background: transparent; color: white; font-weight: 600;"));
        message->setText(QString::fromStdString(notice.text(language)));
        line->addWidget(message, 1);
        for (const VEZIzarevNotices::Action& action : notice.actions) {
            auto* button = new ZembGlassButton(QString::fromStdString(action.title(language)), false, row);
            button->setObjectName(QString::fromStdString(action.id));
            connect(button, &QAbstractButton::clicked, this, [run = action.run] { run(); });
            line->addWidget(button);
        }
        if (notice.closable) {
            auto* dismiss = new ZembGlassButton(text(language, "Dismiss", "Kapat"), false, row);
            dismiss->setObjectName("dismissNotice");
            connect(dismiss, &QAbstractButton::clicked, this, [this, id = notice.id] {
                if (viewModel_)
                    viewModel_->notices().clearStanding(id);
            });
            line->addWidget(dismiss);
        }
        standingNotices_->layout()->addWidget(row);
        row->show();  // now, not when the event loop next runs: the page is kept in place now
        standingRows_.push_back(row);
    }
    standingNotices_->setVisible(!viewModel_->notices().standing().empty());
}

void ZembDNSStudioView::keepPageInPlace(const std::function<void()>& change) {
    auto* area = qobject_cast<QScrollArea*>(content_);
    QWidget* page = area ? area->widget() : nullptr;
    if (!page || !isVisible()) {
        change();
        return;
    }
    // The page keeps its height while it is scrolled for what stands above it: so it can
    // always scroll that far, and nothing on it is laid out anew for the smaller view.
    if (pinnedPage_ != page) {
        pinnedPage_ = page;
        pinnedMinimum_ = page->minimumHeight();
    }
    page->setMinimumHeight(std::max(page->height(), pinnedMinimum_));
    const int top = area->mapTo(this, QPoint()).y();
    const int scrolled = area->verticalScrollBar()->value();
    change();
    // The window is laid out now, before anything is drawn or clicked in the new places.
    column_->activate();
    const int moved = area->mapTo(this, QPoint()).y() - top;
    area->verticalScrollBar()->setValue(scrolled + moved);
    if (!banner_->isVisible() && !standingNotices_->isVisible()) {
        page->setMinimumHeight(pinnedMinimum_);
        pinnedPage_ = nullptr;
    }
}

void ZembDNSStudioView::placeToast() {
    toastLayer_->setGeometry(rect());
    if (toast_) {
        // A long message wraps within the window, a margin clear of each edge.
        toast_->setMaximumWidth(std::max(1, width() - 2 * 24));
        const QSize size = toast_->sizeHint();
        toast_->setGeometry((width() - size.width()) / 2, height() - 22 - size.height(), size.width(), size.height());
    }
}

ZembDNSStudioView::~ZembDNSStudioView() {
    delete ground_;
}

void ZembDNSStudioView::fitTabStrip() {
    // The symbols go first when the header cannot hold every title and badge whole. A title or
    // badge that just changed reaches the header's hints only through its pending layout
    // requests: they are handled first, or the choice would rest on the old widths.
    for (ZembDNSTabButton* tab : tabs_)
        tab->setTitleRoom(-1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    int withSymbols = headerBar_->minimumSizeHint().width();
    for (const ZembDNSTabButton* tab : tabs_)
        if (!tab->showsSymbol())
            withSymbols += ZembDNSTabButton::symbolRoom();
    const bool shows = withSymbols <= width();
    for (ZembDNSTabButton* tab : tabs_)
        tab->setShowsSymbol(shows);
    if (shows) {
        // Every title whole: no tooltip is left from a narrower window or a longer language.
        for (ZembDNSTabButton* tab : tabs_)
            if (!tab->toolTip().isEmpty())
                tab->setToolTip(QString());
        return;
    }
    // Then the longest titles give up their ends, each as little as can be, down to a few
    // characters: the whole title is in its tooltip. What the header lays out tells how
    // much the tabs lack.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    column_->activate();
    int overflow = 0;
    for (const ZembDNSTabButton* tab : tabs_)
        overflow += std::max(0, tab->sizeHint().width() - tab->width());
    int room = 0;
    for (const ZembDNSTabButton* tab : tabs_)
        room = std::max(room, tab->titleWidth());
    const int shortest = 4 * fontMetrics().averageCharWidth();
    const auto given = [&](int cap) {
        int total = 0;
        for (const ZembDNSTabButton* tab : tabs_)
            total += std::max(0, tab->titleWidth() - cap);
        return total;
    };
    while (overflow > 0 && room > shortest && given(room) < overflow)
        --room;
    for (ZembDNSTabButton* tab : tabs_) {
        tab->setTitleRoom(overflow > 0 ? room : -1);
        const QString tip = tab->titleIsElided() ? zembDNSPlainToolTip(tab->text()) : QString();
        if (tab->toolTip() != tip)
            tab->setToolTip(tip);
    }
}

void ZembDNSStudioView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTabStrip();
    ground_->resize(size());
    groundPicture_ = QPixmap(size() * devicePixelRatioF());
    groundPicture_.setDevicePixelRatio(devicePixelRatioF());
    ground_->render(&groundPicture_);
    placeToast();
}

void ZembDNSStudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!relayoutWhenShown_)
        return;
    relayoutWhenShown_ = false;
    // A hidden window's widgets pass no size change on to their layouts: texts set in another
    // language while it was hidden (before its first showing, or closed and kept) would be
    // laid out at the old language's widths, tab titles and tile titles cut.
    for (QLayout* layout : findChildren<QLayout*>())
        layout->invalidate();
    column_->invalidate();
    fitTabStrip();
}

void ZembDNSStudioView::paintEvent(QPaintEvent* event) {
    // One rectangle at a time: under a rectangular clip the ground is a plain copy.
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        painter.drawPixmap(part, groundPicture_, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    }
}
