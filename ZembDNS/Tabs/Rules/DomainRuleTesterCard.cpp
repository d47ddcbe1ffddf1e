/*
 * Lets the user type a name and shows what would happen to it. An edit goes to the view model's
 * rules, which evaluate it and emit domainTestChanged; redraw then reads the published result and
 * sets text, symbol and colours. The card keeps no verdict of its own, so a language change can
 * simply run redraw again. verdictText and redraw must look at the results in the same order,
 * rewrite first, for words and colours to agree.
 */
#include "ZembDNS/Tabs/Rules/DomainRuleTesterCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSSymbolView.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"

// The accent colours an allowlisted verdict and rewritePurple a rewrite; the other verdict colours
// come from the glass tokens.
DomainRuleTesterCard::DomainRuleTesterCard(VEZIzarevViewModel& viewModel, QColor accent, QColor rewritePurple,
                                           QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent), rewritePurple_(rewritePurple) {
    setObjectName(QStringLiteral("domainRuleTesterCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "checkmark.seal.fill", 16, 10);
    title_ = card.title;

    auto* input = new QHBoxLayout;
    input->setSpacing(10);
    field_ = makeZembDNSField(card.card, "domainTestField");
    // The view model's first tester name: a well-known ad host the ads category blocks.
    field_->setPlaceholderText(QStringLiteral("doubleclick.net"));
    field_->setText(QString::fromStdString(viewModel.rules().domainTestInput()));
    // textEdited fires for the user's typing only, not for setText, so redraw can write to the
    // field without starting another evaluation.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!viewModel_)
            return;
        // The input has to be set first: evaluateDomainTest takes no argument and works on what
        // the rules hold.
        viewModel_->rules().setDomainTestInput(text.toStdString());
        viewModel_->rules().evaluateDomainTest();
    });
    // Return and the button only evaluate again; the typed text has already been passed on by
    // textEdited.
    connect(field_, &QLineEdit::returnPressed, this, &DomainRuleTesterCard::evaluate);
    test_ = new ZembPrimaryButton(QString(), card.card);
    test_->setObjectName(QStringLiteral("testDomainButton"));
    connect(test_, &QAbstractButton::clicked, this, &DomainRuleTesterCard::evaluate);
    input->addWidget(field_, 1);
    input->addWidget(test_);
    card.column->addLayout(input);

    box_ = new ZembDNSRoundedPlate(9, card.card);
    box_->setObjectName(QStringLiteral("verdictBox"));
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    const QFont callout = ZembTextStyle::font(ZembTextStyle::callout);
    // The symbol is sized to the height of one callout line, to match the verdict text beside it.
    // Its name stays empty until redraw has a verdict.
    symbol_ = new ZembDNSSymbolView("", QFontMetrics(callout).height(), accent, box_);
    verdict_ = makeZembDNSPlainLabel(box_, ZembTextStyle::callout, ZembGlassTokens::textPrimary());
    verdict_->setObjectName(QStringLiteral("verdictLabel"));
    verdict_->setWordWrap(true);
    row->addWidget(symbol_);
    row->addWidget(verdict_, 1);
    card.column->addWidget(box_);

    connect(&viewModel.rules(), &VEZIzarevRules::domainTestChanged, this, &DomainRuleTesterCard::redraw);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &DomainRuleTesterCard::redraw);
    // Shows a result the view model may already hold, or hides the box if there is none.
    redraw();
}

void DomainRuleTesterCard::evaluate() {
    if (viewModel_)
        viewModel_->rules().evaluateDomainTest();
}

// Static and given the language, so the text can be made without a card. The checks run from
// strongest to weakest: a rewrite, then no result at all, then the machine's own name, then the
// blocklist decision.
QString DomainRuleTesterCard::verdictText(const VEZIzarevViewModel& viewModel, ZembLanguage language) {
    using ZembDNSStudioText::text;
    if (const auto& match = viewModel.rules().domainTestRewriteMatch()) {
        const std::string& pattern = match->matchedPattern;
        const std::string& target = match->rule.targetIP;
        return text(
            language,
            zembTemplate("LOCAL REWRITE — Matched '{0}' → {1} (answered locally before blocklists/upstream)",
                         {pattern, target}),
            zembTemplate(
                "YEREL YÖNLENDİRME — '{0}' eşleşti → {1} (engel listesi/üst DNS'ten önce yerel yanıtlanır)",
                {pattern, target}));
    }
    const auto& decision = viewModel.rules().domainTestDecision();
    // The empty string means "no verdict", and redraw hides the box on it.
    if (!decision)
        return {};
    // The forwarder answers these itself, before the shield and without the upstream.
    if (viewModel.rules().domainTestIsMachineOwnName())
        return text(language,
                    zembTemplate("THIS MACHINE — Its own name: answered locally with {0} or {1}, never blocked or "
                                 "forwarded",
                                 {"127.0.0.1", "::1"}),
                    zembTemplate("BU MAKİNE — Kendi adı: {0} ya da {1} ile yerel yanıtlanır, asla engellenmez ya da "
                                 "iletilmez",
                                 {"127.0.0.1", "::1"}));
    switch (decision->kind()) {
        case BlocklistDecision::Kind::allowlisted:
            return text(
                language,
                zembTemplate("ALLOWLISTED (Priority Override) — Matched allow rule: {0}", {decision->rule()}),
                zembTemplate("İZİN LİSTESİNDE (Öncelikli) — Eşleşen kural: {0}", {decision->rule()}));
        case BlocklistDecision::Kind::blocked: {
            // The source is optional, so it is tested before use; without one the name is left
            // empty.
            const std::string source = decision->source() ? decision->source()->localizedLabel(language) : "";
            return text(language, zembTemplate("BLOCKED — Matched '{0}' via {1}", {decision->rule(), source}),
                        zembTemplate("ENGELLENDİ — '{0}' eşleşti ({1})", {decision->rule(), source}));
        }
        // Leaves the switch for the shared return below, which also gives the function a result on
        // every path.
        case BlocklistDecision::Kind::allowed:
            break;
    }
    return text(language, "ALLOWED — No matching blocklist rule; forwards over encrypted DNS.",
                "İZİNLİ — Eşleşen engel kuralı yok; şifreli DNS üzerinden iletilir.");
}

void DomainRuleTesterCard::redraw() {
    if (!viewModel_)
        return;
    using ZembDNSStudioText::text;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    title_->setText(text(language, "Instant Domain Rule Tester", "Anlık Alan Adı Kural Testi"));
    test_->setText(text(language, "Test Domain", "Test Et"));
    const QString input = QString::fromStdString(vm.rules().domainTestInput());
    // Writes only when the texts differ, because setText moves the cursor to the end. While the
    // user types in the middle of a name the two are equal, and the cursor stays where it is.
    if (field_->text() != input)
        field_->setText(input);

    const QString verdict = verdictText(vm, language);
    box_->setVisible(!verdict.isEmpty());
    // Nothing below may run without a verdict, since the decision is dereferenced there. The old
    // text and symbol stay in the hidden box until the next verdict replaces them.
    if (verdict.isEmpty())
        return;
    setZembDNSLabelText(verdict_, verdict);
    std::string symbol;
    QColor symbolColour;
    QColor textColour;
    // Bold marks the verdicts where the name is not simply let through: a rewrite and a block.
    bool semibold = false;
    if (vm.rules().domainTestRewriteMatch()) {
        symbol = "arrow.triangle.branch";
        symbolColour = textColour = rewritePurple_;
        semibold = true;
        box_->setLook(zembDNSFaded(rewritePurple_, 0.14));
    } else {
        box_->setLook(ZembGlassTokens::surface1());
        // Dereferencing is sound here: with no rewrite, a text that is not empty means verdictText
        // found a decision. The machine's own name has its own wording but no look of its own, so
        // its symbol and colour follow the decision's kind.
        switch (vm.rules().domainTestDecision()->kind()) {
            case BlocklistDecision::Kind::allowlisted:
                symbol = "checkmark.shield.fill";
                symbolColour = textColour = accent_;
                break;
            case BlocklistDecision::Kind::blocked:
                symbol = "hand.raised.fill";
                symbolColour = textColour = ZembGlassTokens::danger();
                semibold = true;
                break;
            case BlocklistDecision::Kind::allowed:
                symbol = "checkmark.circle.fill";
                // The one verdict whose symbol and text differ in colour: a green mark beside text
                // in the normal colour.
                symbolColour = ZembGlassTokens::success();
                textColour = ZembGlassTokens::textPrimary();
                break;
        }
    }
    symbol_->setSymbol(symbol);
    symbol_->setColour(symbolColour);
    // HexArgb writes the colour as #AARRGGBB, so a translucent colour keeps its alpha in the style
    // sheet.
    setZembDNSStyleSheet(verdict_, QStringLiteral("color: %1;").arg(textColour.name(QColor::HexArgb)));
    QFont font = ZembTextStyle::font(ZembTextStyle::callout, semibold ? QFont::DemiBold : QFont::Normal);
    // The font changes only with the weight, so typing that keeps the same kind of verdict does
    // not set it again.
    if (verdict_->font() != font)
        verdict_->setFont(font);
}
