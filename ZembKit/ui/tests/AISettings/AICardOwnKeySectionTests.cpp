/*
 * Drives the own-key section of the AI settings card with clicks, pasted text and key presses,
 * then checks what is drawn and what reaches the host. openCard builds a fresh card on a chosen
 * provider and opens the section, and the tests look up its parts by object name through the base
 * fixture. The fixture plays the host: config_ and writes_ take the setting, savedKeys_ and the
 * counters record the callbacks, and saveSucceeds_ and clearSucceeds_ decide their answers. Some
 * changes are drawn a turn later, so tests flush events or wait before looking again.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/tests/AISettings/AICardSectionTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

namespace {

using json = nlohmann::json;

// openCard replaces card_ and destroys the card before it, so a widget pointer taken from find()
// or tile() must not be used after the next openCard.
class AICardOwnKeySection : public AICardSectionTest {
protected:
    // The card with the section open, the setting on `provider`.
    ZembAIUnifiedSettingsCard& openCard(ZembAIProvider provider, std::optional<ZembLanguage> language = std::nullopt,
                                        bool withOptionalCallbacks = true) {
        // Set before makeCard, because the card reads its setting through a binding to config_.
        // Assigning here bypasses the binding, so it leaves no entry in writes_.
        config_ = ZembAIConfig::make(provider);
        ZembAIUnifiedSettingsCard& card = makeCard(language, withOptionalCallbacks);
        card.render();
        card.show();
        // A new card starts collapsed, so one click on the header opens it. The flush lets queued
        // work finish before a test looks for parts of the body.
        zembTestClick(*ownKey().disclosure()->header());
        zembFlushEvents();
        EXPECT_TRUE(card.uiState().showOwnKeySection());
        return card;
    }
    // Needs a card: card_ is null until makeCard has run.
    ZembAICardOwnKeySection& ownKey() { return card_->ownKeySection(); }
    // The root that find, exists, shown and text search below, so a part with the same name
    // elsewhere in the card is not picked up.
    QWidget& section() override { return ownKey(); }
    QLineEdit* field() { return find<QLineEdit>("apiKeyField"); }
    // Pasted, as a key with blanks and line breaks around it arrives.
    void paste(const QString& text) {
        // Goes through the clipboard and Ctrl+V so that the field's own paste handling runs. The
        // text lands at the cursor or over the selection; to replace what is there, select it
        // first.
        QApplication::clipboard()->setText(text);
        aiCardKey(*field(), Qt::Key_V, Qt::ControlModifier);
        zembFlushEvents();
    }
    // Hides the two-argument type of AICardTest. The character travels as the event's text, which
    // is what QLineEdit inserts, so Key_unknown is enough as the key code.
    void type(const QString& text) {
        for (QChar character : text)
            aiCardKey(*field(), Qt::Key_unknown, Qt::NoModifier, QString(character));
        zembFlushEvents();
    }
    // Success and failure share one label and differ in its palette, so the colour is read from
    // there rather than from the text.
    QColor feedbackColour() { return find<QLabel>("keyFeedback")->palette().color(QPalette::WindowText); }
    // Tiles are named "tile." plus the provider's raw value. find() records a failure and returns
    // null when there is no such tile, so callers that go on to use it should check.
    ZembAIProviderTile* tile(ZembAIProvider provider) {
        return find<ZembAIProviderTile>(("tile." + std::string(provider.rawValue())).c_str());
    }
};

TEST_F(AICardOwnKeySection, CollapsedBuildsNothingAndTheTilesShareTheRow) {
    config_ = ZembAIConfig::make(ZembAIProvider::openAI);
    // Rendered with no click on the header. The body must not exist at all, which is why exists()
    // is asked and not shown(), as shown() would also be false for a hidden body.
    makeCard().render();
    EXPECT_EQ(ownKey().disclosure()->title(), QStringLiteral("Use my own API key / provider (Optional)"));
    EXPECT_FALSE(exists("ownKeyBody"));

    openCard(ZembAIProvider::openAI);
    struct Tile {
        ZembAIProvider provider;
        const char* symbol;
        const char* title;
        const char* subtitle;
    };
    const Tile tiles[] = {{ZembAIProvider::zembrakorCredits, "sparkles", "Zembrakor Credits", "portal.zembrakor.example"},
                          {ZembAIProvider::openAI, "key.fill", "Own API Key", "OpenAI / Compatible"},
                          {ZembAIProvider::ollamaLocal, "desktopcomputer", "Local Ollama", "Free · Offline"}};
    // Below any x a tile can have in the row, so a first tile at 0 still passes the strict
    // comparison.
    int left = -1;
    for (const Tile& expected : tiles) {
        ZembAIProviderTile* shownTile = tile(expected.provider);
        ASSERT_NE(shownTile, nullptr);
        EXPECT_EQ(shownTile->symbol(), expected.symbol);
        EXPECT_TRUE(ZembSymbols::has(shownTile->symbol()));
        EXPECT_EQ(shownTile->title(), QString::fromUtf8(expected.title));
        EXPECT_EQ(shownTile->subtitle(), QString::fromUtf8(expected.subtitle));
        EXPECT_EQ(shownTile->isSelected(), expected.provider == ZembAIProvider::openAI);
        // Left to right, equal widths.
        EXPECT_GT(shownTile->x(), left);
        left = shownTile->x();
        // One pixel of slack for a width that three tiles cannot share evenly: 500 pixels would
        // split into 167, 167 and 166.
        EXPECT_LE(std::abs(shownTile->width() - tile(ZembAIProvider::openAI)->width()), 1);
    }
    EXPECT_EQ(text("intro"), QStringLiteral("Choose whether to use Zembrakor Credits, your own API key, or local Ollama."));

    openCard(ZembAIProvider::openAI, ZembLanguage::tr);
    EXPECT_EQ(ownKey().disclosure()->title(), QStringLiteral("Kendi API anahtarımı kullanmak istiyorum (İsteğe bağlı)"));
    EXPECT_EQ(tile(ZembAIProvider::zembrakorCredits)->title(), QStringLiteral("Zembrakor Kredisi"));
    EXPECT_EQ(tile(ZembAIProvider::zembrakorCredits)->subtitle(), QStringLiteral("portal.zembrakor.example"));
    EXPECT_EQ(tile(ZembAIProvider::openAI)->subtitle(), QStringLiteral("OpenAI / Uyumlu"));
    EXPECT_EQ(tile(ZembAIProvider::ollamaLocal)->subtitle(), QStringLiteral("Ücretsiz · Çevrimdışı"));
    EXPECT_EQ(text("keyTitle"), QStringLiteral("API Anahtarı (sistem anahtarlığı)"));
    EXPECT_EQ(text("saveKey"), QStringLiteral("Kaydet"));
}

TEST_F(AICardOwnKeySection, SaveHandsTheTrimmedKeyAndReportsTheHostsAnswer) {
    openCard(ZembAIProvider::openAI);
    EXPECT_EQ(text("keyTitle"), QStringLiteral("API Key (system keyring)"));
    EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("sk-…"));
    auto* look = field()->findChild<ZembGlassInputField*>();
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->cornerRadius(), 9);
    auto* save = find<QAbstractButton>("saveKey");
    EXPECT_EQ(save->text(), QStringLiteral("Save Key"));

    // Blanks alone never reach the host.
    paste(QStringLiteral(" \n  "));
    // The pasted blanks trim to nothing, so Save stays disabled. The click that follows checks
    // that a disabled button does not call the host either.
    EXPECT_FALSE(save->isEnabled());
    zembTestClick(*save);
    EXPECT_TRUE(savedKeys_.empty());

    // Refused by the host: said so in danger, and the key stays to try again.
    saveSucceeds_ = false;
    // Selects the blanks left in the field so that the next paste replaces them. Without it the
    // field would hold both texts, and the exact comparison after the refusal would fail.
    aiCardKey(*field(), Qt::Key_A, Qt::ControlModifier);
    paste(QStringLiteral("  sk-abc \n"));
    EXPECT_TRUE(save->isEnabled());
    zembTestClick(*save);
    // The save callback records the key before it answers, so a refused key is listed too. "
    // sk-abc \n" arrives as "sk-abc", while the field keeps the untrimmed text.
    EXPECT_EQ(savedKeys_, std::vector<std::string>{"sk-abc"});
    EXPECT_TRUE(shown("keyFeedback"));
    EXPECT_EQ(text("keyFeedback"), QStringLiteral("The API key could not be saved."));
    EXPECT_EQ(feedbackColour(), ZembGlassTokens::danger());
    EXPECT_EQ(field()->text(), QStringLiteral("  sk-abc \n"));

    // Stored: the field empties and the success line shows.
    saveSucceeds_ = true;
    // Nothing is typed again before this click: the second "sk-abc" in the list can only come from
    // the text that survived the refusal.
    zembTestClick(*save);
    EXPECT_EQ(savedKeys_, (std::vector<std::string>{"sk-abc", "sk-abc"}));
    EXPECT_TRUE(field()->text().isEmpty());
    // The card's state holds the key as well as the widget, so both have to be emptied. Otherwise
    // a stored key would linger in memory behind an empty field.
    EXPECT_TRUE(card_->uiState().apiKeyInput().isEmpty());
    EXPECT_EQ(text("keyFeedback"), QStringLiteral("API key saved."));
    EXPECT_EQ(feedbackColour(), ZembGlassTokens::success());
    EXPECT_FALSE(save->isEnabled());
    type(QStringLiteral("sk-next"));
    EXPECT_EQ(card_->uiState().apiKeyInput(), QStringLiteral("sk-next"));
    EXPECT_TRUE(save->isEnabled());
    // Typing leaves the message as it was.
    EXPECT_EQ(text("keyFeedback"), QStringLiteral("API key saved."));
    // Return in the field is the form's Save.
    aiCardKey(*field(), Qt::Key_Return);
    EXPECT_EQ(savedKeys_, (std::vector<std::string>{"sk-abc", "sk-abc", "sk-next"}));
    EXPECT_TRUE(field()->text().isEmpty());

    openCard(ZembAIProvider::openAI, ZembLanguage::tr);
    // Can be set after the card is made, because the callback reads the flag from the fixture at
    // the moment it is called.
    saveSucceeds_ = false;
    type(QStringLiteral("sk-x"));
    zembTestClick(*find<QAbstractButton>("saveKey"));
    EXPECT_EQ(text("keyFeedback"), QStringLiteral("API anahtarı kaydedilemedi."));
}

TEST_F(AICardOwnKeySection, SavedKeyAndClear) {
    // The saved mark depends on hasSavedKey alone, while the Clear button needs both a saved key
    // and a callback to call.
    struct Case {
        const char* name;
        bool hasSavedKey;
        bool withClear;
        bool savedShown;
        bool clearShown;
        QString placeholder;
    };
    const Case cases[] = {
        {"saved, no clear callback", true, false, true, false,
         "Saved in the system keyring — enter a new key to replace…"},
        {"nothing saved, clear callback", false, true, false, false, "sk-…"},
        {"saved, clear callback", true, true, true, true, "Saved in the system keyring — enter a new key to replace…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before openCard, since makeCard hands it to the card's constructor.
        hasSavedKey_ = c.hasSavedKey;
        // False passes empty functions for both optional callbacks, so the connect callback goes
        // away together with the clear one.
        openCard(ZembAIProvider::openAI, std::nullopt, c.withClear);
        EXPECT_EQ(shown("savedSecurely"), c.savedShown);
        if (c.savedShown)
            EXPECT_EQ(text("savedText"), QStringLiteral("Saved securely"));
        EXPECT_EQ(shown("clearKey"), c.clearShown);
        EXPECT_EQ(field()->placeholderText(), c.placeholder);
    }
    // The last case left hasSavedKey_ true and nothing here resets it, so this card and the next
    // ones open with a saved key.
    openCard(ZembAIProvider::openAI, ZembLanguage::tr);
    EXPECT_EQ(field()->placeholderText(),
              QStringLiteral("Sistem anahtarlığında kayıtlı — değiştirmek için yeni anahtar girin…"));
    EXPECT_EQ(text("savedText"), QStringLiteral("Güvenle kayıtlı"));
    EXPECT_EQ(text("clearKey"), QStringLiteral("Temizle"));

    // The host reports a key still there: a failure in danger.
    openCard(ZembAIProvider::openAI);
    clearSucceeds_ = false;
    // Typed so that both outcomes can be seen on the field: a failed clear keeps "sk-typed", a
    // successful one empties it.
    type(QStringLiteral("sk-typed"));
    zembTestClick(*find<QAbstractButton>("clearKey"));
    EXPECT_EQ(clearCalls_, 1);
    EXPECT_EQ(text("keyFeedback"), QStringLiteral("The API key could not be removed."));
    EXPECT_EQ(feedbackColour(), ZembGlassTokens::danger());
    EXPECT_EQ(field()->text(), QStringLiteral("sk-typed"));
    // Gone: the success line, the field empty, and the card hears that no key is saved.
    clearSucceeds_ = true;
    zembTestClick(*find<QAbstractButton>("clearKey"));
    EXPECT_EQ(clearCalls_, 2);
    EXPECT_EQ(text("keyFeedback"), QStringLiteral("API key removed."));
    EXPECT_EQ(feedbackColour(), ZembGlassTokens::success());
    EXPECT_TRUE(field()->text().isEmpty());
    // The message and the field are checked at once, but the saved mark and the Clear button are
    // looked at after the queued redraw has had its turn.
    zembFlushEvents();
    EXPECT_FALSE(shown("savedSecurely"));
    EXPECT_FALSE(shown("clearKey"));

    // A new card shows Clear again although the last one dropped it: the clear callback changes
    // its counter, not the fixture's hasSavedKey_.
    openCard(ZembAIProvider::openAI, ZembLanguage::tr);
    clearSucceeds_ = false;
    zembTestClick(*find<QAbstractButton>("clearKey"));
    EXPECT_EQ(text("keyFeedback"), QStringLiteral("API anahtarı silinemedi."));
}

TEST_F(AICardOwnKeySection, TilesWriteTheProvidersDefaults) {
    // Taken from the provider because it follows ZEMBRAKOR_API_URL, which the fixture points at
    // its fake gateway. The assertion pins the path added to that base.
    const std::string gatewayEndpoint = ZembAIProvider(ZembAIProvider::zembrakorCredits).defaultEndpoint();
    ASSERT_EQ(gatewayEndpoint, gateway_.baseURL() + "/v1/ai/chat/completions");
    // Going from one provider to a tile must give exactly the expected setting. The category also
    // depends on discovery: tapping the local tile selects `local` with no models found and
    // `installed` with one.
    struct Case {
        ZembAIProvider from;
        ZembAIProvider tapped;
        bool localModels;
        ZembAIConfig expected;
        ZembAIModelFilterCategory category;
    };
    const Case cases[] = {
        {ZembAIProvider::openAI, ZembAIProvider::ollamaLocal, false,
         {ZembAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3.2"}, ZembAIModelFilterCategory::local},
        {ZembAIProvider::ollamaLocal, ZembAIProvider::openAI, false,
         {ZembAIProvider::openAI, "https://api.openai.com/v1/chat/completions", "gpt-4o-mini"},
         ZembAIModelFilterCategory::cloud},
        {ZembAIProvider::openAI, ZembAIProvider::zembrakorCredits, false,
         {ZembAIProvider::zembrakorCredits, gatewayEndpoint, "zembrakor-auto"}, ZembAIModelFilterCategory::zembrakor},
        // The tile already chosen still puts its defaults back.
        {ZembAIProvider::openAI, ZembAIProvider::openAI, false,
         {ZembAIProvider::openAI, "https://api.openai.com/v1/chat/completions", "gpt-4o-mini"},
         ZembAIModelFilterCategory::cloud},
        {ZembAIProvider::ollamaLocal, ZembAIProvider::ollamaLocal, true,
         {ZembAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3.2"},
         ZembAIModelFilterCategory::installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from.rawValue()) + " → " + std::string(c.tapped.rawValue()));
        setOllamaModels(c.localModels ? json::array({{{"name", "llama3.2:latest"}, {"size", 2000000000}}}) : json::array());
        // After the last card's own refresh, a search of the local servers.
        ASSERT_TRUE(zembWaitUntil([this] { return !catalogStore_->isSyncing().get(); }));
        // The refresh is not forced and has local discovery switched on. Its callback is awaited
        // so that the list of discovered models is settled before the card is opened.
        bool done = false;
        catalogStore_->refresh(false, true, [&done] { done = true; });
        ASSERT_TRUE(zembWaitUntil([&done] { return done; }));
        // Guards the case's own premise. If discovery had failed, the `installed` case would
        // otherwise look like a fault of the tile.
        ASSERT_EQ(catalogStore_->discoveredLocalModels().get().empty(), !c.localModels);

        openCard(c.from);
        // Everything the tap has to overwrite is given a value it could not produce itself: a
        // typed endpoint and model, an old key message and an unrelated category. A tile that left
        // one alone would be noticed.
        config_.endpointURL = "http://typed.example/v1";
        config_.model = "typed-model";
        card_->uiState().setAPIKeyFeedback(QStringLiteral("API key saved."));
        card_->uiState().setSelectedCategory(ZembAIModelFilterCategory::vision);
        // Drops the writes of earlier cases, so the count below belongs to this tap: one write
        // with provider, endpoint and model together, not one per field.
        writes_.clear();
        zembTestClick(*tile(c.tapped));
        ASSERT_EQ(writes_.size(), 1u);
        EXPECT_EQ(writes_.front(), c.expected);
        EXPECT_EQ(config_, c.expected);
        EXPECT_FALSE(card_->uiState().apiKeyFeedback().has_value());
        EXPECT_EQ(card_->uiState().selectedCategory(), c.category);
        zembFlushEvents();
        // The setting is written during the click, but the selection mark is checked after the
        // flush because the tiles are redrawn later.
        EXPECT_TRUE(tile(c.tapped)->isSelected());
    }
}

TEST_F(AICardOwnKeySection, WhatEachProviderShows) {
    // Local Ollama: the intro row and the tiles only.
    openCard(ZembAIProvider::ollamaLocal);
    EXPECT_FALSE(shown("keyBlock"));
    EXPECT_FALSE(shown("creditsNote"));
    EXPECT_TRUE(shown("intro"));

    // Credits, signed out: the hint in the accent.
    openCard(ZembAIProvider::zembrakorCredits);
    EXPECT_FALSE(shown("keyBlock"));
    ASSERT_TRUE(shown("creditsNote"));
    auto* symbol = find<ZembCreditsSymbolView>("noteSymbol");
    EXPECT_EQ(symbol->symbol(), "info.circle");
    EXPECT_EQ(symbol->colour(), accent_);
    EXPECT_EQ(text("noteText"), QStringLiteral("Sign in to Zembrakor above — no separate API key needed."));
    openCard(ZembAIProvider::zembrakorCredits, ZembLanguage::tr);
    EXPECT_EQ(text("noteText"), QStringLiteral("Yukarıdan Zembrakor hesabınıza giriş yapın — ayrıca API anahtarı gerekmez."));

    // Credits, signed in: the seal in success.
    ASSERT_TRUE(manager_.saveToken("tok"));
    // The manager needs a token and the store an answer from the gateway before the account counts
    // as signed in. The amounts just make a valid reply; the note does not show them.
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 5000}, {"credit_unit_micros", 1000}}}});
    bool done = false;
    creditsStore_->refresh([&done] { done = true; });
    ASSERT_TRUE(zembWaitUntil([&done] { return done; }));
    // The Turkish card is still open, so this checks that it follows the store by itself. The
    // English card opened next checks the same state on a card made after the sign-in.
    ASSERT_TRUE(zembWaitUntil([&] { return text("noteText").startsWith(QStringLiteral("Zembrakor hesabınızla")); }));
    openCard(ZembAIProvider::zembrakorCredits);
    EXPECT_EQ(find<ZembCreditsSymbolView>("noteSymbol")->symbol(), "checkmark.seal.fill");
    EXPECT_EQ(find<ZembCreditsSymbolView>("noteSymbol")->colour(), ZembGlassTokens::success());
    EXPECT_EQ(text("noteText"), QStringLiteral("Connected automatically with your Zembrakor account."));

    // "Connect ZembMind" only with its callback, whatever the provider.
    for (ZembAIProvider provider : ZembAIProvider::allCases()) {
        SCOPED_TRACE(std::string(provider.rawValue()));
        openCard(provider, std::nullopt, false);
        EXPECT_FALSE(exists("connectZembMind"));
        openCard(provider);
        ASSERT_TRUE(shown("connectZembMind"));
        EXPECT_EQ(text("connectZembMind"), QStringLiteral("Connect ZembMind"));
        // The counter runs on through the loop, so each provider is compared with the value just
        // before its own click.
        const int before = connectCalls_;
        zembTestClick(*find<QAbstractButton>("connectZembMind"));
        EXPECT_EQ(connectCalls_, before + 1);
    }
    openCard(ZembAIProvider::openAI, ZembLanguage::tr);
    EXPECT_EQ(text("connectZembMind"), QStringLiteral("ZembMind Bağla"));
}

TEST_F(AICardOwnKeySection, AConfirmationReturnsWithTheOwnKeyProvider) {
    loadCatalog(zembTestAICatalog({zembTestAIModel("openai/cloud-a"), zembTestAIModel("ollama/local-a", "ollama", "local")}));
    openCard(ZembAIProvider::openAI);
    type(QStringLiteral("sk-abc"));
    zembTestClick(*find<QAbstractButton>("saveKey"));
    ASSERT_EQ(text("keyFeedback"), QStringLiteral("API key saved."));
    // Returns the row by value, so the caller holds nothing inside the card's list. An unknown id
    // records a failure and yields an empty row instead of stopping the test.
    const auto row = [this](const char* id) {
        for (const ZembUnifiedModelRowItem& candidate : card_->rows()) {
            if (candidate.id == id)
                return candidate;
        }
        ADD_FAILURE() << id;
        return ZembUnifiedModelRowItem();
    };

    // A model choice elsewhere in the card moves the provider without touching the message.
    card_->applyModelSelection(row("ollama/local-a"));
    ASSERT_EQ(config_.provider, ZembAIProvider::ollamaLocal);
    // The provider changes within the call, but the key block disappears on a later redraw, so it
    // is waited for. The block must really go away first, or its return below would prove nothing.
    ASSERT_TRUE(zembWaitUntil([&] { return !shown("keyBlock"); }));
    card_->applyModelSelection(row("openai/cloud-a"));
    ASSERT_EQ(config_.provider, ZembAIProvider::openAI);
    ASSERT_TRUE(zembWaitUntil([&] { return shown("keyBlock"); }));
    EXPECT_TRUE(shown("keyFeedback"));
    // Unlike a tap on a provider tile, which clears the message, a model choice keeps it, so the
    // same text comes back with the block.
    EXPECT_EQ(text("keyFeedback"), QStringLiteral("API key saved."));
    EXPECT_EQ(feedbackColour(), ZembGlassTokens::success());
}

}  // namespace
