/*
 * Edits the local rewrites: a pattern and a target address are submitted together, and each rule
 * becomes a row that can be switched or removed. Changes go through the view model's rules, and
 * showRules rebuilds the rows from the config's localRewrites when configChanged fires. Each row
 * carries its rule's id as key, which is how a click finds the rule again. The card can also put a
 * split-DNS resolver script on the clipboard. The drafts of both fields live in the shared form
 * state.
 */
#include "ZembDNS/Tabs/Rules/LocalDNSRewritesCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ZembDNS/Tabs/Rules/BlocklistsFormState.hpp"
#include "ZembDNS/Tabs/Rules/RewriteRowDelegate.hpp"
#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"
#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSForwardArrow.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "dns-core/config/NetworkProfileService.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"

// The two colours are only handed to the title and the row delegate and are not kept. form_ is a
// reference without a null check, so the form state must outlive the card, while the view model
// may go first.
LocalDNSRewritesCard::LocalDNSRewritesCard(VEZIzarevViewModel& viewModel, QColor accent, QColor rewritePurple,
                                           BlocklistsFormState& form, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), form_(form) {
    setObjectName(QStringLiteral("localDNSRewritesCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "arrow.triangle.branch", 16, 11);
    title_ = card.title;
    title_->setColour(rewritePurple);
    copy_ = new ZembGlassButton(QString(), false, card.card);
    copy_->setObjectName(QStringLiteral("copyResolverButton"));
    copy_->setSymbol("terminal");
    copy_->setFont(ZembTextStyle::font(ZembTextStyle::caption));
    connect(copy_, &QAbstractButton::clicked, this, &LocalDNSRewritesCard::copyResolverScript);
    card.header->addWidget(copy_);

    description_ = makeZembDNSPlainLabel(card.card, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
    description_->setWordWrap(true);
    card.column->addWidget(description_);

    auto* input = new QHBoxLayout;
    input->setSpacing(8);
    pattern_ = makeZembDNSField(card.card, "rewritePatternField", QString(), 11.5);
    // submitRewrite reads both drafts from form_, so each field must be bound to its own entry
    // there.
    bindRulesField(pattern_, form_, BlocklistsFormState::newRewritePattern);
    auto* arrow = new ZembDNSForwardArrow(ZembTextStyle::font(ZembTextStyle::body), ZembGlassTokens::textMuted(),
                                          card.card);
    arrow->setObjectName(QStringLiteral("rewriteArrow"));
    target_ = makeZembDNSField(card.card, "rewriteTargetField", QString(), 11.5);
    // The address field keeps its width, and the pattern field, added with stretch 1, takes up the
    // rest of the row.
    target_->setFixedWidth(170);
    target_->setPlaceholderText(QStringLiteral("127.0.0.1 / ::1"));
    bindRulesField(target_, form_, BlocklistsFormState::newRewriteIP);
    add_ = new ZembPrimaryButton(QString(), card.card);
    add_->setObjectName(QStringLiteral("addRewriteButton"));
    // Return in either field submits the pair, just as the button does.
    for (QLineEdit* field : {pattern_, target_})
        connect(field, &QLineEdit::returnPressed, this, &LocalDNSRewritesCard::submitRewrite);
    connect(add_, &QAbstractButton::clicked, this, &LocalDNSRewritesCard::submitRewrite);
    input->addWidget(pattern_, 1);
    input->addWidget(arrow);
    input->addWidget(target_);
    input->addWidget(add_);
    card.column->addLayout(input);

    empty_ = makeZembDNSPlainLabel(card.card, ZembTextStyle::caption, ZembGlassTokens::textMuted());
    empty_->setObjectName(QStringLiteral("rewritesEmptyLabel"));
    card.column->addWidget(empty_);
    model_ = new RulesRowModel(this);
    delegate_ = new RewriteRowDelegate(accent, rewritePurple, this);
    list_ = new RulesRowListView(model_, RewriteRowDelegate::rowHeight, RewriteRowDelegate::rowGap, card.card);
    list_->setObjectName(QStringLiteral("rewriteList"));
    // The rows run as the add row above them, mirrored right to left; each pattern and address
    // keeps its own order as an isolated run.
    list_->unsetLayoutDirection();
    list_->setItemDelegate(delegate_);
    card.column->addWidget(list_);
    // Rows act on the rule's id: a rule removed meanwhile (by zembdns-cli) is not found.
    auto ruleAt = [this](int row) -> std::optional<DNSRewriteRule> {
        // The row number comes from a click on what was drawn, so it is checked against the
        // model's present rows. A missing view model gives no rule, which spares the two slots
        // below a check of their own.
        if (!viewModel_ || row < 0 || row >= static_cast<int>(model_->rows().size()))
            return std::nullopt;
        // Looking up by id and not by position keeps the click on the right rule: if another rule
        // was put in above it meanwhile, its index in the config has moved but its id has not.
        const std::string id = model_->rows()[static_cast<std::size_t>(row)].key.toStdString();
        for (const DNSRewriteRule& rule : viewModel_->config().localRewrites) {
            // The rule is returned as a copy, since the toggle or removal that follows changes the
            // list this loop walks.
            if (rule.id == id)
                return rule;
        }
        return std::nullopt;
    };
    // ruleAt is a local of the constructor, so the slots capture it by value; a reference would
    // dangle once the constructor returns.
    connect(delegate_, &RewriteRowDelegate::toggleClicked, this, [this, ruleAt](int row) {
        if (auto rule = ruleAt(row))
            viewModel_->rules().toggleLocalRewrite(*rule);
    });
    connect(delegate_, &RewriteRowDelegate::removeClicked, this, [this, ruleAt](int row) {
        if (auto rule = ruleAt(row))
            viewModel_->rules().removeLocalRewrite(*rule);
    });

    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &LocalDNSRewritesCard::showRules);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &LocalDNSRewritesCard::redrawTexts);
    // Run last, when all widgets exist, to fill the card before any signal has come.
    redrawTexts();
    showRules();
}

void LocalDNSRewritesCard::submitRewrite() {
    if (!viewModel_)
        return;
    // Both values are copied out before the add, so the check after it judges the same strings
    // that were submitted.
    const std::string pattern = form_.value(BlocklistsFormState::newRewritePattern).toStdString();
    const std::string target = form_.value(BlocklistsFormState::newRewriteIP).toStdString();
    viewModel_->rules().addLocalRewrite(pattern, target, "");
    // The engine's own checks, as the add made them: only an accepted rule empties the pattern.
    if (DNSRewriteEngine::isValidPattern(pattern) && DNSRewriteEngine::addressFamily(target))
        form_.setValue(BlocklistsFormState::newRewritePattern, QString());
}

void LocalDNSRewritesCard::copyResolverScript() {
    if (!viewModel_)
        return;
    // The script is made for the name "test" with the proxy port of the moment, so a copy taken
    // earlier does not follow a later change of port. Nothing is run here; the text only goes to
    // the clipboard.
    viewModel_->copyToClipboard(NetworkProfileService::generateSplitResolverScript("test", viewModel_->config().proxyPort));
    viewModel_->showToast(viewModel_->t("Copied /etc/resolver/test macOS split-DNS command",
                                        "/etc/resolver/test macOS bölünmüş DNS komutu kopyalandı"),
                          false);
}

void LocalDNSRewritesCard::showRules() {
    if (!viewModel_)
        return;
    const auto& rules = viewModel_->config().localRewrites;
    std::vector<RulesRow> rows;
    // Disabled rules are listed too, with their state in the row's last value, so that they can be
    // switched on again.
    rows.reserve(rules.size());
    for (const DNSRewriteRule& rule : rules)
        rows.push_back({QString::fromStdString(rule.id), QString::fromStdString(rule.domainPattern),
                        QString::fromStdString(rule.targetIP), rule.isEnabled});
    // The new rows replace the old ones as a whole, so row numbers from before this call may mean
    // other rules; ruleAt checks for that through the key.
    model_->setRows(std::move(rows));
    // The empty label and the list take turns: one of them is visible at a time.
    empty_->setVisible(rules.empty());
    list_->setVisible(!rules.empty());
}

// Sets only texts that depend on the language. Patterns and addresses in the rows are stored
// values, so the model is left alone here.
void LocalDNSRewritesCard::redrawTexts() {
    if (!viewModel_)
        return;
    using ZembDNSStudioText::text;
    const ZembLanguage language = viewModel_->language();
    title_->setText(text(language, "Local DNS Rewrites (Hosts & Wildcard Overrides)",
                         "Yerel DNS Yönlendirmeleri (Hosts & Joker Kuralları)"));
    // The path, the wildcard and the time are values: a right-to-left text keeps their order,
    // and the time takes the language's decimal mark.
    const std::string path = "/etc/resolver";
    // The path sits in a slot because its place differs by language: "Copy /etc/resolver" in
    // English, "/etc/resolver Kopyala" in Turkish.
    copy_->setText(text(language, zembTemplate("Copy {0}", {path}), zembTemplate("{0} Kopyala", {path})));
    // Used in both the description and the pattern field's placeholder, so the two show the same
    // example.
    const std::string wildcard = "*.dev.local";
    // One decimal place: 0.2 reads "<0.2ms" in the English description.
    const std::string time = ZembNumberText::decimal(language, 0.2, 1);
    setZembDNSLabelText(
        description_,
        text(language,
             zembTemplate("Answer exact hosts (api.myproject.test) or wildcards ({0}) directly from ZembDNS in <{1}ms — "
                          "ideal for local web development, LAN servers, and ZembServe.",
                          {wildcard, time}),
             zembTemplate("Tam alan adlarını (api.projem.test) veya joker alt alanları ({0}) <{1}ms içinde doğrudan "
                          "özel IPv4/IPv6 adresine yönlendirin — yerel geliştirme, LAN sunucuları ve ZembServe için "
                          "idealdir.",
                          {wildcard, time})));
    pattern_->setPlaceholderText(text(language, zembTemplate("{0} or api.myproject.test", {wildcard}),
                                      zembTemplate("{0} veya api.projem.test", {wildcard})));
    add_->setText(text(language, "Add Rewrite", "Yönlendirme Ekle"));
    setZembDNSLabelText(empty_,
                        text(language, "No local DNS rewrites configured yet.", "Henüz yerel DNS yönlendirmesi eklenmedi."));
}
