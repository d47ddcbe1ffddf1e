/*
 * Paints the provider tiles, then builds and runs the section that switches between the credits
 * gateway, an own API key and local Ollama. makeBody creates the widgets when the disclosure calls
 * for them, and showBody fills them from the card's config and UI state. Control runs the other
 * way for actions: a tile, Save or Clear first changes the card and its state, then calls showBody
 * so that the widgets catch up. The typed key and the feedback text are kept in the UI state,
 * whereas feedbackFailed_ here picks the feedback's colour. Without a body showBody returns at
 * once, so render may come at any time.
 */
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassDivider.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// Measuring and painting share these values: heightForWidth adds up the same padding and gaps that
// paintEvent steps through, so changing one in a single place would clip the text or leave a gap.
constexpr qreal tilePadding = 10;
constexpr qreal tileRadius = 10;
constexpr qreal tileSpacing = 4;
constexpr qreal tileSymbolPoints = 12;

// The portal's host name: the credits tile's subtitle in every language.
const QString portalHost = QStringLiteral("portal.zembrakor.example");

// Both fonts serve wrapping, height and painting alike. Lines measured in one font and drawn in
// another would no longer fit the tile.
QFont titleFont() { return ZembTextStyle::systemFont(12, QFont::DemiBold); }
QFont subtitleFont() { return ZembTextStyle::systemFont(10.5, QFont::Normal); }
// A symbol at a size in points is as tall as that font's line.
qreal symbolSide() { return std::round(QFontMetricsF(ZembTextStyle::systemFont(tileSymbolPoints, QFont::DemiBold)).height()); }

// The text in lines of at most `width`, broken between words or, for a word too long,
// anywhere: a tile narrower than its text shows it all.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width) {
    // An empty text still counts as one blank line, so a tile without a subtitle is as tall as one
    // with a short subtitle.
    if (text.isEmpty())
        return {QString()};
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A tile no wider than its padding gives a width of zero or less here; at least 1 is used,
        // and the text then breaks between characters.
        line.setLineWidth(std::max<qreal>(1, width));
        // A line broken at a space keeps that space at its end; trimming drops it from the text
        // that is drawn.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The layout has no parent yet, so each caller must pass it to addLayout or setLayout, which takes
// ownership.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Picks the browser category that suits a newly chosen provider. Ollama leads to the installed
// models if some were discovered and to the local ones otherwise, so the list does not open on an
// empty "installed" filter. A provider that leaves the switch without returning ends at zembrakor.
ZembAIModelFilterCategory categoryFor(ZembAIProvider provider, bool localModelsFound) {
    switch (provider) {
        case ZembAIProvider::ollamaLocal:
            return localModelsFound ? ZembAIModelFilterCategory::installed : ZembAIModelFilterCategory::local;
        case ZembAIProvider::openAI:
            return ZembAIModelFilterCategory::cloud;
        case ZembAIProvider::zembrakorCredits:
            break;
    }
    return ZembAIModelFilterCategory::zembrakor;
}

}  // namespace

// The title is kept as the button's own text, which makes it available through text(), while the
// subtitle needs a field. The object name is built from the provider's raw value, so it does not
// change with the language.
ZembAIProviderTile::ZembAIProviderTile(ZembAIProvider provider, std::string symbol, QWidget* parent)
    : QAbstractButton(parent), provider_(provider), symbol_(std::move(symbol)) {
    setObjectName(QStringLiteral("tile.") + QString::fromLatin1(provider.rawValue()));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    ZembButtonKeys::activateOnReturn(*this);
}

// showBody calls this on every refresh, so equal texts return early. New ones may wrap into
// another number of lines, hence updateGeometry to have the layout ask for the height again,
// besides the repaint.
void ZembAIProviderTile::setTexts(const QString& title, const QString& subtitle) {
    if (title == text() && subtitle == subtitle_)
        return;
    setText(title);
    subtitle_ = subtitle;
    updateGeometry();
    update();
}

// The selection changes only colours and the check mark, which sits on the symbol's line, so a
// repaint is enough and the layout is left alone. The accent is compared too, since it can change
// while the tile stays selected.
void ZembAIProviderTile::setSelected(bool selected, const QColor& accent) {
    if (selected == selected_ && accent == accent_)
        return;
    selected_ = selected;
    accent_ = accent;
    update();
}

QStringList ZembAIProviderTile::titleLines(int width) const {
    return wrappedLines(text(), titleFont(), width - 2 * tilePadding);
}

QStringList ZembAIProviderTile::subtitleLines(int width) const {
    return wrappedLines(subtitle_, subtitleFont(), width - 2 * tilePadding);
}

// Adds the symbol, the wrapped lines of both texts, two gaps and the padding above and below. With
// a symbol of 15, a title line of 15 and a subtitle line of 13 that is 15 + 15 + 13 + 8 + 20 = 71;
// a title wrapped into two lines makes it 86. Rounding up keeps the last line from being cut.
int ZembAIProviderTile::heightForWidth(int width) const {
    const qreal height = symbolSide() + titleLines(width).size() * QFontMetricsF(titleFont()).height() +
                         subtitleLines(width).size() * QFontMetricsF(subtitleFont()).height() + 2 * tileSpacing;
    return static_cast<int>(std::ceil(height + 2 * tilePadding));
}

// The width that shows the longer text unwrapped, rounded up so that a fraction of a pixel cannot
// force a break.
QSize ZembAIProviderTile::sizeHint() const {
    const qreal width = std::max(QFontMetricsF(titleFont()).horizontalAdvance(text()),
                                 QFontMetricsF(subtitleFont()).horizontalAdvance(subtitle_));
    const int whole = static_cast<int>(std::ceil(width + 2 * tilePadding));
    return QSize(whole, heightForWidth(whole));
}

// The narrowest tile still has room for the symbol at the left and the check at the right without
// overlap: with a symbol side of 15 it is 20 + 30 = 50 wide. Its height is the one needed for the
// texts wrapped at that width.
QSize ZembAIProviderTile::minimumSizeHint() const {
    const int least = static_cast<int>(2 * tilePadding + 2 * symbolSide());
    return QSize(least, heightForWidth(least));
}

// Clicks count only inside the rounded outline that is painted, so the empty corners of the
// widget's rectangle do not press the button.
bool ZembAIProviderTile::hitButton(const QPoint& position) const {
    return ZembGlassShape::roundedRect(QRectF(rect()), tileRadius).contains(QPointF(position));
}

void ZembAIProviderTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(ZembGlassTokens::disabledOpacity);
    const QRectF bounds(rect());
    ZembGlassShape::fillAndBorder(
        painter, bounds, tileRadius, selected_ ? ZembGlassTokens::surface3() : ZembGlassTokens::surface1(),
        selected_ ? ZembGlassTokens::withOpacity(accent_, 0.85) : ZembGlassTokens::borderSubtle());
    const QRectF inner = bounds.adjusted(tilePadding, tilePadding, -tilePadding, -tilePadding);
    const qreal side = symbolSide();
    ZembSymbols::draw(painter, symbol_, QRectF(inner.left(), inner.top(), side, side),
                      selected_ ? accent_ : ZembGlassTokens::textSecondary());
    if (selected_)
        ZembSymbols::draw(painter, "checkmark.circle.fill", QRectF(inner.right() - side, inner.top(), side, side), accent_);
    // The running top edge of the next line. The lambda below moves it on, so the title has to be
    // drawn before the subtitle.
    qreal top = inner.top() + side + tileSpacing;
    const auto lines = [&](const QFont& font, const QStringList& shown, const QColor& colour) {
        const qreal lineHeight = QFontMetricsF(font).height();
        painter.setFont(font);
        painter.setPen(colour);
        for (const QString& line : shown) {
            painter.drawText(QRectF(inner.left(), top, inner.width(), lineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            top += lineHeight;
        }
        // This gap separates the title from the subtitle. The one added after the subtitle has no
        // effect, as nothing is drawn below it, and heightForWidth does not count it.
        top += tileSpacing;
    };
    lines(titleFont(), titleLines(width()), ZembGlassTokens::textPrimary());
    lines(subtitleFont(), subtitleLines(width()), ZembGlassTokens::textSecondary());
    if (hasFocus()) {
        // Undoes the opacity set for a disabled tile, so the focus ring is drawn at full strength.
        painter.setOpacity(1);
        ZembFocusRing::draw(painter, bounds, tileRadius, ZembFocusRing::colour(*this));
    }
}

ZembAICardOwnKeySection::ZembAICardOwnKeySection(ZembAIUnifiedSettingsCard& card) : ZembAICardSection(card) {
    setObjectName(QStringLiteral("ownKeySection"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // The two member pointers let the disclosure read and write its expanded state in the card's
    // UI state, and the lambda supplies the body. The disclosure is a child of this section, so
    // the captured pointer outlives it.
    disclosure_ = new ZembAIDisclosureCard(card.uiState(), &ZembAIUnifiedSettingsUIState::showOwnKeySection,
                                           &ZembAIUnifiedSettingsUIState::setShowOwnKeySection,
                                           [this] { return makeBody(); }, this);
    frame->addWidget(disclosure_);
}

// Builds a fresh body without a parent and returns it to the disclosure. Each run overwrites the
// raw part pointers, which are valid only as long as this body lives; body_ is a QPointer that
// turns null with it and so guards them all. Texts start empty and are written by showBody at the
// end.
QWidget* ZembAICardOwnKeySection::makeBody() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("ownKeyBody"));
    body_ = body;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(11);

    auto* intro = row(6);
    intro_ = zembCreditsPlainLabel(body, QStringLiteral("intro"), ZembTextStyle::systemFont(11.5, QFont::Normal),
                                   ZembGlassTokens::textSecondary());
    intro_->setWordWrap(true);
    intro->addWidget(intro_, 1);
    // A pointer from an earlier body would dangle if the button is not made this time, and
    // showBody tests it before use.
    connect_ = nullptr;
    if (card().canConnectZembMind()) {
        connect_ = new ZembGlassButton(QString(), false, body);
        connect_->setObjectName(QStringLiteral("connectZembMind"));
        connect_->setFont(ZembTextStyle::systemFont(11.5, QFont::DemiBold));
        connect_->setSymbol("bolt.fill");
        connect(connect_, &QAbstractButton::clicked, this, [this] { card().connectZembMind(); });
        intro->addWidget(connect_, 0, Qt::AlignVCenter);
    }
    stack->addLayout(intro);

    auto* tiles = row(8);
    const std::pair<ZembAIProvider, const char*> choices[] = {{ZembAIProvider::zembrakorCredits, "sparkles"},
                                                             {ZembAIProvider::openAI, "key.fill"},
                                                             {ZembAIProvider::ollamaLocal, "desktopcomputer"}};
    // The order of choices fixes the index of each tile, and showBody relies on it when it writes
    // the titles: 0 is credits, 1 the own key, 2 Ollama. The provider is copied into the lambda
    // because choices is gone once this method returns.
    for (int index = 0; index < 3; ++index) {
        auto* tile = new ZembAIProviderTile(choices[index].first, choices[index].second, body);
        connect(tile, &QAbstractButton::clicked, this, [this, provider = choices[index].first] { selectProvider(provider); });
        tiles->addWidget(tile, 1);
        tiles_[index] = tile;
    }
    stack->addLayout(tiles);

    // With the own key: the divider and the key block.
    keyPart_ = new QWidget(body);
    keyPart_->setObjectName(QStringLiteral("keyBlock"));
    auto* keyPart = new QVBoxLayout(keyPart_);
    keyPart->setContentsMargins(0, 0, 0, 0);
    keyPart->setSpacing(11);
    keyPart->addWidget(zembGlassDivider(keyPart_));
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    auto* header = row(6);
    keyTitle_ = zembCreditsPlainLabel(keyPart_, QStringLiteral("keyTitle"), ZembTextStyle::systemFont(11.5, QFont::DemiBold),
                                      ZembGlassTokens::textSecondary());
    header->addWidget(keyTitle_, 1);
    saved_ = new QWidget(keyPart_);
    saved_->setObjectName(QStringLiteral("savedSecurely"));
    auto* saved = row(4);
    saved_->setLayout(saved);
    saved->addWidget(new ZembCreditsSymbolView("checkmark.shield.fill", 11, ZembGlassTokens::success(), 0, saved_));
    savedText_ = zembCreditsPlainLabel(saved_, QStringLiteral("savedText"), ZembTextStyle::systemFont(11, QFont::Medium),
                                       ZembGlassTokens::success());
    saved->addWidget(savedText_);
    header->addWidget(saved_);
    block->addLayout(header);
    auto* input = row(8);
    keyField_ = new QLineEdit(keyPart_);
    keyField_->setObjectName(QStringLiteral("apiKeyField"));
    keyField_->setEchoMode(QLineEdit::Password);
    zembGlassInputField(keyField_, 9, 10, 7);
    // textEdited is emitted for the user's edits but not for setText, so showBody can write to the
    // field without coming back here. Storing the text first lets showBody set the Save button by
    // the new input.
    connect(keyField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        card().uiState().setAPIKeyInput(text);
        showBody();
    });
    input->addWidget(keyField_, 1);
    save_ = new ZembPrimaryButton(QString(), keyPart_);
    save_->setObjectName(QStringLiteral("saveKey"));
    connect(save_, &QAbstractButton::clicked, this, &ZembAICardOwnKeySection::saveKey);
    // Return in the key field saves, as the form's default button.
    ZembButtonKeys::setDefaultButton(*keyField_, *save_);
    input->addWidget(save_);
    clear_ = new ZembGlassButton(QString(), false, keyPart_);
    clear_->setObjectName(QStringLiteral("clearKey"));
    connect(clear_, &QAbstractButton::clicked, this, &ZembAICardOwnKeySection::clearKey);
    input->addWidget(clear_);
    block->addLayout(input);
    feedback_ = zembCreditsPlainLabel(keyPart_, QStringLiteral("keyFeedback"), ZembTextStyle::systemFont(11, QFont::Normal),
                                      ZembGlassTokens::success());
    feedback_->setWordWrap(true);
    block->addWidget(feedback_);
    keyPart->addLayout(block);
    stack->addWidget(keyPart_);

    // With the credits gateway: a note on the account.
    creditsNote_ = new QWidget(body);
    creditsNote_->setObjectName(QStringLiteral("creditsNote"));
    auto* note = row(6);
    creditsNote_->setLayout(note);
    noteSymbol_ = new ZembCreditsSymbolView("info.circle", 12, ZembGlassTokens::textSecondary(), 0, creditsNote_);
    noteSymbol_->setObjectName(QStringLiteral("noteSymbol"));
    note->addWidget(noteSymbol_, 0, Qt::AlignVCenter);
    noteText_ = zembCreditsPlainLabel(creditsNote_, QStringLiteral("noteText"), ZembTextStyle::systemFont(11.5, QFont::Normal),
                                      ZembGlassTokens::textSecondary());
    noteText_->setWordWrap(true);
    note->addWidget(noteText_, 1);
    stack->addWidget(creditsNote_);

    // Needs body_ and all the parts in place, so it comes last.
    showBody();
    return body;
}

// The title belongs to the disclosure and is set even while the section is collapsed; the body
// follows only if there is one. The rows play no part here.
void ZembAICardOwnKeySection::render(const std::vector<ZembUnifiedModelRowItem>&, ZembLanguage) {
    disclosure_->setTitle(card().t("Use my own API key / provider (Optional)",
                                   "Kendi API anahtarımı kullanmak istiyorum (İsteğe bağlı)"));
    showBody();
}

// Brings the whole body in line with the card. It may be called repeatedly, and it writes only the
// texts of the provider's own part, since the other parts are hidden.
void ZembAICardOwnKeySection::showBody() {
    if (!body_)
        return;
    ZembAIUnifiedSettingsCard& card = this->card();
    const ZembAIProvider provider = card.config().provider;
    const ZembAIUnifiedSettingsUIState& state = card.uiState();

    intro_->setText(card.t("Choose whether to use Zembrakor Credits, your own API key, or local Ollama.",
                           "Zembrakor kredisi yerine kendi API anahtarınızı veya yerel Ollama motorunu seçebilirsiniz."));
    if (connect_)
        connect_->setText(card.t("Connect ZembMind", "ZembMind Bağla"));
    tiles_[0]->setTexts(card.t("Zembrakor Credits", "Zembrakor Kredisi"), portalHost);
    tiles_[1]->setTexts(card.t("Own API Key", "Kendi Anahtarım"), card.t("OpenAI / Compatible", "OpenAI / Uyumlu"));
    tiles_[2]->setTexts(card.t("Local Ollama", "Yerel Ollama"), card.t("Free · Offline", "Ücretsiz · Çevrimdışı"));
    for (ZembAIProviderTile* tile : tiles_)
        tile->setSelected(tile->provider() == provider, card.accentColor());

    // The key block and the credits note exclude each other, and with local Ollama neither is
    // shown.
    keyPart_->setVisible(provider == ZembAIProvider::openAI);
    creditsNote_->setVisible(provider == ZembAIProvider::zembrakorCredits);
    if (provider == ZembAIProvider::openAI) {
        const bool hasSaved = card.hasSavedAPIKey();
        keyTitle_->setText(card.t("API Key (system keyring)", "API Anahtarı (sistem anahtarlığı)"));
        saved_->setVisible(hasSaved);
        savedText_->setText(card.t("Saved securely", "Güvenle kayıtlı"));
        keyField_->setPlaceholderText(hasSaved ? card.t("Saved in the system keyring — enter a new key to replace…",
                                                        "Sistem anahtarlığında kayıtlı — değiştirmek için yeni anahtar "
                                                        "girin…")
                                               : QStringLiteral("sk-…"));
        // Writing the same text again would move the cursor to the end, which would disturb typing
        // in the middle of a key. After a rebuild the new field is empty, and this puts back what
        // was typed before.
        if (keyField_->text() != state.apiKeyInput())
            keyField_->setText(state.apiKeyInput());
        save_->setText(card.t("Save Key", "Kaydet"));
        // Spaces alone do not enable Save; saveKey applies the same trimming and test.
        save_->setEnabled(!ZembUnicode::trimmingWhitespaceAndNewlines(state.apiKeyInput().toStdString()).empty());
        clear_->setText(card.t("Clear", "Temizle"));
        // Clear needs both a stored key and a host that can remove it.
        clear_->setVisible(hasSaved && card.canClearAPIKey());
        const auto& feedback = state.apiKeyFeedback();
        feedback_->setVisible(feedback.has_value());
        feedback_->setText(feedback.value_or(QString()));
        zembCreditsSetTextColour(feedback_, feedbackFailed_ ? ZembGlassTokens::danger() : ZembGlassTokens::success());
    } else if (provider == ZembAIProvider::zembrakorCredits) {
        const bool signedIn = card.creditsStore().isSignedIn().get();
        noteSymbol_->setSymbol(signedIn ? "checkmark.seal.fill" : "info.circle");
        noteSymbol_->setColour(signedIn ? ZembGlassTokens::success() : card.accentColor());
        noteText_->setText(signedIn ? card.t("Connected automatically with your Zembrakor account.",
                                             "Zembrakor hesabınızla otomatik olarak çalışır.")
                                    : card.t("Sign in to Zembrakor above — no separate API key needed.",
                                             "Yukarıdan Zembrakor hesabınıza giriş yapın — ayrıca API anahtarı gerekmez."));
    }
}

// Trims the input, so a key pasted with a line break at its end is stored without it, and ignores
// an empty one. The outcome decides the message, its colour and whether the field is emptied, all
// of which must be set before showBody reads them.
void ZembAICardOwnKeySection::saveKey() {
    ZembAIUnifiedSettingsCard& card = this->card();
    const std::string key = ZembUnicode::trimmingWhitespaceAndNewlines(card.uiState().apiKeyInput().toStdString());
    if (key.empty())
        return;
    // Success is reported only when the host says the key was stored; otherwise the typed
    // key stays so that nothing is lost.
    const bool saved = card.saveAPIKey(key);
    feedbackFailed_ = !saved;
    if (saved)
        card.uiState().setAPIKeyInput(QString());
    card.uiState().setAPIKeyFeedback(saved ? card.t("API key saved.", "API anahtarı kaydedildi.")
                                           : card.t("The API key could not be saved.", "API anahtarı kaydedilemedi."));
    showBody();
}

// Mirrors saveKey: if the key was removed, text typed but not saved is dropped as well; after a
// failure it stays in the field.
void ZembAICardOwnKeySection::clearKey() {
    ZembAIUnifiedSettingsCard& card = this->card();
    const bool gone = card.clearAPIKey();
    feedbackFailed_ = !gone;
    if (gone)
        card.uiState().setAPIKeyInput(QString());
    card.uiState().setAPIKeyFeedback(gone ? card.t("API key removed.", "API anahtarı silindi.")
                                          : card.t("The API key could not be removed.", "API anahtarı silinemedi."));
    showBody();
}

void ZembAICardOwnKeySection::selectProvider(ZembAIProvider provider) {
    ZembAIUnifiedSettingsCard& card = this->card();
    // The endpoint and the model are replaced even when the provider is already chosen.
    card.setConfig(ZembAIConfig::make(provider));
    // The old message concerned a key action made before this choice, so both its text and its
    // failure mark are reset. Text typed in the key field is not touched here and shows again when
    // the own key is chosen.
    feedbackFailed_ = false;
    card.uiState().setAPIKeyFeedback(std::nullopt);
    // The category depends on whether the catalogue has discovered local models at this moment; it
    // is not updated here if some turn up later.
    card.uiState().setSelectedCategory(
        categoryFor(provider, !card.catalogStore().discoveredLocalModels().get().empty()));
    showBody();
}
