/*
 * Builds the fixed-size tray popover and keeps what it shows in step with the view model. The
 * constructor creates the widgets once, leaves most texts empty and ends with a call to refresh(),
 * which also runs whenever the model reports a change. Clicks go out either to the shared command
 * actions or to the model, and the buttons keep no state of their own: refresh() reads the model
 * and rewrites texts, colours and active marks together. Hiding the window, for whatever cause,
 * emits closed(), so the owner can drop its pointer.
 */
#include "ZembDNS/App/MenuBarDNSPopoverView.hpp"

#include <QAction>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ZembDNS/App/MenuBarDNSStatusPresenter.hpp"
#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/Widgets/ZembDNSElidedLabel.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQtLayoutDirection.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

// The shield toggle: a 38 × 38 rounded square with the state's symbol. Its look is
// published as properties (fill, symbol, symbolColour) for tests.
class MenuBarDNSShieldButton final : public QAbstractButton {
public:
    explicit MenuBarDNSShieldButton(QWidget* parent) : QAbstractButton(parent) {
        // QAbstractButton has no size hint of its own, so the layout takes the tile's size from
        // here alone.
        setFixedSize(38, 38);
        setCursor(Qt::PointingHandCursor);
    }
    // The three properties are also the button's only storage: paintEvent() reads them back by the
    // same names, so renaming one here without the other leaves the tile without its fill or
    // symbol.
    void setLook(const QColor& fill, const std::string& symbol, const QColor& symbolColour) {
        setProperty("fill", fill);
        setProperty("symbol", QString::fromStdString(symbol));
        setProperty("symbolColour", symbolColour);
        // Setting a dynamic property schedules no repaint by itself.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(property("fill").value<QColor>());
        painter.drawRoundedRect(rect(), 10, 10);
        // QRect::center() works in whole pixels, 18 for a side of 38, so the symbol's box runs
        // from 9.5 to 26.5 on both axes.
        const QRectF box(rect().center().x() - 8.5, rect().center().y() - 8.5, 17, 17);
        ZembSymbols::draw(painter, property("symbol").toString().toStdString(), box,
                                  property("symbolColour").value<QColor>());
    }
};

// The state pill: a dot and the state's word on the state's colour at 0.14, in a capsule.
class MenuBarDNSStatusPill final : public QWidget {
public:
    explicit MenuBarDNSStatusPill(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 8, 3);
        row->setSpacing(5);
        // An empty widget that paints nothing and only reserves 7 × 7 pixels in the row.
        // paintEvent() draws the dot at its geometry, so the dot follows the layout, to the other
        // side too when a right-to-left language mirrors the row.
        dot_ = new QWidget(this);
        dot_->setFixedSize(7, 7);
        label_ = new QLabel(this);
        label_->setObjectName("statusText");
        label_->setTextFormat(Qt::PlainText);
        label_->setFont(ZembTextStyle::systemFont(10.5, QFont::DemiBold));
        row->addWidget(dot_);
        row->addWidget(label_);
    }
    // The colour goes to two places: the property, from which paintEvent() draws the capsule and
    // the dot, and the label's palette, which colours the word. Both must be set together or the
    // word and its dot disagree.
    void setState(const QString& text, const QColor& colour) {
        label_->setText(text);
        setProperty("colour", colour);
        QPalette palette = label_->palette();
        palette.setColor(QPalette::WindowText, colour);
        label_->setPalette(palette);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = property("colour").value<QColor>();
        // A copy, because the dot below still needs the same colour at full strength.
        QColor faint = colour;
        faint.setAlphaF(0.14);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faint);
        // Radii of half the height keep the ends round at whatever height the font gives: a pill
        // 20 pixels high gets radii of 10.
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        painter.setBrush(colour);
        painter.drawEllipse(dot_->geometry());
    }

private:
    QWidget* dot_;
    QLabel* label_;
};

// The toast line: word-wrapped into at most `maxLines` lines, cut at a word with an
// ellipsis past them and then whole in its tooltip, so it never asks the fixed popover for
// more room than its place holds.
class MenuBarDNSNoticeLabel final : public QLabel {
public:
    // The popover sizes its message place from this through linesHeight(), so a larger value takes
    // height from the rest of the fixed window.
    static constexpr int maxLines = 3;

    explicit MenuBarDNSNoticeLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);  // a toast may name what the user typed (a custom upstream)
        setWordWrap(true);
    }
    // Texts must come in through here rather than setText(): the next resize calls fit(), which
    // would replace a text set directly with one cut from fullText_.
    void setFullText(const QString& text) {
        fullText_ = text;
        fit();
    }
    // Depends on the label's current font, so it gives the right height only after the font has
    // been set.
    int linesHeight() const { return maxLines * fontMetrics().lineSpacing(); }

protected:
    // The width decides where lines wrap, so the cut is made again at each new size. This also
    // corrects a text that was set before the layout had given the label its real width.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Measures with the same word wrap the label uses. The box is over a million pixels high so
    // that only the width shapes the result.
    int heightOf(const QString& text, int width) const {
        return fontMetrics().boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
    }
    // Decides what is shown from the whole text each time, never from the previous cut, so a label
    // that grows wider gets its words back. With no width yet the text is left whole, and the
    // later resize cuts it.
    void fit() {
        const int width = contentsRect().width();
        QString shown = fullText_;
        if (width > 0 && heightOf(shown, width) > linesHeight()) {
            QString cut = fullText_;
            // Drops one word per pass from the end until text and ellipsis fit: "alpha beta gamma"
            // becomes "alpha beta…", then "alpha…". With no space left to cut at, it goes on by
            // single characters, "alph…", so one very long word is shortened too. Each pass makes
            // the text shorter, so the loop ends, at worst with the ellipsis alone.
            while (!cut.isEmpty() && heightOf(shown, width) > linesHeight()) {
                const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
                cut = space > 0 ? cut.left(space).trimmed() : cut.chopped(1);
                shown = cut + QChar(0x2026);
            }
        }
        // setText() can ask the layout for another pass, which would be wasted on an unchanged
        // text, above all when called from resizeEvent().
        if (text() != shown)
            setText(shown);
        // The empty string removes a tooltip left over from an earlier text that had to be cut.
        setToolTip(shown == fullText_ ? QString() : zembPlainToolTip(fullText_));
    }

    // The uncut text; text() holds only what is shown and may have lost words.
    QString fullText_;
};

namespace {

// The status card's ground: surface1 with a borderSubtle hairline, radius 11.
class StatusCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(ZembGlassTokens::surface1());
        painter.setPen(QPen(ZembGlassTokens::borderSubtle(), 1));
        // The half-pixel inset puts the one-pixel line wholly inside the widget. Drawn along the
        // bare edge, half of its width would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    }
};

// Separate from plainLabel() so that labels of other classes, the elided upstream line and the
// notice, get the same treatment. The colour is set as WindowText, the palette role QLabel draws
// its text with.
void styleLabel(QLabel* label, const char* name, const QFont& font, const QColor& colour) {
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // upstream names come from the user's settings
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The parent owns the label. It starts without text; the caller or refresh() supplies it.
QLabel* plainLabel(QWidget* parent, const char* name, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(parent);
    styleLabel(label, name, font, colour);
    return label;
}

QFont monospacedCaption() {
    QFont font = ZembTextStyle::systemFont(10, QFont::Normal);
    // The hint guides Qt's choice of a substitute when no font family answers to "monospace".
    font.setStyleHint(QFont::Monospace);
    font.setFamily("monospace");
    return font;
}

// The order here is the order of the buttons in the row. Every entry gets an equal share of the
// width, so one more makes each share narrower.
constexpr DNSUpstreamPreset::Value quickPresets[] = {DNSUpstreamPreset::cloudflare, DNSUpstreamPreset::quad9,
                                                     DNSUpstreamPreset::mullvadAdBlock, DNSUpstreamPreset::adGuard};

}  // namespace

// The actions are fetched from commands and connected while the widgets are built, so they must
// exist by now. A widget added here with a translated text also needs a line in refresh(), or it
// stays empty.
MenuBarDNSPopoverView::MenuBarDNSPopoverView(VEZIzarevViewModel& viewModel, ZembDNSCommands& commands, QColor accent,
                                             QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      viewModel_(&viewModel),
      commands_(&commands),
      accent_(accent) {
    setObjectName("MenuBarDNSPopoverView");
    // close() therefore ends the object instead of merely hiding it. The deletion is deferred to
    // the event loop, and whoever keeps a pointer must expect it to go.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(popoverWidth, popoverHeight);

    // Created before its siblings, so it lies beneath them. It is in no layout and gets its
    // geometry by hand, which is enough because the window's size is fixed.
    auto* ground = new ZembGroundBackground(ZembProductPalette::deepCyan, this);
    ground->setAttribute(Qt::WA_TransparentForMouseEvents);
    ground->setGeometry(0, 0, popoverWidth, popoverHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    // Tight enough that every part keeps its natural height with the toast line at its longest.
    column->setSpacing(8);
    // Shares any spare height with the stretch at the end of the column, so the content stays
    // vertically centred.
    column->addStretch(1);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = plainLabel(this, "title", ZembTextStyle::systemFont(13.5, QFont::Bold), ZembGlassTokens::textPrimary());
    title->setText("ZembDNS");
    pill_ = new MenuBarDNSStatusPill(this);
    pill_->setObjectName("statusPill");
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(pill_);
    column->addLayout(header);

    // Status card.
    auto* card = new StatusCard(this);
    card->setObjectName("statusCard");
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(11, 11, 11, 11);
    cardColumn->setSpacing(8);
    auto* countRow = new QHBoxLayout;
    auto* countColumn = new QVBoxLayout;
    countColumn->setSpacing(2);
    QFont countFont = ZembTextStyle::systemFont(26, QFont::Bold);
    blockedCount_ = plainLabel(card, "blockedCount", countFont, ZembGlassTokens::textPrimary());
    blockedShare_ = plainLabel(card, "blockedShare", ZembTextStyle::systemFont(10, QFont::Normal),
                               ZembGlassTokens::textSecondary());
    countColumn->addWidget(blockedCount_);
    countColumn->addWidget(blockedShare_);
    shieldButton_ = new MenuBarDNSShieldButton(card);
    shieldButton_->setObjectName("shieldButton");
    // Connected straight to the shared action, so the tile does the same as the menu entry. The
    // tile's new look comes later through refresh().
    connect(shieldButton_, &QAbstractButton::clicked, commands.toggleShield(), &QAction::trigger);
    countRow->addLayout(countColumn);
    countRow->addStretch(1);
    countRow->addWidget(shieldButton_);
    cardColumn->addLayout(countRow);
    auto* lines = new QHBoxLayout;
    lines->setSpacing(6);
    listenerLine_ = plainLabel(card, "listenerLine", monospacedCaption(), ZembGlassTokens::textSecondary());
    // A long summary (a custom DoH address) ends in an ellipsis, whole in the tooltip; it
    // never widens the popover.
    upstreamLine_ = new ZembDNSElidedLabel(card);
    styleLabel(upstreamLine_, "upstreamLine", monospacedCaption(), accent_);
    // An address and a resolver read left to right in every language.
    ZembQtLayoutDirection::keepLeftToRight(*listenerLine_);
    ZembQtLayoutDirection::keepLeftToRight(*upstreamLine_);
    lines->addWidget(listenerLine_);
    lines->addStretch(1);
    lines->addWidget(upstreamLine_);
    cardColumn->addLayout(lines);
    column->addWidget(card);

    // Profiles.
    const QFont headingFont = ZembTextStyle::systemFont(10, QFont::DemiBold);
    profileHeading_ = plainLabel(this, "profileHeading", headingFont, ZembGlassTokens::textSecondary());
    column->addWidget(profileHeading_);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(6);
    int index = 0;
    for (NetworkProfileKind kind : NetworkProfileKind::allCases) {
        auto* button = new ZembGlassButton(QString(), false, this);
        button->setObjectName(QString("profile.") + QString::fromUtf8(kind.rawValue().data(), kind.rawValue().size()));
        button->setFont(ZembTextStyle::systemFont(11, QFont::Medium));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Only asks the model to switch; the active mark is not touched here but set by refresh().
        // The kind is captured by value because the loop variable is gone when the click comes.
        connect(button, &QAbstractButton::clicked, this, [this, kind] {
            if (viewModel_)
                viewModel_->switchProfile(kind);
        });
        // Fills two columns row by row: the third button, index 2, goes to row 1, column 0.
        grid->addWidget(button, index / 2, index % 2);
        // Lets refresh() find the button for each kind. The map does not own the buttons; the
        // popover does, as their parent.
        profileButtons_[kind] = button;
        ++index;
    }
    column->addLayout(grid);

    // Quick upstreams.
    upstreamHeading_ = plainLabel(this, "upstreamHeading", headingFont, ZembGlassTokens::textSecondary());
    column->addWidget(upstreamHeading_);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(5);
    for (DNSUpstreamPreset::Value preset : quickPresets) {
        auto* button = new ZembGlassButton(QString::fromStdString(shortLabel(preset)), false, this);
        button->setObjectName(QString("upstream.") +
                              QString::fromUtf8(DNSUpstreamPreset(preset).rawValue().data(),
                                                DNSUpstreamPreset(preset).rawValue().size()));
        button->setFont(ZembTextStyle::systemFont(11, QFont::Medium));
        connect(button, &QAbstractButton::clicked, this, [this, preset] {
            if (viewModel_)
                viewModel_->resolverTools().selectUpstreamPreset(preset);
        });
        // The stretch gives every preset an equal cell, while the alignment keeps the button at
        // its own size in the middle instead of filling the cell.
        presets->addWidget(button, 1, Qt::AlignCenter);
        upstreamButtons_[preset] = button;
    }
    column->addLayout(presets);

    // Actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    liveTest_ = new ZembGlassButton(QString(), false, this);
    liveTest_->setObjectName("liveTest");
    copyDig_ = new ZembGlassButton(QString(), false, this);
    copyDig_->setObjectName("copyDig");
    // Equal stretch and an expanding policy split the row in half, whatever the length of the
    // translated texts, as long as both fit.
    for (ZembGlassButton* button : {liveTest_, copyDig_}) {
        button->setFont(ZembTextStyle::systemFont(11, QFont::Medium));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(button, 1);
    }
    column->addLayout(actions);
    connect(liveTest_, &QAbstractButton::clicked, commands.runSelfTest(), &QAction::trigger);
    connect(copyDig_, &QAbstractButton::clicked, commands.copyDigCommand(), &QAction::trigger);

    auto* divider = new QWidget(this);
    divider->setObjectName("divider");
    divider->setFixedHeight(1);
    // A plain child widget paints no background unless told to; without this the divider would be
    // an invisible one-pixel gap.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, ZembGlassTokens::borderSubtle());
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(7);
    openStudio_ = new ZembPrimaryButton(QString(), this);
    openStudio_->setObjectName("openStudio");
    flush_ = new ZembGlassButton(QString(), false, this);
    flush_->setObjectName("flush");
    quit_ = new ZembGlassButton(QString(), false, this);
    quit_->setObjectName("quit");
    footer->addWidget(openStudio_);
    footer->addWidget(flush_);
    footer->addStretch(1);
    footer->addWidget(quit_);
    column->addLayout(footer);
    // The popover closes before the studio comes up.
    connect(openStudio_, &QAbstractButton::clicked, this, [this] {
        // Hides the window and emits closed() before returning, but the object lives until control
        // is back in the event loop, so commands_ can still be read below.
        close();
        if (commands_)
            commands_->openStudio()->trigger();
    });
    bindButtonToAction(flush_, commands.flushCache());
    connect(quit_, &QAbstractButton::clicked, commands.quit(), &QAction::trigger);

    // The hint and the toast line share one place of a fixed height, the line's at its
    // longest: a toast coming or going moves no button under the pointer and squeezes
    // nothing above it.
    auto* messageSlot = new QWidget(this);
    messageSlot->setObjectName("messageSlot");
    auto* messages = new QVBoxLayout(messageSlot);
    messages->setContentsMargins(0, 0, 0, 0);
    messages->setSpacing(0);
    hint_ = plainLabel(messageSlot, "hint", ZembTextStyle::systemFont(10, QFont::Normal),
                       ZembGlassTokens::textMuted());
    hint_->setWordWrap(true);
    notice_ = new MenuBarDNSNoticeLabel(messageSlot);
    styleLabel(notice_, "notice", ZembTextStyle::systemFont(10.5, QFont::Medium),
               ZembGlassTokens::textPrimary());
    notice_->hide();
    // The one shown fills the place from its top, whatever its text.
    for (QLabel* message : {hint_, static_cast<QLabel*>(notice_)}) {
        message->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Ignored makes the layout disregard the label's own height hint, so a one-line hint and a
        // three-line toast both get the whole place.
        message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        messages->addWidget(message);
    }
    // Has to follow styleLabel(), which gives the notice the font measured here. With a line
    // spacing of 14 pixels the place is 42 high.
    messageSlot->setFixedHeight(notice_->linesHeight());
    column->addWidget(messageSlot);
    column->addStretch(1);

    // No queued connection is asked for, so on the same thread refresh() runs inside the model's
    // emit. It must therefore only read the model: a change made there could call it again. The
    // connection ends with the popover.
    connect(&viewModel, &VEZIzarevViewModel::changed, this, &MenuBarDNSPopoverView::refresh);
    refresh();
}

// The presenter ranks the conditions, so this only puts its answer into words. The listener-down
// case leaves the switch and takes the last return.
std::string MenuBarDNSPopoverView::statusText(bool shieldEnabled, bool isListening, ZembLanguage language,
                                              bool upstreamFailing) {
    switch (MenuBarDNSStatusPresenter::shieldState(shieldEnabled, isListening, upstreamFailing)) {
    case MenuBarDNSStatusPresenter::ShieldState::upstreamFailing:
        return zembText("Upstream Failing", "Üst DNS Yanıtsız", std::nullopt, language);
    case MenuBarDNSStatusPresenter::ShieldState::paused:
        return zembText("Paused", "Duraklatıldı", std::nullopt, language);
    case MenuBarDNSStatusPresenter::ShieldState::active:
        // The shield's state, apart from other texts that read "Active" in English.
        return zembText("Active", "Aktif", "Active (shield status)", language);
    case MenuBarDNSStatusPresenter::ShieldState::listenerDown:
        break;
    }
    return zembText("Listener Off", "Dinleyici Kapalı", std::nullopt, language);
}

// The test for both comes first; otherwise a listener with both transports would read as "UDP"
// alone.
std::string MenuBarDNSPopoverView::transportLabel(bool udpActive, bool tcpActive) {
    if (udpActive && tcpActive)
        return "UDP+TCP";
    if (udpActive)
        return "UDP";
    return tcpActive ? "TCP" : "OFF";
}

// Covers presets that have no quick button as well. The custom one leaves the switch and gets the
// general text at the end.
std::string MenuBarDNSPopoverView::shortLabel(DNSUpstreamPreset preset) {
    switch (preset) {
    case DNSUpstreamPreset::cloudflare: return "1.1.1.1";
    case DNSUpstreamPreset::cloudflareMalware: return "Cloudflare Security";
    case DNSUpstreamPreset::cloudflareFamily: return "Cloudflare Family";
    case DNSUpstreamPreset::quad9: return "Quad9";
    case DNSUpstreamPreset::mullvadAdBlock: return "Mullvad";
    case DNSUpstreamPreset::adGuard: return "AdGuard";
    case DNSUpstreamPreset::nextDNS: return "NextDNS";
    case DNSUpstreamPreset::custom: break;
    }
    return "Custom DoH / DoT";
}

// Takes a percentage, not a fraction: 0.25 would show as 0. In the default rounding mode halves go
// to the even neighbour, so 12.5 shows as 12 and 13.5 as 14.
std::string MenuBarDNSPopoverView::blockedShareText(double percent, ZembLanguage language) {
    // Rounded as "%.0f" would, in the language's figures (never the C locale's: Qt may have switched it).
    const std::string number =
        ZembNumberText::integer(language, static_cast<long long>(std::nearbyint(percent)));
    // Each language has its own template because the sign changes sides: 12 gives "(12%)" in
    // English and "(%12)" in Turkish.
    return zembText(zembTemplate("Blocked in 24h ({0}%)", {number}),
                    zembTemplate("24s engellenen (%{0})", {number}), std::nullopt, language);
}

// Rewrites everything without asking what changed, so it may be called at any time and as often as
// needed. Without a model the popover keeps what it last showed.
void MenuBarDNSPopoverView::refresh() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& model = *viewModel_;
    const ZembDNSConfig& config = model.config();
    const ProxyRuntimeSnapshot& proxy = model.proxyStatus();
    const ZembLanguage language = model.language();
    const bool shieldOn = config.shieldEnabled;
    ZembQtLayoutDirection::apply(*this, language);

    const VEZIzarevUpstreamHealth& health = model.queryLog().upstreamHealth();
    QColor stateColour;
    const bool listening = MenuBarDNSStatusPresenter::listening(proxy);
    // Worked out once for the pill's colour and the tile. statusText() derives the state again
    // from its arguments, so it must be given these same three values or the word and the colour
    // could differ.
    const MenuBarDNSStatusPresenter::ShieldState state =
        MenuBarDNSStatusPresenter::shieldState(shieldOn, listening, health.isFailing());
    // Paused and a failing upstream share the warning colour; the pill's word and the tile's
    // symbol tell them apart.
    switch (state) {
    case MenuBarDNSStatusPresenter::ShieldState::paused: stateColour = ZembGlassTokens::warning(); break;
    case MenuBarDNSStatusPresenter::ShieldState::active: stateColour = ZembGlassTokens::success(); break;
    case MenuBarDNSStatusPresenter::ShieldState::listenerDown: stateColour = ZembGlassTokens::danger(); break;
    case MenuBarDNSStatusPresenter::ShieldState::upstreamFailing: stateColour = ZembGlassTokens::warning(); break;
    }
    pill_->setState(QString::fromStdString(statusText(shieldOn, listening, language, health.isFailing())),
                    stateColour);
    // The resolver's reason, whole, for whoever points at the pill.
    pill_->setToolTip(health.isFailing() ? zembPlainToolTip(QString::fromStdString(health.lastFailureReason()))
                                         : QString());

    const DNSStats24h& stats = model.queryLog().stats24h();
    blockedCount_->setText(QString::fromStdString(ZembNumberText::integer(language, stats.blockedQueries())));
    blockedShare_->setText(QString::fromStdString(blockedShareText(stats.blockRatioPercent(), language)));
    shieldButton_->setToolTip(QString::fromStdString(t("Toggle DNS Shield", "DNS Kalkanını Aç/Kapat")));
    // The tile is the state at a glance: the accent only while the shield really works.
    switch (state) {
    case MenuBarDNSStatusPresenter::ShieldState::active:
        shieldButton_->setLook(accent_, "lock.shield.fill", Qt::black);
        break;
    case MenuBarDNSStatusPresenter::ShieldState::paused:
        shieldButton_->setLook(ZembGlassTokens::warning(), "shield.slash.fill", Qt::white);
        break;
    case MenuBarDNSStatusPresenter::ShieldState::listenerDown:
    case MenuBarDNSStatusPresenter::ShieldState::upstreamFailing:
        // Both faults show the same symbol, but stateColour separates them: danger for a listener
        // that is down, warning for a failing upstream.
        shieldButton_->setLook(stateColour, "exclamationmark.shield.fill", Qt::white);
        break;
    }

    listenerLine_->setText(QString::fromStdString("127.0.0.1:" + std::to_string(proxy.listeningPort) + " (" +
                                                  transportLabel(proxy.udpActive, proxy.tcpActive) + ")"));
    // The protocol with the port really used: a custom DoT port is not 853.
    upstreamLine_->setFullText(
        QString::fromStdString(config.upstream.protocolLabel() + " \u00B7 " + config.upstream.displaySummary()));
    QPalette upstreamPalette = upstreamLine_->palette();
    // Both colours are set here, not just the warning, so the line returns to the accent once the
    // upstream answers again.
    upstreamPalette.setColor(QPalette::WindowText, health.isFailing() ? ZembGlassTokens::warning() : accent_);
    upstreamLine_->setPalette(upstreamPalette);

    profileHeading_->setText(QString::fromStdString(t("Network Profile", "Ağ Profili")));
    for (auto& [kind, button] : profileButtons_) {
        button->setText(QString::fromStdString(NetworkProfileKind(kind).localizedTitle(language)));
        // Compared with the configuration rather than with the last click, so a profile switched
        // from the context menu is marked here too.
        button->setActive(NetworkProfileKind(kind) == config.activeProfileKind);
        button->setToolTip(QString::fromStdString(model.profileTooltip(kind)));
    }
    // Over the buttons that switch the upstream in one click.
    upstreamHeading_->setText(QString::fromStdString(t("Switch Upstream DNS", "Hızlı Üst DNS")));
    for (auto& [preset, button] : upstreamButtons_)
        button->setActive(DNSUpstreamPreset(preset) == config.upstream.preset);

    liveTest_->setText(QString::fromStdString(t("Live Test", "Canlı Test")));
    copyDig_->setText(QString::fromStdString(t("Copy dig", "dig Kopyala")));
    openStudio_->setText(QString::fromStdString(t("Open Studio", "Stüdyoyu Aç")));
    flush_->setText(QString::fromStdString(t("Flush", "Temizle")));
    quit_->setText(QString::fromStdString(t("Quit", "Çıkış")));
    hint_->setText(QString::fromStdString(MenuBarDNSStatusPresenter::popoverHint(language)));
    const VEZIzarevNotices& notices = model.notices();
    const bool noticeShown = notices.toastMessage().has_value();
    // The optional is read only when it holds a message. Without one the notice keeps its old
    // text, which goes unseen because it is hidden below.
    if (noticeShown) {
        notice_->setFullText(QString::fromStdString(*notices.toastMessage()));
        QPalette palette = notice_->palette();
        palette.setColor(QPalette::WindowText,
                         notices.toastIsError() ? ZembGlassTokens::warning() : ZembGlassTokens::textPrimary());
        notice_->setPalette(palette);
    }
    // The one leaving goes first: showing the other lays out the place with it alone.
    (noticeShown ? static_cast<QLabel*>(hint_) : notice_)->hide();
    (noticeShown ? static_cast<QLabel*>(notice_) : hint_)->show();
}

// Emitted on every hide, so a press outside the popup is reported like a call to close(). It
// happens while close() is still running, which lets the controller tell its own request from an
// outside press by a flag it sets around that call.
void MenuBarDNSPopoverView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}
