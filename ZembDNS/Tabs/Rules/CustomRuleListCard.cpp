/*
 * Runs one card that edits either the custom blocklist or the custom allowlist, picked by kind_.
 * The config held by the view model is the only store: addLine and removeLine hand a change to
 * updateConfig, and showLines rebuilds the rows from the config when configChanged fires. The text
 * being typed belongs to the shared form state, which addLine reads and empties. Texts that depend
 * on the language are set apart from the rows, in redrawTexts. The view model is held by a
 * QPointer, and each slot returns early once it is gone.
 */
#include "ZembDNS/Tabs/Rules/CustomRuleListCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Tabs/Rules/CustomRuleRowDelegate.hpp"
#include "ZembDNS/Tabs/Rules/RulesRowList.hpp"
#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

// formField_ gives each kind its own draft in the form, so text typed for the blocklist never
// shows up in the allowlist card. form_ is a plain reference and, unlike the view model, has no
// null check: the form state must outlive the card.
CustomRuleListCard::CustomRuleListCard(Kind kind, VEZIzarevViewModel& viewModel, BlocklistsFormState& form,
                                       QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      formField_(kind == Kind::blocklist ? BlocklistsFormState::newBlockRuleInput
                                         : BlocklistsFormState::newAllowRuleInput),
      viewModel_(&viewModel),
      form_(form) {
    const bool block = kind == Kind::blocklist;
    setObjectName(block ? QStringLiteral("customBlocklistCard") : QStringLiteral("customAllowlistCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, block ? "nosign" : "checkmark.shield.fill", 14, 10);
    title_ = card.title;
    title_->setFont(ZembTextStyle::font(ZembTextStyle::subheadline, QFont::Bold));
    title_->setColour(block ? ZembGlassTokens::danger() : ZembGlassTokens::success());
    count_ = makeZembDNSPlainLabel(card.card, ZembTextStyle::caption, ZembGlassTokens::textMuted());
    count_->setObjectName(QStringLiteral("lineCount"));
    count_->setFont(zembDNSMonospacedFont(ZembTextStyle::caption));
    card.header->addWidget(count_);

    auto* input = new QHBoxLayout;
    input->setSpacing(6);
    field_ = makeZembDNSField(card.card, block ? "blockRuleField" : "allowRuleField");
    // One fixed text in every language.
    field_->setPlaceholderText(block ? QStringLiteral("||tracker.example^ or ads.example")
                                     : QStringLiteral("trusted.example or =login.example"));
    // addLine takes its text from form_ and not from field_, so it depends on this binding to
    // carry the typing over.
    bindRulesField(field_, form_, formField_);
    // Return and the add button share one slot, so both go through the same trimming, grammar
    // check and duplicate check.
    connect(field_, &QLineEdit::returnPressed, this, &CustomRuleListCard::addLine);
    add_ = new ZembGlassButton(QString(), false, card.card);
    add_->setObjectName(block ? QStringLiteral("addBlockRuleButton") : QStringLiteral("addAllowRuleButton"));
    connect(add_, &QAbstractButton::clicked, this, &CustomRuleListCard::addLine);
    input->addWidget(field_, 1);
    input->addWidget(add_);
    card.column->addLayout(input);

    hint_ = makeZembDNSPlainLabel(card.card, ZembTextStyle::caption, ZembGlassTokens::textMuted());
    hint_->setObjectName(QStringLiteral("emptyListHint"));
    hint_->setWordWrap(true);
    card.column->addWidget(hint_);
    model_ = new RulesRowModel(this);
    delegate_ = new CustomRuleRowDelegate(this);
    list_ = new RulesRowListView(model_, CustomRuleRowDelegate::rowHeight, CustomRuleRowDelegate::rowGap, card.card);
    list_->setObjectName(block ? QStringLiteral("blockRuleList") : QStringLiteral("allowRuleList"));
    list_->setItemDelegate(delegate_);
    list_->setMostShownRows(mostShownRows);
    card.column->addWidget(list_);
    // The delegate reports a bare row number; removeLine turns it into a line with the help of the
    // model.
    connect(delegate_, &CustomRuleRowDelegate::removeClicked, this, &CustomRuleListCard::removeLine);

    connect(&viewModel, &VEZIzarevViewModel::configChanged, this, &CustomRuleListCard::showLines);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &CustomRuleListCard::redrawTexts);
    // These two come last because they write to the labels, button, model and list made above.
    // They also fill the card at once, without waiting for a first signal.
    redrawTexts();
    showLines();
}

// Gives a reference into the view model's config and does not check viewModel_, so a caller has to
// do that first, as showLines and redrawTexts do.
const std::vector<std::string>& CustomRuleListCard::lines() const {
    const ZembDNSConfig& config = viewModel_->config();
    return kind_ == Kind::blocklist ? config.customBlocklist : config.customAllowlist;
}

// Static, so that the functions passed to updateConfig can choose the list from the kind alone,
// without holding a pointer to the card.
std::vector<std::string>& CustomRuleListCard::lines(ZembDNSConfig& config, Kind kind) {
    return kind == Kind::blocklist ? config.customBlocklist : config.customAllowlist;
}

void CustomRuleListCard::addLine() {
    if (!viewModel_)
        return;
    // The trimmed text is what gets checked, compared and stored: " ads.example " and
    // "ads.example" end up as the same line.
    const std::string line = ZembUnicode::trimmingWhitespaceAndNewlines(form_.value(formField_).toStdString());
    if (line.empty())
        return;  // the blanks stay in the field
    // A line no rule can be read from is refused and stays in the field to be mended.
    if (!viewModel_->rules().acceptsCustomLine(line, kind_ == Kind::allowlist))
        return;
    // Saved even when the line is listed already; the field empties either way.
    // Owns what it uses: the view model may apply it again after this card is gone.
    viewModel_->updateConfig([kind = kind_, line](ZembDNSConfig& config) {
        // The change is made on the config passed in, not on the one lines() reads, so it stays
        // right if it is applied later to a newer config.
        std::vector<std::string>& list = lines(config, kind);
        // Lines are compared as whole text, not by what they match: "ads.example" and
        // "=ads.example" are two entries. A listed line keeps its place and is not moved to the
        // top.
        if (std::find(list.begin(), list.end(), line) == list.end())
            list.insert(list.begin(), line);
    });
    // Reached only for an accepted line; the early returns above leave the draft as it was.
    form_.setValue(formField_, QString());
}

// A row number can be out of date by the time it arrives, so it is checked against the rows the
// model holds now, with negative values refused before the cast to size_t.
void CustomRuleListCard::removeLine(int row) {
    if (!viewModel_ || row < 0 || row >= static_cast<int>(model_->rows().size()))
        return;
    // The text is taken from the shown row and not from the config by index, so the line removed
    // is the one the user saw. It is copied because the config change may lead to new rows in the
    // model.
    const std::string line = model_->rows()[static_cast<std::size_t>(row)].primary.toStdString();
    // Removing by value does nothing if the line has already gone from the config.
    viewModel_->updateConfig(
        [kind = kind_, line](ZembDNSConfig& config) { std::erase(lines(config, kind), line); });
}

void CustomRuleListCard::showLines() {
    if (!viewModel_)
        return;
    const auto& stored = lines();
    setZembDNSLabelText(count_, QString::fromStdString(ZembNumberText::integer(
                                    viewModel_->language(), static_cast<long long>(stored.size()))));
    // A line written twice elsewhere shows once per copy; its mark removes every copy.
    std::vector<RulesRow> rows;
    // All rows are built anew on each change, so the model keeps the order of the config, newest
    // added line first.
    rows.reserve(stored.size());
    for (const std::string& line : stored) {
        const QString text = QString::fromStdString(line);
        // Key and primary text are both the stored line, since a custom line has no id. The
        // secondary text stays empty and the row counts as enabled.
        rows.push_back({text, text, QString(), true});
    }
    model_->setRows(std::move(rows));
    // Exactly one of hint and list is visible, depending on whether the config has lines.
    hint_->setVisible(stored.empty());
    list_->setVisible(!stored.empty());
}

void CustomRuleListCard::redrawTexts() {
    if (!viewModel_)
        return;
    using ZembDNSStudioText::text;
    const ZembLanguage language = viewModel_->language();
    // The count is written here as well as in showLines because its number format depends on the
    // language. The rows need no redraw: they hold stored text that is never translated.
    setZembDNSLabelText(count_, QString::fromStdString(ZembNumberText::integer(
                                    language, static_cast<long long>(lines().size()))));
    add_->setText(text(language, "Add", "Ekle"));
    if (kind_ == Kind::blocklist) {
        title_->setText(text(language, "Custom Blocklist", "Özel Engelleme Listesi"));
        setZembDNSLabelText(hint_, text(language,
                                        "Supports ads.example, =exact.example, *.tracker.example, "
                                        "||metrics.example^, or hosts lines.",
                                        "ads.example, =tam.example, *.izleyici.example, ||metrics.example^ veya hosts "
                                        "satırlarını destekler."));
    } else {
        title_->setText(text(language, "Custom Allowlist (Overrides All)", "Özel İzin Listesi (Tümünü Ezer)"));
        setZembDNSLabelText(hint_, text(language,
                                        "Domains added here are NEVER blocked even if matched by built-in or remote "
                                        "lists.",
                                        "Buraya eklenen alan adları yerleşik veya uzak listelerde olsa bile ASLA "
                                        "engellenmez."));
    }
}
