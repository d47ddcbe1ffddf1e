/*
 * Drives the settings card's advanced section through its widgets, with clicks and single key
 * presses, and checks what comes out: label texts, the setting and its recorded writes, and the
 * requests that reached the test servers. A case that needs a certain catalog or setting puts it
 * in place before opening the card. Refreshes and the collapse finish later, so the cases wait for
 * a visible state instead of checking at once.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAICardAdvancedSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAIDisclosureCard.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/tests/AISettings/AICardSectionTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

namespace {

using json = nlohmann::json;

// Replaces the field's text by typing, one key at a time.
void retype(QLineEdit& field, const QString& text) {
    // Selecting everything and deleting it clears the field in a single edit, whatever its length.
    // The count of writes below relies on that.
    aiCardKey(field, Qt::Key_A, Qt::ControlModifier);
    aiCardKey(field, Qt::Key_Delete);
    aiCardType(field, text);
}

// The accessors look their widget up at each call, so after another openCard they are to be used
// afresh rather than through a kept reference. The two fields exist only while the section is
// open.
class AICardAdvancedSection : public AICardSectionTest {
protected:
    ZembAIUnifiedSettingsCard& openCard(std::optional<ZembLanguage> language = std::nullopt) {
        ZembAIUnifiedSettingsCard& card = makeCard(language);
        card.render();
        zembTestClick(*advanced().disclosure()->header());
        zembFlushEvents();
        // Checked here so that a click which did not open the section shows up at its cause, not
        // only in later lookups.
        EXPECT_TRUE(card.uiState().showAdvancedSettings());
        return card;
    }
    ZembAICardAdvancedSection& advanced() { return card_->advancedSection(); }
    QWidget& section() override { return advanced(); }
    QString status() { return find<QLabel>("catalogStatus")->text(); }
    QLineEdit& endpoint() { return *find<QLineEdit>("endpointField"); }
    QLineEdit& model() { return *find<QLineEdit>("modelField"); }
    ZembGlassButton& update() { return *find<ZembGlassButton>("updateModelList"); }
    // Counts by path, so other requests to the same server do not disturb the comparison.
    std::size_t catalogRequests() {
        std::size_t count = 0;
        for (const json& request : catalog_.requests())
            count += request["path"] == "/models.json";
        return count;
    }

    // The catalog's last resort: no fallback file, and a server without the catalog.
    ZembAIModelRegistry emptyRegistry_{home_.path() / "AI-empty", std::nullopt, nullptr,
                                       home_.path() / "no-fallback.json"};
};

TEST_F(AICardAdvancedSection, StatusLineCountsRowsAndLocalModels) {
    catalogStore_ = ZembAIModelCatalogStore::make(emptyRegistry_, ollama_.baseURL(), lmStudio_.baseURL() + "/v1");
    bool done = false;
    catalogStore_->refresh(true, true, [&done] { done = true; });
    ASSERT_TRUE(zembWaitUntil([&done] { return done; }));
    // Proves that the last resort was really reached; with another catalog the count of three rows
    // below would mean nothing.
    ASSERT_EQ(catalogStore_->document().get().catalogVersion, "fallback");
    openCard();
    EXPECT_EQ(advanced().disclosure()->title(), QStringLiteral("Advanced settings (Catalog sync & manual endpoint)"));
    // Only the three managed gateway rows.
    EXPECT_EQ(status(), QStringLiteral("fallback · 3 models · 0 local installed"));
    // The catalog is the same, so the numbers must stay and only the words change.
    openCard(ZembLanguage::tr);
    EXPECT_EQ(advanced().disclosure()->title(), QStringLiteral("Gelişmiş ayarlar (Katalog güncelleme ve özel uç nokta)"));
    EXPECT_EQ(status(), QStringLiteral("fallback · 3 model · 0 yerel yüklü"));
    EXPECT_EQ(update().text(), QStringLiteral("Model Listesini Güncelle"));
    EXPECT_EQ(find<QLabel>("manualHeading")->text(), QStringLiteral("Manuel Uç Nokta & Model Ayarı"));
    EXPECT_EQ(find<QLabel>("endpointLabel")->text(), QStringLiteral("Uç Nokta"));
    EXPECT_EQ(find<QLabel>("modelLabel")->text(), QStringLiteral("Model Kimliği"));

    // 37 cloud models and two models on the local server the catalog does not know: 42 rows.
    catalogStore_ = ZembAIModelCatalogStore::make(registry_, ollama_.baseURL(), lmStudio_.baseURL() + "/v1");
    std::vector<json> models;
    for (int index = 0; index < 37; ++index)
        models.push_back(zembTestAIModel("openai/m-" + std::to_string(index)));
    setOllamaModels(json::array({{{"name", "one:latest"}, {"size", 1000}}, {{"name", "two:latest"}, {"size", 2000}}}));
    loadCatalog(zembTestAICatalog(models, "2026.12.15"), true);
    openCard();
    // 37 cloud models, 2 local ones and the 3 managed gateway rows seen above make 42. Only the 2
    // local ones count as installed in the status line.
    ASSERT_EQ(card_->rows().size(), 42u);
    EXPECT_EQ(status(), QStringLiteral("2026.12.15 · 42 models · 2 local installed"));
    EXPECT_EQ(find<QLabel>("manualHeading")->text(), QStringLiteral("Manual Endpoint & Model Override"));
    EXPECT_EQ(find<QLabel>("endpointLabel")->text(), QStringLiteral("Endpoint"));
    EXPECT_EQ(find<QLabel>("modelLabel")->text(), QStringLiteral("Model ID"));
    EXPECT_EQ(find<QLabel>("endpointLabel")->width(), 72);
}

TEST_F(AICardAdvancedSection, UpdateForcesARefreshAndWaitsForAnyRunningOne) {
    loadCatalog(zembTestAICatalog({zembTestAIModel("openai/a")}, "v1"));
    openCard();
    EXPECT_EQ(update().text(), QStringLiteral("Update Model List"));
    EXPECT_EQ(update().symbol(), "arrow.triangle.2.circlepath");
    EXPECT_TRUE(update().isEnabled());
    EXPECT_FALSE(shown("updateSpinner"));

    // The next catalog answers late, so the running refresh can be seen.
    catalog_.setReply("/models.json", {{"json", zembTestAICatalog({zembTestAIModel("openai/a"), zembTestAIModel("openai/b")}, "v2")},
                                       {"delay", 2}});
    // Both counts are taken just before the click, so what the card and the first load asked for
    // earlier is left out.
    const std::size_t before = catalogRequests();
    const std::size_t ollamaBefore = ollama_.requests().size();
    zembTestClick(update());
    // The spinner has to be seen first. The button is still enabled right after the click, so
    // waiting for that alone could succeed before the refresh had begun.
    ASSERT_TRUE(zembWaitUntil([&] { return shown("updateSpinner"); }));
    EXPECT_FALSE(update().isEnabled());
    EXPECT_NE(update().symbol(), "arrow.triangle.2.circlepath");
    ASSERT_TRUE(zembWaitUntil([&] { return update().isEnabled(); }));
    EXPECT_FALSE(shown("updateSpinner"));
    EXPECT_EQ(update().symbol(), "arrow.triangle.2.circlepath");
    // Forced: asked even within the time to live, without the entity tag; local servers too.
    ASSERT_EQ(catalogRequests(), before + 1);
    EXPECT_EQ(ZembTestAIModelServer::header(catalog_.requests().back(), "If-None-Match"), "");
    // Only growth is asked for here, so the test does not fix how many requests one refresh makes
    // to the local server.
    EXPECT_GT(ollama_.requests().size(), ollamaBefore);
    // The version is enough to show that the new catalog arrived; the numbers after it are left to
    // the status line test.
    EXPECT_TRUE(status().startsWith(QStringLiteral("v2 · ")));

    // Started elsewhere, the same; a failed update keeps the line as it was.
    catalog_.setReply("/models.json", {{"status", 500}, {"delay", 2}});
    const QString line = status();
    // This refresh starts at the store, not the button, so the button and spinner have to follow
    // the store's state and not just their own click.
    catalogStore_->refresh(true, false);
    ASSERT_TRUE(zembWaitUntil([&] { return !update().isEnabled(); }));
    EXPECT_TRUE(shown("updateSpinner"));
    ASSERT_TRUE(zembWaitUntil([&] { return update().isEnabled(); }));
    EXPECT_EQ(status(), line);
}

TEST_F(AICardAdvancedSection, ManualFieldsWriteTheSettingAsTyped) {
    struct Placeholder {
        ZembAIProvider provider;
        QString endpoint;
        QString model;
    };
    const Placeholder placeholders[] = {
        {ZembAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3.2"},
        {ZembAIProvider::openAI, "https://api.openai.com/v1/chat/completions", "gpt-4o-mini"},
        {ZembAIProvider::zembrakorCredits, QString::fromStdString(gateway_.baseURL() + "/v1/ai/chat/completions"),
         "zembrakor-auto"},
    };
    for (const Placeholder& p : placeholders) {
        SCOPED_TRACE(std::string(p.provider.rawValue()));
        config_ = {p.provider, "", ""};
        openCard();
        EXPECT_EQ(endpoint().placeholderText(), p.endpoint);
        EXPECT_EQ(model().placeholderText(), p.model);
        // The default is only hinted at: the placeholder shows it while the field's own text stays
        // empty.
        EXPECT_TRUE(endpoint().text().isEmpty());
    }
    // Both in the monospaced face at 12 points.
    for (QLineEdit* field : {&endpoint(), &model()}) {
        const QFontMetricsF metrics(field->font());
        // Four narrow letters are as wide as four broad ones only in a fixed-pitch face.
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("MMMM")));
        // Compared with the kit's own conversion rather than with 12, since the font holds
        // typographic points: at 96 DPI, 12 pixels become 12 × 72 / 96 = 9.
        EXPECT_EQ(field->font().pointSizeF(), ZembTextStyle::systemFont(12, QFont::Normal).pointSizeF());
    }
    EXPECT_EQ(endpoint().echoMode(), QLineEdit::Normal);

    // Each keystroke writes the whole setting, that one field exactly as typed.
    config_ = ZembAIConfig::make(ZembAIProvider::openAI);
    openCard();
    // Kept so that each round can show the model untouched while the endpoint changes.
    const std::string chosenModel = config_.model;
    // Outer spaces, another scheme, plain words and blanks alone: each must be stored as it
    // stands, neither trimmed nor refused.
    for (const char* typed : {" http://127.0.0.1:8080/v1", "ftp://x", "not a url", "   "}) {
        SCOPED_TRACE(typed);
        writes_.clear();
        retype(endpoint(), QString::fromUtf8(typed));
        EXPECT_EQ(config_, (ZembAIConfig{ZembAIProvider::openAI, typed, chosenModel}));
        EXPECT_EQ(writes_.size(), std::string(typed).size() + 1);  // the clearing, then each character
    }
    retype(model(), QStringLiteral(" my-model "));
    // The endpoint still holds the three blanks of the last round, so typing a model must leave it
    // alone too.
    EXPECT_EQ(config_, (ZembAIConfig{ZembAIProvider::openAI, "   ", " my-model "}));
    // A render keeps what was typed.
    card_->render();
    EXPECT_EQ(endpoint().text(), QStringLiteral("   "));
    EXPECT_EQ(model().text(), QStringLiteral(" my-model "));

    // A provider tile puts both defaults back, and both placeholders follow it.
    zembTestClick(*card_->ownKeySection().disclosure()->header());
    zembFlushEvents();
    auto* ollama = card_->ownKeySection().findChild<ZembAIProviderTile*>(QStringLiteral("tile.ollamaLocal"));
    ASSERT_NE(ollama, nullptr);
    zembTestClick(*ollama);
    zembFlushEvents();
    // Choosing a provider replaces typed values as well: the blanks and " my-model " are both
    // gone.
    EXPECT_EQ(endpoint().text(), QStringLiteral("http://127.0.0.1:11434/api/chat"));
    EXPECT_EQ(model().text(), QStringLiteral("llama3.2"));
    EXPECT_EQ(endpoint().placeholderText(), QStringLiteral("http://127.0.0.1:11434/api/chat"));
    EXPECT_EQ(model().placeholderText(), QStringLiteral("llama3.2"));
}

TEST_F(AICardAdvancedSection, CollapsedItBuildsNothingAndStartsNoRefresh) {
    ZembAIUnifiedSettingsCard& card = makeCard();
    card.render();
    EXPECT_FALSE(card.uiState().showAdvancedSettings());
    // The body must be absent, not merely hidden, so a lookup by name finds nothing.
    EXPECT_EQ(section().findChild<QWidget*>(QStringLiteral("advancedBody")), nullptr);
    EXPECT_EQ(section().findChild<QLineEdit*>(), nullptr);
    EXPECT_TRUE(catalog_.requests().empty());
    openCard();
    ASSERT_NE(section().findChild<QWidget*>(QStringLiteral("advancedBody")), nullptr);
    // Opening the section builds its body but still asks the server for nothing.
    EXPECT_TRUE(catalog_.requests().empty());
    zembTestClick(*advanced().disclosure()->header());
    // The body is removed some time after the click, so its absence is waited for.
    ASSERT_TRUE(zembWaitUntil([&] { return section().findChild<QWidget*>(QStringLiteral("advancedBody")) == nullptr; }));
}

}  // namespace
