/*
 * Shows where the model catalog stands, starts a refresh of it and lets the endpoint and model of
 * the AI setting be typed by hand. The constructor makes only the disclosure; the widgets inside
 * come from the builder handed to it, and a guarded pointer to that body tells the refill step
 * whether there is anything to fill. Rendering and building a body both end in the same refill, so
 * a body opened late shows current values. Edits go the other way: a keystroke hands the card a
 * copy of its setting with one field replaced.
 */
#include "ZembKit/ui/AISettings/ZembAICardAdvancedSection.hpp"

#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"
#include "ZembKit/ui/Credits/ZembLanguageAwareUIState.hpp"
#include "ZembKit/ui/Shell/ZembVersionLogRows.hpp"
#include "ZembKit/ui/ZembFittedLabels.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassDivider.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/ZembSymbolText.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr const char* updateSymbol = "arrow.triangle.2.circlepath";
// Shared by both manual rows, so their two fields start at the same x. placeSpinner has a local
// variable of the same name that hides this one.
constexpr int labelWidth = 72;

QLineEdit* manualField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    zembGlassInputField(field, 8, 9, 6);
    // The machine value's own face wins over the glass field's.
    field->setFont(zembMonospacedFont(12));
    return field;
}

// A value set from elsewhere reads from its start, as a field not being edited shows it.
void showValue(QLineEdit& field, const QString& value) {
    // setText would clear the selection and undo history and move the cursor, even for an equal
    // text. Returning here leaves a field alone when the setting already holds what was typed.
    if (field.text() == value)
        return;
    // setText does not emit textEdited, so putting a value in here never runs the handlers that
    // write to the setting.
    field.setText(value);
    // setText leaves the cursor at the end, which would show the tail of a long URL. A focused
    // field keeps the cursor there, ready for more typing.
    if (!field.hasFocus())
        field.setCursorPosition(0);
}

}  // namespace

ZembAICardAdvancedSection::ZembAICardAdvancedSection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {
    setObjectName(QStringLiteral("advancedSection"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // The open or closed state is read and written through this getter and setter of the card's UI
    // state; the section keeps no flag of its own.
    disclosure_ = new ZembAIDisclosureCard(card.uiState(), &ZembAIUnifiedSettingsUIState::showAdvancedSettings,
                                           &ZembAIUnifiedSettingsUIState::setShowAdvancedSettings,
                                           [this] { return makeBody(); }, this);
    frame->addWidget(disclosure_);
}

// With version "v3", 42 rows and 2 local models the first call gives "v3 · 42 models"; the second
// takes that whole text as its {0} and gives "v3 · 42 models · 2 local installed". One row gives
// "v3 · 1 model".
QString ZembAICardAdvancedSection::statusLine(const std::string& catalogVersion, std::size_t rows,
                                              std::size_t localModels, ZembLanguage language) {
    // Each count chooses its own form: the models' line first, then the local count's
    // around it.
    const std::string models = zembPlural(static_cast<double>(rows), "{0} · {1} model", "{0} · {1} models",
                                          "{0} · {1} model",
                                          {catalogVersion, ZembNumberText::integer(language, static_cast<long long>(rows))},
                                          language);
    return QString::fromStdString(zembPlural(
        static_cast<double>(localModels), "{0} · {1} local installed", "{0} · {1} local installed",
        "{0} · {1} yerel yüklü", {models, ZembNumberText::integer(language, static_cast<long long>(localModels))},
        language));
}

// The default serves only as a hint in an empty field. It is not copied into the setting, which
// stays empty until something is typed.
QString ZembAICardAdvancedSection::endpointPlaceholder(ZembAIProvider provider) {
    return QString::fromStdString(provider.defaultEndpoint());
}

QString ZembAICardAdvancedSection::modelPlaceholder(ZembAIProvider provider) {
    return QString::fromStdString(provider.defaultModel());
}

// Makes the widgets without their texts and leaves those to showBody. The body has no parent yet;
// it is returned for the disclosure to place.
QWidget* ZembAICardAdvancedSection::makeBody() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("advancedBody"));
    // Must be set before the showBody call below, which returns at once while it is null. The
    // QPointer also becomes null when the body is deleted, and the plain pointers to the body's
    // children may be used only while it is set.
    body_ = body;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    // The catalog's version is the server's text: a long one wraps, anywhere if it must.
    status_ = zembCreditsWrappingLabel(body, QStringLiteral("catalogStatus"), ZembTextStyle::systemFont(11, QFont::Normal),
                                       ZembGlassTokens::textSecondary());
    statusRow->addWidget(status_, 1);
    update_ = new ZembGlassButton(QString(), false, body);
    update_->setObjectName(QStringLiteral("updateModelList"));
    // A child of the button but in no layout, so placeSpinner has to position it by hand.
    spinner_ = new ZembSpinner(ZembGlassTokens::textPrimary(), miniSpinnerSide, update_);
    spinner_->setObjectName(QStringLiteral("updateSpinner"));
    spinner_->hide();
    update_->installEventFilter(this);
    // The click changes nothing in the row itself: the disabled button and the spinner follow from
    // isSyncing when showBody next runs.
    connect(update_, &QAbstractButton::clicked, this, [this] { card().catalogStore().refresh(true, true); });
    statusRow->addWidget(update_, 0, Qt::AlignVCenter);
    stack->addLayout(statusRow);
    stack->addWidget(zembGlassDivider(body));

    auto* manual = new QVBoxLayout;
    manual->setSpacing(8);
    heading_ = zembCreditsPlainLabel(body, QStringLiteral("manualHeading"), ZembTextStyle::systemFont(11, QFont::DemiBold),
                                     ZembGlassTokens::textSecondary());
    manual->addWidget(heading_);
    // Takes the member pointers by reference, so one routine both builds a row and stores its
    // label and field.
    const auto fieldRow = [&](QLabel*& label, QLineEdit*& field, const char* labelName, const char* fieldName) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        label = zembCreditsPlainLabel(body, QString::fromLatin1(labelName), ZembTextStyle::systemFont(11.5, QFont::Medium),
                                      ZembGlassTokens::textSecondary());
        // A longer word than the column ("Model Kimliği") goes on to a second line, never cut.
        label->setFixedWidth(labelWidth);
        label->setWordWrap(true);
        row->addWidget(label);
        field = manualField(body, fieldName);
        row->addWidget(field, 1);
        manual->addLayout(row);
    };
    fieldRow(endpointLabel_, endpoint_, "endpointLabel", "endpointField");
    fieldRow(modelLabel_, model_, "modelLabel", "modelField");
    // Every edit writes the whole setting with this one field exactly as typed.
    connect(endpoint_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The copy is taken at the moment of the edit, not when the body was built, so a provider
        // or model changed in between is kept.
        ZembAIConfig config = card().config();
        config.endpointURL = text.toStdString();
        card().setConfig(std::move(config));
    });
    connect(model_, &QLineEdit::textEdited, this, [this](const QString& text) {
        ZembAIConfig config = card().config();
        config.model = text.toStdString();
        card().setConfig(std::move(config));
    });
    stack->addLayout(manual);

    showBody();
    return body;
}

void ZembAICardAdvancedSection::render(const std::vector<ZembUnifiedModelRowItem>& rows, ZembLanguage) {
    // Stored before showBody, which reads it for the status line.
    rowCount_ = rows.size();
    disclosure_->setTitle(card().t("Advanced settings (Catalog sync & manual endpoint)",
                                   "Gelişmiş ayarlar (Katalog güncelleme ve özel uç nokta)"));
    showBody();
}

void ZembAICardAdvancedSection::showBody() {
    if (!body_)
        return;
    ZembAIUnifiedSettingsCard& card = this->card();
    const ZembAIModelCatalogStore& catalog = card.catalogStore();
    status_->setText(statusLine(catalog.document().get().catalogVersion, rowCount_,
                                catalog.discoveredLocalModels().get().size(), card.language()));

    const bool syncing = catalog.isSyncing().get();
    update_->setText(card.t("Update Model List", "Model Listesini Güncelle"));
    const char* symbol = syncing ? ZembSpinner::standInSymbol : updateSymbol;
    if (update_->symbol() != symbol)
        update_->setSymbol(symbol);
    update_->setEnabled(!syncing);
    spinner_->setVisible(syncing);
    // Comes after the new text and symbol, because the position depends on the label's width. A
    // changed text need not resize the button, so the event filter alone would not catch it.
    placeSpinner();

    heading_->setText(card.t("Manual Endpoint & Model Override", "Manuel Uç Nokta & Model Ayarı"));
    endpointLabel_->setText(card.t("Endpoint", "Uç Nokta"));
    modelLabel_->setText(card.t("Model ID", "Model Kimliği"));
    const ZembAIConfig& config = card.config();
    endpoint_->setPlaceholderText(endpointPlaceholder(config.provider));
    model_->setPlaceholderText(modelPlaceholder(config.provider));
    // Only a change from elsewhere is put back: the field being typed in already shows it.
    showValue(*endpoint_, QString::fromStdString(config.endpointURL));
    showValue(*model_, QString::fromStdString(config.model));
}

void ZembAICardAdvancedSection::placeSpinner() {
    // Over the room the label keeps for its symbol, at the start of the centred label.
    const qreal labelWidth =
        ZembSymbolText::width(update_->font(), ZembSpinner::standInSymbol, update_->text());
    const QSize side = spinner_->sizeHint();
    // Half the free width is where the centred label starts: a button 200 wide with a label of 140
    // puts the spinner at x 30.
    spinner_->move(static_cast<int>(std::round((update_->width() - labelWidth) / 2)),
                   (update_->height() - side.height()) / 2);
}

// Follows the layout as it resizes the button. Qt has stored the new size before it sends the
// event, so placeSpinner already reads the right width. The event is passed on, not consumed.
bool ZembAICardAdvancedSection::eventFilter(QObject* watched, QEvent* event) {
    if (update_ && watched == update_ && event->type() == QEvent::Resize)
        placeSpinner();
    return ZembAICardSection::eventFilter(watched, event);
}
