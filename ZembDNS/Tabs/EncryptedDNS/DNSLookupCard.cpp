/*
 * Shows a lookup form and, below it, the latest answer, both drawn from the state kept by the view
 * model's resolver tools. Data runs in a circle: the controls' handlers write to the tools, and
 * the tools' change signal leads to redraw, which puts the stored values back into the controls.
 * redraw calls rebuildResult only on its first run or when the result or the language differs from
 * the copies last drawn. The view model is held by a guarded pointer, so the handlers and redraw
 * do nothing once it is gone; rebuildResult relies on redraw having checked that.
 */
#include "ZembDNS/Tabs/EncryptedDNS/DNSLookupCard.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSCardParts.hpp"
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSWidgets.hpp"
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSBusyControl.hpp"
#include "ZembDNS/Widgets/ZembDNSCheckBox.hpp"
#include "ZembDNS/Widgets/ZembDNSField.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembDNS/Widgets/ZembDNSValueLabel.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"

using namespace EncryptedDNSCardParts;

namespace {

// The view model's first name, shown as the field's placeholder.
const QString placeholderDomain = QStringLiteral("example.com");

}  // namespace

DNSLookupCard::DNSLookupCard(VEZIzarevViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), accent_(accent) {
    setObjectName(QStringLiteral("DNSLookupCard"));
    ZembDNSTabCard card = makeZembDNSTabCard(this, "magnifyingglass.circle.fill", 16, 12);
    title_ = card.title;
    QWidget* content = card.card->content();

    auto* inputs = new QHBoxLayout;
    inputs->setSpacing(10);
    domainField_ = makeZembDNSField(content, "lookupDomainField", placeholderDomain);
    domainField_->setText(QString::fromStdString(viewModel.resolverTools().lookupDomain()));
    // textEdited reports the user's typing but not setText, so filling the field from code does
    // not store the text a second time.
    connect(domainField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (viewModel_)
            viewModel_->resolverTools().setLookupDomain(text.toStdString());
    });
    connect(domainField_, &QLineEdit::returnPressed, this, [this] {
        if (viewModel_)
            viewModel_->resolverTools().runDNSLookup();
    });
    inputs->addWidget(domainField_, 1);
    typePicker_ = new QComboBox(content);
    typePicker_->setObjectName(QStringLiteral("lookupTypePicker"));
    typePicker_->setFixedWidth(96);
    // Items are added in the order of lookupSelectableCases, so an item's index is also its index
    // in that array. The handler below and redraw both depend on this.
    for (DNSRecordType type : DNSRecordType::lookupSelectableCases)
        typePicker_->addItem(QString::fromUtf8(DNSRecordType(type).name()));
    // activated is emitted for a user's choice and not for setCurrentIndex, so redraw can move the
    // picker without writing the type back.
    connect(typePicker_, &QComboBox::activated, this, [this](int index) {
        // A negative index must stop here: cast to std::size_t it would become a huge number and
        // read far outside the array.
        if (viewModel_ && index >= 0)
            viewModel_->resolverTools().setLookupRecordType(
                DNSRecordType::lookupSelectableCases[static_cast<std::size_t>(index)]);
    });
    inputs->addWidget(typePicker_);
    bypassToggle_ = new ZembDNSCheckBox(content);
    bypassToggle_->setObjectName(QStringLiteral("bypassCacheToggle"));
    bypassToggle_->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
    // clicked, unlike toggled, is not emitted by setChecked, so redraw's own update does not come
    // back as a user's change.
    connect(bypassToggle_, &QCheckBox::clicked, this, [this](bool checked) {
        if (viewModel_)
            viewModel_->resolverTools().setLookupBypassCache(checked);
    });
    inputs->addWidget(bypassToggle_);
    spinner_ = new ZembSpinner(QColor(Qt::white), 14, content);
    spinner_->setObjectName(QStringLiteral("lookupSpinner"));
    inputs->addWidget(spinner_);
    // Created without a caption; redraw sets it in the current language, as it does for the title
    // and the check box.
    resolveButton_ = new ZembPrimaryButton(QString(), content);
    resolveButton_->setObjectName(QStringLiteral("resolveButton"));
    connect(resolveButton_, &QAbstractButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->resolverTools().runDNSLookup();
    });
    inputs->addWidget(resolveButton_);
    card.column->addLayout(inputs);

    // The result has a parent widget and layout of its own, so it can be hidden or emptied without
    // touching the inputs above.
    resultBlock_ = new QWidget(content);
    resultBlock_->setObjectName(QStringLiteral("lookupResult"));
    resultLayout_ = new QVBoxLayout(resultBlock_);
    resultLayout_->setContentsMargins(0, 4, 0, 0);
    resultLayout_->setSpacing(8);
    card.column->addWidget(resultBlock_);

    connect(&viewModel.resolverTools(), &VEZIzarevResolverTools::resolverToolsChanged, this,
            &DNSLookupCard::redraw);
    connect(&viewModel, &VEZIzarevViewModel::languageChanged, this, &DNSLookupCard::redraw);
    // The first redraw fills in the captions and the stored record type, and shows a result the
    // tools already hold without waiting for a signal.
    redraw();
}

// Copies the tools' state into the controls and decides whether the result has to be built again.
// It runs for every change the tools report, so the costly part, replacing the result's widgets,
// sits behind a comparison at the end.
void DNSLookupCard::redraw() {
    if (!viewModel_)
        return;
    const VEZIzarevViewModel& vm = *viewModel_;
    const ZembLanguage language = vm.language();
    const bool busy = vm.resolverTools().isLookingUp();
    title_->setText(text(language, "Live DNS Lookup Inspector (dig · A / AAAA / HTTPS / CAA / MX / TXT)",
                         "Canlı DNS Sorgu İnceleyici (dig · A / AAAA / HTTPS / CAA / MX / TXT)"));
    setZembDNSFieldText(domainField_, QString::fromStdString(vm.resolverTools().lookupDomain()));
    const auto& types = DNSRecordType::lookupSelectableCases;
    const int typeIndex = static_cast<int>(
        std::find(types.begin(), types.end(), vm.resolverTools().lookupRecordType()) - types.begin());
    // A stored type that is not in the list makes std::find return end, so the index equals the
    // number of entries, which is one past the last item. The picker then keeps its current
    // choice.
    if (typeIndex < typePicker_->count() && typePicker_->currentIndex() != typeIndex)
        typePicker_->setCurrentIndex(typeIndex);
    bypassToggle_->setChecked(vm.resolverTools().lookupBypassCache());
    bypassToggle_->setText(text(language, "Bypass Cache", "Önbelleksiz"));
    spinner_->setVisible(busy);
    setZembDNSEnabledKeepingFocus(resolveButton_, !busy);
    resolveButton_->setText(text(language, "Resolve", "Çözümle"));
    resultBlock_->setVisible(vm.resolverTools().lastLookupResult().has_value());
    // built_ forces the first build, since the initial shownResult_ and shownLanguage_ may already
    // equal the real values. After that, a signal that changes neither leaves the existing rows
    // and chips alone. A language change counts because numbers and texts are formatted while
    // building.
    if (!built_ || vm.resolverTools().lastLookupResult() != shownResult_ || language != shownLanguage_)
        rebuildResult();
}

// Records what is about to be shown, removes the old widgets, then builds the chips and one of
// three endings: the error, the no-records text or the answer rows. The copies are taken first, so
// the early returns below leave them up to date too.
void DNSLookupCard::rebuildResult() {
    const VEZIzarevViewModel& vm = *viewModel_;
    built_ = true;
    shownResult_ = vm.resolverTools().lastLookupResult();
    shownLanguage_ = vm.language();
    // Cleared before the chips themselves are deleted, so that chips() does not keep pointers to
    // dead widgets.
    chips_.clear();
    // takeAt hands over the item, and deleting an item does not delete its widget, so both go
    // separately. The summary row is a nested layout whose chips and label are children of
    // resultBlock_; they would stay on screen if only the layout were deleted. For a stretch or a
    // nested layout widget() is null, and deleting null does nothing.
    while (QLayoutItem* item = resultLayout_->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item->widget();
        delete item;
    }
    if (!shownResult_)
        return;
    // Refers to the card's own copy, so the whole build reads one result.
    const DNSLookupResult& result = *shownResult_;

    auto* summary = new QHBoxLayout;
    summary->setSpacing(12);
    // Adds a chip to the row and to chips_ together, which keeps chips() in the order shown.
    const auto addChip = [&](const char* caption, const QString& value, const QColor& colour) {
        auto* chip = new EncryptedDNSChip(QString::fromLatin1(caption), value, colour, resultBlock_);
        chips_.push_back(chip);
        summary->addWidget(chip);
    };
    // The text is the response code, but the colour follows errorMessage: a result with an error
    // is drawn in the danger colour whatever its code.
    addChip("STATUS", QString::fromUtf8(result.responseCode.label()),
            result.errorMessage ? ZembGlassTokens::danger() : ZembGlassTokens::success());
    addChip("RTT", milliseconds(shownLanguage_, result.latencyMs, 1), accent_);
    addChip("PROTO", QString::fromStdString(result.protocolLabel), ZembGlassTokens::textPrimary());
    const auto bytes = static_cast<long long>(result.rawByteCount);
    addChip("BYTES", QString::fromStdString(ZembNumberText::integer(shownLanguage_, bytes)) + QStringLiteral(" B"),
            ZembGlassTokens::textSecondary());
    // Present only for a cached answer, so the row has four chips or five.
    if (result.fromCache)
        addChip("SOURCE", QStringLiteral("TTL CACHE"), ZembGlassTokens::success());
    // The stretch takes the free width and pushes the upstream's name to the far end.
    summary->addStretch(1);
    QLabel* upstream = makeZembDNSPlainLabel(resultBlock_, ZembTextStyle::caption, ZembGlassTokens::textMuted());
    upstream->setObjectName(QStringLiteral("lookupUpstream"));
    upstream->setFont(zembDNSMonospacedFont(ZembTextStyle::caption));
    upstream->setText(QString::fromStdString(result.upstreamName));
    summary->addWidget(upstream);
    resultLayout_->addLayout(summary);

    // An error takes precedence over the answers: the chips above stay, but no rows are drawn even
    // if the result holds some.
    if (result.errorMessage) {
        QLabel* error = makeZembDNSPlainLabel(resultBlock_, ZembTextStyle::caption, ZembGlassTokens::danger());
        error->setObjectName(QStringLiteral("lookupError"));
        error->setWordWrap(true);
        error->setText(QString::fromStdString(*result.errorMessage));
        resultLayout_->addWidget(error);
        return;
    }
    // No error and no answers is a normal outcome. With type MX and the code label NOERROR, the
    // English text reads "No MX records returned (NOERROR)."
    if (result.answers.empty()) {
        QLabel* none = makeZembDNSPlainLabel(resultBlock_, ZembTextStyle::caption, ZembGlassTokens::textSecondary());
        none->setObjectName(QStringLiteral("lookupNoRecords"));
        none->setFont(zembDNSMonospacedFont(ZembTextStyle::caption));
        const std::string type(result.recordType.name());
        const std::string code(result.responseCode.label());
        none->setText(text(shownLanguage_, zembTemplate("No {0} records returned ({1}).", {type, code}),
                           zembTemplate("{0} kaydı dönmedi ({1}).", {type, code})));
        resultLayout_->addWidget(none);
        return;
    }
    // Every row's time to live in one column as wide as the widest ("86400 Sek."), at least 56.
    const QFontMetrics ttlMetrics(zembDNSMonospacedFont(11));
    QStringList ttls;
    int ttlWidth = 56;
    // The first pass formats and measures every text before a row is made, as the column's width
    // must be known for the first row. Texts 40 and 61 pixels wide give 42 and 63 with the 2
    // added, so the column becomes 63; with the first alone it would stay at 56.
    for (const DNSAnswerDisplay& answer : result.answers) {
        ttls << QString::fromStdString(ZembNumberText::seconds(shownLanguage_, answer.ttl));
        ttlWidth = std::max(ttlWidth, ttlMetrics.horizontalAdvance(ttls.back()) + 2);
    }
    // index walks through ttls in step with the answers; both follow the same order and have one
    // entry per answer.
    for (qsizetype index = 0; const DNSAnswerDisplay& answer : result.answers) {
        QWidget* row = surfaceBlock(resultBlock_, "lookupAnswerRow", 7);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 5, 10, 5);
        line->setSpacing(10);
        QLabel* name = label(row, 11.5, QFont::Normal, ZembGlassTokens::textSecondary(), true);
        name->setObjectName(QStringLiteral("answerName"));
        name->setFixedWidth(170);
        // The name is cut to the same 170 pixels as its column, so a change to one number needs
        // the other two here as well. The tooltip keeps the full name.
        name->setText(name->fontMetrics().elidedText(QString::fromStdString(answer.name), Qt::ElideRight, 170));
        name->setToolTip(zembDNSPlainToolTip(QString::fromStdString(answer.name)));
        QLabel* ttl = label(row, 11, QFont::Normal, ZembGlassTokens::textMuted(), true);
        ttl->setObjectName(QStringLiteral("answerTTL"));
        ttl->setFixedWidth(ttlWidth);
        ttl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ttl->setText(ttls[index++]);
        QLabel* type = label(row, 11, QFont::Bold, accent_, true);
        type->setObjectName(QStringLiteral("answerType"));
        type->setFixedWidth(54);
        type->setAlignment(Qt::AlignCenter);
        // Taken from the answer and not from the type asked for, since the two can differ: a query
        // for A may also bring back a CNAME record.
        type->setText(QString::fromStdString(answer.typeName));
        // A long TXT answer (a DKIM key) wraps anywhere rather than widening the page.
        auto* value = new ZembDNSValueLabel(row);
        value->setFont(zembDNSMonospacedFont(12, QFont::Medium));
        value->setStyleSheet(QStringLiteral("color: %1;").arg(ZembGlassTokens::textPrimary().name(QColor::HexArgb)));
        value->setObjectName(QStringLiteral("answerValue"));
        value->setValue(QString::fromStdString(answer.value));
        line->addWidget(name);
        line->addWidget(ttl);
        line->addWidget(type);
        // The only column with a stretch factor, so it gets all the width the three fixed columns
        // leave.
        line->addWidget(value, 1);
        resultLayout_->addWidget(row);
    }
}
