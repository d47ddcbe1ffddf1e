/*
 * Builds the shield page once and afterwards only refreshes its widgets from the view model.
 * Changes of settings, proxy status, rules, language or upstream health run redraw(), which sets
 * the hero card and ends in redrawTraffic(); new traffic counts reach redrawTraffic() alone,
 * through a pacer. That fills the tiles and ends in rebuildTopBlocked(), whose card is the one
 * part deleted and made anew. The chips and tiles are matched to their data by position, so their
 * order in the constructor and in the redraws must agree.
 */
#include "ZembDNS/Studio/ZembDNSShieldTab.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ZembDNS/Studio/ZembDNSLiveQueryStreamCard.hpp"
#include "ZembDNS/Studio/ZembDNSRatioBar.hpp"
#include "ZembDNS/Studio/ZembDNSRedrawPacer.hpp"
#include "ZembDNS/Studio/ZembDNSShieldEmblem.hpp"
#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "dns-core/config/NetworkProfileService.hpp"

namespace {

// Makes a label with its font and colour set and no text; the redraws fill it in. The colour is a
// style sheet, which a later restyle() replaces as a whole.
QLabel* label(QWidget* parent, double size, QFont::Weight weight, const QColor& color) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);  // names and errors come from the network
    made->setFont(ZembTextStyle::systemFont(size, weight));  // the kit's points
    // HexArgb writes the colour as #AARRGGBB, so a translucent colour keeps its alpha.
    made->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return made;
}

// The disclosure's triangle: down while open, else pointing the way the title reads.
class DisclosureArrow final : public QWidget {
public:
    static constexpr int side = 9;
    explicit DisclosureArrow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("disclosureArrow"));
        // The arrow lies on top of the button: without this it would take the clicks that land on
        // it, and the triangle would not toggle the disclosure.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(side, side);
    }
    void setOpen(bool open) {
        open_ = open;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZembGlassTokens::textPrimary());
        // The box is 9 by 9 from 0,0. Open, the corners are (0,2), (9,2) and (4.5,8); closed,
        // (2,0), (2,9) and (8,4.5), or mirrored with the tip at x = 1 in a right-to-left window.
        const QRectF box(rect());
        QPolygonF triangle;
        if (open_)
            triangle << QPointF(box.left(), box.top() + 2) << QPointF(box.right(), box.top() + 2)
                     << QPointF(box.center().x(), box.bottom() - 1);
        else if (layoutDirection() == Qt::RightToLeft)
            triangle << QPointF(box.right() - 2, box.top()) << QPointF(box.right() - 2, box.bottom())
                     << QPointF(box.left() + 1, box.center().y());
        else
            triangle << QPointF(box.left() + 2, box.top()) << QPointF(box.left() + 2, box.bottom())
                     << QPointF(box.right() - 1, box.center().y());
        painter.drawPolygon(triangle);
    }

private:
    bool open_ = false;
};

// The Top Blocked Domains disclosure: a bare triangle and title, the triangle where the
// title begins (at the right in a right-to-left window), with the focus ring the style
// sheet's "border: none" would otherwise leave out, and Return as well as Space.
class DisclosureButton final : public QToolButton {
public:
    explicit DisclosureButton(QWidget* parent) : QToolButton(parent), arrow_(new DisclosureArrow(this)) {
        setFocusPolicy(Qt::StrongFocus);
        setCheckable(true);
        ZembButtonKeys::activateOnReturn(*this);
        // toggled comes from setChecked() as well as from a click, so the arrow also follows a
        // state set by code.
        connect(this, &QToolButton::toggled, this, [this](bool open) { arrow_->setOpen(open); });
    }
    // Must count the same parts as the painting and placeArrow() do: a title 100 wide needs 2 + 9
    // + 6 + 100 + 2 = 119. The height is the taller of text and arrow, plus 8.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {padding + DisclosureArrow::side + gap + metrics.horizontalAdvance(text()) + padding,
                std::max(metrics.height(), DisclosureArrow::side) + 8};
    }
    // The title does not wrap and is not shortened, so a layout must not squeeze the button below
    // its full size.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QToolButton::resizeEvent(event);
        placeArrow();
    }
    void changeEvent(QEvent* event) override {
        QToolButton::changeEvent(event);
        // A change of direction need not change the size, so no resize event can be relied on to
        // move the arrow to the other side.
        if (event->type() == QEvent::LayoutDirectionChange)
            placeArrow();
    }
    // The base class's painting is not called: the title, the arrow's room and the focus ring are
    // laid out here, and the arrow paints itself as a child widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
        // The room the arrow takes at the title's start: 2 + 9 + 6 = 17. In a button 119 wide the
        // title runs from 17 to 117, or from 2 to 102 right to left.
        const int lead = padding + DisclosureArrow::side + gap;
        const QRectF title =
            QRectF(rect()).adjusted(rightToLeft ? padding : lead, 0, rightToLeft ? -lead : -padding, 0);
        // The title as a paragraph of the window's direction, from the triangle's side.
        QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute |
                           (rightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        // The alignment above is absolute because Qt swaps left and right for right-to-left text;
        // the side was already chosen from the direction, and a second swap would undo it.
        option.setTextDirection(layoutDirection());
        option.setWrapMode(QTextOption::NoWrap);
        painter.setFont(font());
        painter.setPen(ZembGlassTokens::textPrimary());
        painter.drawText(title, text(), option);
        if (hasFocus())
            ZembFocusRing::draw(painter, QRectF(rect()), 6, ZembFocusRing::colour(*this));
    }

private:
    static constexpr int padding = 2;
    static constexpr int gap = 6;
    void placeArrow() {
        // In a button 119 wide the arrow stands at x = 2, or at 119 - 2 - 9 = 108 right to left,
        // which leaves the gap of 6 beside the title.
        const int x =
            layoutDirection() == Qt::RightToLeft ? width() - padding - DisclosureArrow::side : padding;
        arrow_->move(x, (height() - DisclosureArrow::side) / 2);
    }
    DisclosureArrow* arrow_;
};

// Restyling a widget relayouts the window: only when the style really changes.
void restyle(QWidget* widget, const QString& style) {
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

}  // namespace

// Sets up the widgets, then the connections, then calls redraw(). Most texts are left empty until
// that call, since they depend on the language and the current state.
ZembDNSShieldTab::ZembDNSShieldTab(VEZIzarevViewModel& viewModel, const ZembDNSCommandActions& commands,
                                   QColor accent, QWidget* parent)
    : QScrollArea(parent), viewModel_(&viewModel), accent_(accent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // As every tab page: a bar that is always there, so the page never changes width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // As every tab page: no Tab stop of its own, which would show no focus ring.
    setFocusPolicy(Qt::NoFocus);
    // The second selector reaches the page inside the viewport; both must be transparent for the
    // window's background to show through.
    setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Has no parent yet: setWidget() below gives it to the scroll area, which then owns the page
    // and what is on it.
    auto* pageWidget = new QWidget;
    page_ = new QVBoxLayout(pageWidget);
    page_->setContentsMargins(ZembDNSTabPage::padding);
    page_->setSpacing(16);

    // Hero card.
    auto* hero = new QWidget;
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(0, 0, 0, 0);
    heroRow->setSpacing(18);
    emblem_ = new ZembDNSShieldEmblem(hero);
    heroRow->addWidget(emblem_);
    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    heroTitle_ = label(hero, 20, QFont::Bold, ZembGlassTokens::textPrimary());
    // The colour here is a placeholder until redraw() sets the pill's style from the proxy status.
    statusPill_ = label(hero, 11, QFont::DemiBold, ZembGlassTokens::success());
    titleRow->addWidget(heroTitle_);
    titleRow->addWidget(statusPill_);
    titleRow->addStretch(1);
    text->addLayout(titleRow);
    upstream_ = label(hero, 12.5, QFont::Normal, ZembGlassTokens::textSecondary());
    upstream_->setObjectName(QStringLiteral("heroUpstreamLine"));
    upstream_->setWordWrap(true);
    text->addWidget(upstream_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(7);
    // Chips are added in the order of allCases, and redraw() finds the kind of chip i as
    // allCases[i]. Skipping a kind here would shift the titles and active marks of those after it.
    for (NetworkProfileKind kind : NetworkProfileKind::allCases) {
        auto* chip = new ZembGlassButton(QString(), false, hero);
        chip->setSymbol(std::string(NetworkProfileKind(kind).symbolName()));
        // kind is captured by value, since the click comes long after the loop variable is gone.
        connect(chip, &QAbstractButton::clicked, this, [this, kind] {
            if (viewModel_)
                viewModel_->switchProfile(kind);
        });
        chips->addWidget(chip);
        chips_.push_back(chip);
    }
    chips->addStretch(1);
    text->addLayout(chips);
    heroRow->addLayout(text, 1);
    auto* actionsColumn = new QVBoxLayout;
    actionsColumn->setSpacing(7);
    auto* row1 = new QHBoxLayout;
    shieldButton_ = new ZembPrimaryButton(QString(), hero);
    // This button is bound to the command's action, while its neighbours call the view model from
    // their own click handlers. Its symbol and text come from redraw().
    bindButtonToAction(shieldButton_, commands.toggleShield);
    liveTest_ = new ZembGlassButton(QString(), false, hero);
    liveTest_->setSymbol("waveform.path.ecg");
    connect(liveTest_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->runLiveShieldSelfTest();
    });
    // The stretch before the buttons pushes them to the row's end, so the two rows line up there
    // whatever their texts' widths.
    row1->addStretch(1);
    row1->addWidget(shieldButton_);
    row1->addWidget(liveTest_);
    auto* row2 = new QHBoxLayout;
    mobileConfig_ = new ZembGlassButton(QString(), true, hero);
    mobileConfig_->setSymbol("checkmark.seal.fill");
    connect(mobileConfig_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->installEncryptedDNSMobileConfig();
    });
    // The name of a command, the same in every language: redraw() changes its tooltip and leaves
    // the text alone.
    dig_ = new ZembGlassButton(QStringLiteral("dig"), false, hero);
    dig_->setObjectName(QStringLiteral("copyDigButton"));
    dig_->setSymbol("doc.on.doc");
    // Uses the same example domain as the tooltip set in redraw(), so the tooltip and the copied
    // command ask about the same name.
    connect(dig_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->copyDigCommand(ZembDNSLiveQueryStreamCard::exampleDomain);
    });
    row2->addStretch(1);
    row2->addWidget(mobileConfig_);
    row2->addWidget(dig_);
    actionsColumn->addLayout(row1);
    actionsColumn->addLayout(row2);
    heroRow->addLayout(actionsColumn);
    page_->addWidget(new ZembGlassCard(18, 14, hero));

    // Metric tiles.
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(12);
    // The order is the tiles' order: blocked, allowed, cached, total. The values, titles and
    // subtitles in redrawTraffic() are listed the same way and must be reordered along with it.
    const struct {
        const char* symbol;
        QColor color;
    } tileLooks[] = {{"hand.raised.fill", ZembGlassTokens::danger()},
                     {"checkmark.shield.fill", ZembGlassTokens::success()},
                     {"bolt.fill", accent},
                     {"chart.bar.fill", QColor(124, 164, 255)}};
    for (const auto& look : tileLooks) {
        auto* tile = new QWidget;
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* subtitle = new ZembDNSElidedLabel(tile);
        subtitle->setFont(ZembTextStyle::systemFont(11, QFont::Normal));
        subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textMuted().name(QColor::HexArgb)));
        Tile parts{label(tile, 11.5, QFont::Medium, ZembGlassTokens::textSecondary()),
                   label(tile, 24, QFont::Bold, ZembGlassTokens::textPrimary()), subtitle,
                   new ZembSymbolLabel(look.symbol, QString(), ZembTextStyle::systemFont(13, QFont::Normal), look.color, tile)};
        // A long title wraps; the subtitle ends in an ellipsis, whole in its tooltip.
        parts.title->setWordWrap(true);
        // Values change with every query: sizes that do not follow the text keep that from
        // relayouting the window; the tile gives them its width.
        for (QLabel* volatileText : {parts.value, static_cast<QLabel*>(parts.subtitle)}) {
            // Measured once, while the label has its font but no text yet. A font set after this
            // loop would not change the height.
            volatileText->setFixedHeight(volatileText->sizeHint().height());
            // Ignored lets the layout give the width without asking the text, so a count going
            // from 999 to 1000 moves nothing.
            volatileText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        }
        // The title takes the tile's width beside its symbol: a line that only just fits, its
        // break space drawn at the line's end, would lose its last letter right to left.
        auto* header = new QHBoxLayout;
        header->addWidget(parts.title, 1);
        header->addWidget(parts.symbol, 0, Qt::AlignTop);
        column->addLayout(header);
        column->addWidget(parts.value);
        column->addWidget(parts.subtitle);
        tiles_.push_back(parts);
        metrics->addWidget(new ZembGlassCard(14, 12, tile), 1);
    }
    page_->addLayout(metrics);

    stream_ = new ZembDNSLiveQueryStreamCard(viewModel, accent);
    // The one item on the page with a stretch: spare height goes to the query stream, and the
    // cards above keep their own.
    page_->addWidget(new ZembGlassCard(0, 14, stream_), 1);
    // Handed over after the page's layout is filled, so the scroll area sizes it from its real
    // content.
    setWidget(pageWidget);

    // These signals can each change the hero card, the chips or a tile's subtitle, so they share
    // the full redraw. It is not paced, as the traffic signal below is.
    for (auto signal : {&VEZIzarevViewModel::configChanged, &VEZIzarevViewModel::proxyStatusChanged,
                        &VEZIzarevViewModel::ruleCountChanged, &VEZIzarevViewModel::languageChanged})
        connect(&viewModel, signal, this, &ZembDNSShieldTab::redraw);
    connect(&viewModel.queryLog(), &VEZIzarevQueryLog::upstreamHealthChanged, this, &ZembDNSShieldTab::redraw);
    // The counters change with every batch of queries: shown at a steady pace.
    auto* trafficPacer = new ZembDNSRedrawPacer([this] { redrawTraffic(); }, this);
    // The pacer is a child of the tab and goes with it, so its timer cannot call into a deleted
    // tab.
    connect(&viewModel.queryLog(), &VEZIzarevQueryLog::trafficStatsChanged, trafficPacer, &ZembDNSRedrawPacer::request);
    redraw();
}

// Copies the log's list into plain pairs, which rebuildTopBlocked() can keep and compare with ==
// at the next refresh. Does not check viewModel_ itself: it must be set.
std::vector<std::pair<std::string, long long>> ZembDNSShieldTab::topBlocked() const {
    std::vector<std::pair<std::string, long long>> rows;
    for (const auto& item : viewModel_->queryLog().topBlockedDomains())
        rows.emplace_back(item.domain, static_cast<long long>(item.count));
    return rows;
}

// Sorts the state into four cases, the first that holds winning: not listening, upstream failing,
// on, paused. Symbol, title, colours and the upstream line all follow from the flags worked out
// here.
void ZembDNSShieldTab::redraw() {
    if (!viewModel_)
        return;
    using ZembDNSStudioText::text;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    const bool on = vm.config().shieldEnabled;
    // A forwarder that could not take its port serves nobody, whatever the settings say;
    // queries that keep failing upstream are no working shield either, paused or not.
    const ProxyRuntimeSnapshot& status = vm.proxyStatus();
    // One listener down while the other serves (UDP held, TCP taken) is no working shield
    // either: most clients ask over UDP. The line below says which.
    const bool notListening = status.lastError.has_value() && !(status.udpActive && status.tcpActive);
    const VEZIzarevUpstreamHealth& health = vm.queryLog().upstreamHealth();
    // The two alarms exclude each other: with a listener down, the port is reported and upstream
    // failures are left out until it serves again.
    const bool failing = !notListening && health.isFailing();
    const QColor alarm = notListening ? ZembGlassTokens::danger() : ZembGlassTokens::warning();
    // The accent needs all three: on, upstream answering and listening. A shield merely paused
    // takes the warning colour, because alarm is danger only when not listening.
    const QColor tint = on && !failing && !notListening ? accent_ : alarm;
    // An alarm outranks the setting: paused with a failing upstream shows the exclamation mark,
    // not the slashed shield.
    emblem_->setState(failing || notListening ? "exclamationmark.shield.fill"
                      : on                    ? "lock.shield.fill"
                                              : "shield.slash.fill",
                      tint);
    heroTitle_->setText(notListening ? text(language, "ZembDNS Shield Not Listening", "ZembDNS Kalkanı Dinlemiyor")
                        : failing    ? text(language, "Upstream DNS Not Answering", "Üst DNS Yanıt Vermiyor")
                        : on         ? text(language, "ZembDNS Shield Active", "ZembDNS Kalkanı Aktif")
                                     : text(language, "ZembDNS Shield Paused", "ZembDNS Kalkanı Duraklatıldı"));
    const bool alarmed = failing || notListening;
    // Here alarmed decides, not the tint: a paused shield has a tinted emblem but keeps its title
    // in the normal text colour.
    restyle(heroTitle_, QStringLiteral("color: %1;").arg((alarmed ? alarm : ZembGlassTokens::textPrimary())
                                                             .name(QColor::HexArgb)));
    // Chosen from the proxy status alone. Upstream health is not passed in, so it shows in the
    // title and the upstream line instead.
    const QColor pill = ZembDNSStudioText::statusPillColor(status);
    statusPill_->setText("● " + ZembDNSStudioText::statusPill(status, language));
    // Keeps the colour readable as a value beside the style sheet that also contains it.
    statusPill_->setProperty("pillColor", pill);
    restyle(statusPill_, QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 4px 9px;")
                                   .arg(pill.name(QColor::HexArgb), zembDNSFaded(pill, 0.14).name(QColor::HexArgb)));
    QString upstreamLine = ZembDNSStudioText::upstreamLine(vm.config(), vm.activeBlocklistRuleCount(), language);
    if (notListening) {
        // notListening is true only with an error present, so lastError can be dereferenced. The
        // error goes above the usual line, which stays visible; it names the configured port.
        upstreamLine = ZembDNSStudioText::notListeningLine(vm.config().proxyPort, *status.lastError, language) + "\n" +
                       upstreamLine;
    } else if (failing) {
        // Health can be failing with no reason recorded; the sentence then says SERVFAIL instead
        // of ending after the colon.
        const std::string reason = ZembDNSStudioText::reasonInSentence(
            health.lastFailureReason().empty() ? "SERVFAIL" : health.lastFailureReason(), language);
        upstreamLine = text(language, zembTemplate("Queries fail upstream: {0}", {reason}),
                            zembTemplate("Sorgular üst DNS'te başarısız: {0}", {reason})) +
                       "\n" + upstreamLine;
    }
    setZembDNSLabelText(upstream_, upstreamLine);
    restyle(upstream_, QStringLiteral("color: %1;")
                           .arg((alarmed ? alarm : ZembGlassTokens::textSecondary()).name(QColor::HexArgb)));
    // Relies on the constructor having made one chip for each entry of allCases, in that order.
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const NetworkProfileKind kind = NetworkProfileKind::allCases[i];
        chips_[i]->setText(QString::fromStdString(kind.localizedTitle(language)));
        chips_[i]->setActive(vm.config().activeProfileKind == kind);
        chips_[i]->setToolTip(QString::fromStdString(vm.profileTooltip(kind)));
    }
    // Names what a click does, by the setting and not by the health: a shield that is on but not
    // listening still offers Pause.
    shieldButton_->setSymbol(on ? "pause.fill" : "play.fill");
    shieldButton_->setText(on ? text(language, "Pause Shield", "Kalkanı Duraklat")
                              : text(language, "Activate Shield", "Kalkanı Başlat"));
    liveTest_->setText(text(language, "Live Test", "Canlı Test"));
    mobileConfig_->setText(text(language, "Apple DoH/DoT Profile", "Apple Şifreli DNS Profili"));
    mobileConfig_->setToolTip(text(language,
                                   "Create the Apple .mobileconfig for system-wide encrypted DNS on Apple devices (zero root)",
                                   "Apple cihazlarda şifreli DoH/DoT için .mobileconfig profilini oluştur (root gerekmez)"));
    // Built from the listening port in the proxy status, not the configured port, and remade at
    // each redraw because that port can change.
    dig_->setToolTip(QString::fromStdString(NetworkProfileService::generateDigVerificationCommand(
        vm.proxyStatus().listeningPort, ZembDNSLiveQueryStreamCard::exampleDomain)));
    // The tiles and the blocked list also depend on the language, the protocol and the rule count,
    // which change without any new traffic.
    redrawTraffic();
}

// Runs for each paced batch of traffic and at the end of redraw(), so it leaves the hero card
// alone and touches just what the counters feed.
void ZembDNSShieldTab::redrawTraffic() {
    if (!viewModel_)
        return;
    using ZembDNSStudioText::text;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    const auto& stats = vm.queryLog().stats24h();
    const auto& cache = vm.queryLog().cacheStats();
    const std::string protocol = vm.config().upstream.protocolLabel();
    // Figures in the language's digits and grouping (German "1.234").
    const auto figure = [language](std::int64_t value) {
        return QString::fromStdString(ZembNumberText::integer(language, value));
    };
    // Every tile counts the same 24 hours of the user's queries, kept across restarts; the
    // cache's own counters start at 0 with the program and count Live Test's probes.
    const std::int64_t answered = stats.totalQueries() - stats.blockedQueries();
    // Blocked queries are left out of the base: of 1000 queries with 200 blocked and 200 cached,
    // the rate is 200 / 800 = 25 percent. With nothing answered it is 0, which avoids dividing by
    // zero.
    const double cacheHitPercent =
        answered > 0 ? static_cast<double>(stats.cachedQueries()) / static_cast<double>(answered) * 100.0
                     : 0.0;
    const QString values[] = {figure(stats.blockedQueries()), figure(stats.allowedQueries()),
                              figure(stats.cachedQueries()), figure(stats.totalQueries())};
    const QString titles[] = {text(language, "Blocked (24h)", "Engellenen (24s)"),
                              text(language, "Encrypted Allowed", "Şifreli İzinli"),
                              text(language, "TTL Cache Hits", "TTL Önbellek İsabeti"),
                              text(language, "Total Queries (24h)", "Toplam Sorgu (24s)")};
    // The hit rate comes from the 24-hour log, while the entry count beside it is read from the
    // cache's own statistics.
    const QString subtitles[] = {
        ZembDNSStudioText::blockRateSubtitle(stats.blockRatioPercent(), language),
        QString::fromStdString(protocol),
        ZembDNSStudioText::hitRateSubtitle(cacheHitPercent, cache.entryCount, language),
        QString::fromStdString(zembPlural(static_cast<double>(vm.activeBlocklistRuleCount()),
                                          "{0} shield rule", "{0} shield rules", "{0} kalkan kuralı",
                                          language))};
    // Figures and subtitles stand under their titles, at the right in a right-to-left window
    // (a plain label aligns by its text's own direction: "65" and "DoH (POST)" would go left).
    const Qt::Alignment under = Qt::AlignAbsolute | Qt::AlignVCenter |
                                (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    // The position picks the tile's texts from the three arrays above, which have four entries
    // each: tiles_ must not grow without them.
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        // Inside this loop figure is a label and hides the number formatter of that name. The
        // alignment is compared first, since the window's direction seldom changes but this runs
        // with every batch.
        for (QLabel* figure : {tiles_[i].value, static_cast<QLabel*>(tiles_[i].subtitle)})
            if (figure->alignment() != under)
                figure->setAlignment(under);
        setZembDNSLabelText(tiles_[i].title, titles[i]);
        tiles_[i].value->setText(values[i]);
        tiles_[i].subtitle->setFullText(subtitles[i]);
    }
    rebuildTopBlocked();
}

// Replaces the whole card when its rows or language changed. Called at the end of redrawTraffic(),
// which has checked viewModel_; there is no check here.
void ZembDNSShieldTab::rebuildTopBlocked() {
    const auto rows = topBlocked();
    if (topCard_ && rows == shownTopBlocked_ && viewModel_->language() == shownTopBlockedLanguage_)
        return;  // most traffic changes nothing here
    // Remembered before the card is built, also for an empty list, so the next call compares with
    // what this one handled.
    shownTopBlocked_ = rows;
    shownTopBlockedLanguage_ = viewModel_->language();
    // New counts make a new card: focus on the old disclosure moves to the new one.
    const bool toggleHadFocus = topToggle_ && topToggle_->hasFocus();
    // The focus was read above because the old toggle dies with the card. Deleting the card also
    // deletes the bars, labels and buttons in it, so the pointers kept to them have to be dropped
    // in the same step.
    if (topCard_) {
        delete topCard_;
        topCard_ = nullptr;
        topToggle_ = nullptr;
        bars_.clear();
        counts_.clear();
    }
    if (rows.empty())
        return;  // no card at all, not an empty one
    const ZembLanguage language = viewModel_->language();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new DisclosureButton(content);
    // Opens the new card as the user left the old one. The arrow follows through the button's own
    // connection; the handler that shows the list is connected further down, so the list's
    // visibility is set separately.
    toggle->setChecked(showTopBlocked_);
    toggle->setText(QString::fromStdString(
        zembPlural(static_cast<double>(rows.size()), "Top Blocked Domains (24h · {0} domain)",
                   "Top Blocked Domains (24h · {0} domains)", "En Çok Engellenen Alan Adları (24s · {0} alan adı)",
                   language)));
    toggle->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; font-weight: 600; }")
                              .arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    column->addWidget(toggle);
    topContent_ = new QWidget(content);
    auto* list = new QVBoxLayout(topContent_);
    list->setContentsMargins(0, 10, 0, 0);
    list->setSpacing(6);
    // Takes the first row as the largest count, which holds as long as the log lists the most
    // blocked domain first. The rows are not empty here, so front() exists.
    const long long maxCount = rows.front().second;
    // The counts' column is as wide as the widest count needs in the language's digits and
    // grouping (German "1.234×"), never narrower than the design's.
    const QFont countFont = ZembTextStyle::systemFont(11, QFont::Bold);
    // Found in a pass of its own before any row is made, so that the rows share one width: if the
    // widest text measures 55, every count gets 57; if it measures 30, they get 48.
    int countWidth = 48;
    for (const auto& [domain, count] : rows)
        countWidth = std::max(countWidth, QFontMetrics(countFont).horizontalAdvance(
                                              ZembDNSStudioText::topBlockedCount(count, language)) + 2);
    for (const auto& [domain, count] : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* name = label(topContent_, 11.5, QFont::DemiBold, ZembGlassTokens::textPrimary());
        name->setText(QString::fromStdString(domain));
        // A domain name is read from left to right in a right-to-left window too.
        ZembQtLayoutDirection::keepLeftToRight(*name);
        name->setFixedWidth(240);
        row->addWidget(name);
        auto* bar = new ZembDNSRatioBar(ZembDNSStudioText::topBlockedRatio(count, maxCount),
                                        zembDNSFaded(ZembGlassTokens::danger(), 0.75), topContent_);
        bars_.push_back(bar);
        // The name and the count have fixed widths, so the bar takes up what the row has left.
        row->addWidget(bar, 1);
        auto* times = label(topContent_, 11, QFont::Bold, ZembGlassTokens::danger());
        times->setText(ZembDNSStudioText::topBlockedCount(count, language));
        times->setFixedWidth(countWidth);
        counts_.push_back(times);
        times->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(times);
        auto* allow = new ZembGlassButton(ZembDNSStudioText::text(language, "Allow", "İzin Ver"), false, topContent_);
        // The click handler keeps its own copy: domain refers into rows, a local that is gone once
        // this method returns.
        const std::string name_ = domain;
        connect(allow, &QAbstractButton::clicked, this, [this, name_] {
            if (viewModel_)
                viewModel_->quickAllowDomain(name_);
        });
        row->addWidget(allow);
        list->addLayout(row);
    }
    topContent_->setVisible(showTopBlocked_);
    column->addWidget(topContent_);
    // Opening or closing hides the existing list without a rebuild, and the choice is stored in
    // the tab because the button does not outlive the next change of counts.
    connect(toggle, &QToolButton::toggled, this, [this](bool open) {
        showTopBlocked_ = open;
        topContent_->setVisible(open);
    });
    topToggle_ = toggle;
    topCard_ = new ZembGlassCard(14, 12, content);
    // Position 2 follows the hero card at 0 and the tiles at 1, and puts the card above the query
    // stream. An item added to the page before the stream would need this number changed.
    page_->insertWidget(2, topCard_);
    // Comes last, when the new toggle is already part of the page, so a keyboard user stays on the
    // disclosure while counts change.
    if (toggleHadFocus)
        toggle->setFocus(Qt::OtherFocusReason);
}
