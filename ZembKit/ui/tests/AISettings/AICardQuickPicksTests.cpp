/*
 * Checks the quick-pick tiles of the AI settings card: which model each tile gets, how the
 * selection and the active chip follow the setting, how the grid closes up, and what a tap writes.
 * Tests describe models as short RowSpecs, which makeRow turns into full rows, and the fixture's
 * render hands them straight to the section in place of the store's rows. The setting is read from
 * config_, so a test changes it before rendering. render first waits for the card's appear task,
 * since a later redraw by the card would use the store's rows.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "ZembKit/ui/AISettings/ZembAICardQuickPicksSection.hpp"
#include "ZembKit/ui/AISettings/ZembAIChipLabel.hpp"
#include "ZembKit/ui/AISettings/ZembAIQuickPickTile.hpp"
#include "ZembKit/ui/Status/ZembStatusText.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/tests/AISettings/AICardTestFixture.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace AICardQuickPicksTests {

namespace {

using json = nlohmann::json;
using Section = ZembAICardQuickPicksSection;
using Rows = std::vector<ZembUnifiedModelRowItem>;

// Defaults describe a cloud model, so a spec names just what differs. The order matters for the
// brace lists: id, provider, local, installed, managed.
struct RowSpec {
    std::string id;
    std::string providerId = "openai";
    bool local = false;
    bool installed = false;
    bool managed = false;
};

ZembUnifiedModelRowItem makeRow(const RowSpec& spec) {
    ZembUnifiedModelRowItem row;
    row.id = spec.id;
    // Drops the provider prefix: "openai/gpt-5-mini" becomes "gpt-5-mini". An id without a slash
    // is kept whole, because npos + 1 wraps to 0.
    row.apiModelId = spec.id.substr(spec.id.find('/') + 1);
    row.displayName = spec.id + " name";
    row.providerId = spec.providerId;
    row.vendor = spec.providerId;
    row.isLocal = spec.local;
    row.isInstalledLocally = spec.installed;
    row.isZembrakorManaged = spec.managed;
    // Takes both the managed flag and this exact id, so another managed row does not count as the
    // router.
    row.isManagedAutoRouter = spec.managed && spec.id == "zembrakor/zembrakor-auto";
    return row;
}

Rows makeRows(const std::vector<RowSpec>& specs) {
    Rows rows;
    for (const RowSpec& spec : specs)
        rows.push_back(makeRow(spec));
    return rows;
}

// Multiplies the alpha the colour already has: an opaque accent at 0.16 ends at 0.16, a
// half-transparent one at 0.08.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

const RowSpec managedAuto{"zembrakor/zembrakor-auto", "zembrakor", false, false, true};
const RowSpec mini{"openai/gpt-5-mini"};
const RowSpec sonnet{"anthropic/claude-sonnet-4-5", "anthropic"};

// The quick picks drawn from rows the test makes, after the card's own appear task is over.
class AICardQuickPicks : public AICardTest {
protected:
    Section& render(const Rows& rows, ZembLanguage language = ZembLanguage::en) {
        // The card is made on the first call and reused afterwards, so a loop over cases redraws
        // one section. A test that needs another card calls makeCard before render.
        if (!card_) {
            makeCard();
            showCard();
        }
        rows_ = rows;
        card_->quickPicksSection().render(rows_, language);
        zembFlushEvents();
        return card_->quickPicksSection();
    }
    // Gives one id per shown tile in tile order, so a model picked by two tiles appears twice.
    // isVisibleTo asks about the tile's place in the card and does not depend on the window being
    // on screen.
    std::vector<std::string> shownIds(const Section& section) const {
        std::vector<std::string> ids;
        for (const ZembAIQuickPickTile* tile : section.shownTiles()) {
            EXPECT_TRUE(tile->isVisibleTo(card_.get()));
            ids.push_back(tile->row().id);
        }
        return ids;
    }
    Rows rows_;
};

}  // namespace

TEST_F(AICardQuickPicks, PicksFollowTheCandidatesAndTheInstalledLocalRow) {
    // The ids run automatic, fast, capable, local, with missing picks left out. Cases that omit
    // the last two members get null there, which skips the checks of the local tile.
    struct Case {
        const char* name;
        std::vector<RowSpec> rows;
        std::vector<std::string> auto_fast_capable_local;
        const char* localBadge;
        const char* localDescription;
    };
    const Case cases[] = {
        {"the managed router wins over an earlier gpt-5-mini",
         {mini, sonnet, managedAuto},
         {"zembrakor/zembrakor-auto", "openai/gpt-5-mini", "anthropic/claude-sonnet-4-5"}},
        {"without managed rows auto and fast are both gpt-5-mini",
         {sonnet, mini},
         {"openai/gpt-5-mini", "openai/gpt-5-mini", "anthropic/claude-sonnet-4-5"}},
        {"an installed local row of any provider before every candidate",
         {managedAuto, {"ollama/qwen3:8b", "ollama", true}, {"lmstudio/phi-4", "lmstudio", true, true}},
         {"zembrakor/zembrakor-auto", "lmstudio/phi-4"},
         "Ready on this computer",
         "Runs right on your computer with zero credits."},
        {"a catalog-only Ollama model",
         {managedAuto, {"ollama/llama3.2", "ollama", true}},
         {"zembrakor/zembrakor-auto", "ollama/llama3.2"},
         "Offline",
         "Runs free on your computer when Ollama is open."},
        {"nothing known", {{"openai/other"}}, {}},
    };
    // Matches none of the rows picked here, so no tile is selected and the badges keep their
    // ordinary texts instead of "✓ Selected".
    config_.model = "other";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Section& section = render(makeRows(c.rows));
        EXPECT_EQ(shownIds(section), c.auto_fast_capable_local);
        const auto shown = section.shownTiles();
        // shownIds proves that listed tiles are visible; this also proves that tiles left out are
        // hidden. Tiles are compared by address because two of them may carry the same model.
        for (int which = Section::automatic; which <= Section::local; ++which) {
            const ZembAIQuickPickTile& tile = section.tile(static_cast<Section::Tile>(which));
            const bool listed = std::find(shown.begin(), shown.end(), &tile) != shown.end();
            EXPECT_EQ(tile.isVisibleTo(card_.get()), listed) << which;
        }
        if (c.localBadge) {
            const ZembAIQuickPickTile& local = section.tile(Section::local);
            EXPECT_EQ(local.content().title, QStringLiteral("Free (Local)"));
            EXPECT_EQ(local.content().badge.text, QString::fromUtf8(c.localBadge));
            EXPECT_EQ(local.content().badge.textColour, ZembGlassTokens::success());
            EXPECT_EQ(local.content().description, QString::fromUtf8(c.localDescription));
        }
    }
    const Section& section = render(makeRows({managedAuto, mini, sonnet}));
    EXPECT_EQ(section.tile(Section::automatic).content().badge.text, QStringLiteral("Recommended"));
    EXPECT_EQ(section.tile(Section::fast).content().badge.text, QStringLiteral("Everyday"));
    EXPECT_EQ(section.tile(Section::fast).content().badge.textColour, ZembGlassTokens::accentCyan());
    EXPECT_EQ(section.tile(Section::capable).content().badge.text, QStringLiteral("Detailed"));
    EXPECT_EQ(section.tile(Section::capable).content().badge.textColour, accent_);
    EXPECT_EQ(section.tile(Section::capable).content().description,
              QStringLiteral("Best for deep analysis, coding, and complex multi-step work."));
}

TEST_F(AICardQuickPicks, SelectedTilesAndTheActiveChip) {
    // With no managed row, automatic and fast both fall to gpt-5-mini, so they have to be selected
    // and deselected together.
    const Rows rows = makeRows({sonnet, mini});
    // Matching ignores case and outer blanks and accepts the id with or without its provider. An
    // unmatched model is shown exactly as typed, so three blanks stay three blanks after "Active:
    // ", and an empty string alone gives the automatic name.
    struct Case {
        const char* model;
        bool miniSelected;
        const char* chip;
    };
    const Case cases[] = {
        {"gpt-5-mini", true, "Active: openai/gpt-5-mini name"},
        {" GPT-5-MINI \n", true, "Active: openai/gpt-5-mini name"},
        {"openai/gpt-5-mini", true, "Active: openai/gpt-5-mini name"},
        {" unknown-Model ", false, "Active:  unknown-Model "},
        {"", false, "Active: Zembrakor Auto"},
        {"   ", false, "Active:    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        config_.model = c.model;
        const Section& section = render(rows);
        for (Section::Tile which : {Section::automatic, Section::fast}) {
            const ZembAIQuickPickTile& tile = section.tile(which);
            EXPECT_EQ(tile.isSelectedTile(), c.miniSelected);
            EXPECT_EQ(tile.content().badge.text,
                      c.miniSelected ? QStringLiteral("✓ Selected") : QString(which == Section::automatic
                                                                                  ? QStringLiteral("Recommended")
                                                                                  : QStringLiteral("Everyday")));
            // Fill and border must change along with the badge: a selected tile tints both from
            // the card's accent, at 0.16 and 0.8.
            EXPECT_EQ(tile.fillColour(), c.miniSelected ? withOpacity(accent_, 0.16) : ZembGlassTokens::surface1());
            EXPECT_EQ(tile.borderColour(), c.miniSelected ? withOpacity(accent_, 0.8) : ZembGlassTokens::borderSubtle());
        }
        // The capable tile holds the sonnet row, which no case names, so a selection here would
        // mean that the match is too loose.
        EXPECT_FALSE(section.tile(Section::capable).isSelectedTile());
        EXPECT_EQ(section.activeChip().text(), QString::fromUtf8(c.chip));
        EXPECT_EQ(section.activeChip().chip().textColour, accent_);
    }
    EXPECT_TRUE(writes_.empty()) << "drawing never writes the setting";
}

TEST_F(AICardQuickPicks, AMissingPickLeavesNoGap) {
    const Section& section = render(makeRows({managedAuto, sonnet, {"ollama/llama3.2", "ollama", true}}));
    ASSERT_EQ(section.shownTiles().size(), 3u);
    const QRect autoCell = section.tile(Section::automatic).geometry();
    const QRect capableCell = section.tile(Section::capable).geometry();
    const QRect localCell = section.tile(Section::local).geometry();
    EXPECT_FALSE(section.tile(Section::fast).isVisibleTo(card_.get()));
    // Two equal columns: capable takes the second cell of the first row, local the first of
    // the second.
    EXPECT_EQ(capableCell.top(), autoCell.top());
    // QRect::right() is the last column inside the rectangle, so 1 is added to reach the edge and
    // then 8 for the gap. A cell at 0 with width 100 has right() 99, and its neighbour starts at
    // 108. bottom() works the same way below.
    EXPECT_EQ(capableCell.left(), autoCell.right() + 1 + 8);
    EXPECT_EQ(capableCell.width(), autoCell.width());
    EXPECT_EQ(localCell.left(), autoCell.left());
    EXPECT_EQ(localCell.top(), autoCell.bottom() + 1 + 8);
    EXPECT_GE(autoCell.height(), 84);
}

TEST_F(AICardQuickPicks, ATapRewritesTheSetting) {
    ::setenv("ZEMBRAKOR_API_URL", "https://gw.example/", 1);
    makeCard();
    showCard();
    // The card exists already, so render just draws these rows. The gateway address set above ends
    // in a slash, and the endpoint expected below has a single slash before "v1".
    const Section& section = render(makeRows({managedAuto, mini}));
    ZembAIQuickPickTile& tile = section.tile(Section::automatic);
    click(tile, QPoint(2, 2));  // a corner of the tile counts too
    ASSERT_EQ(writes_.size(), 1u);
    EXPECT_EQ(json(writes_[0]), json::parse(R"({"provider":"zembrakorCredits",
        "endpointURL":"https://gw.example/v1/ai/chat/completions","model":"zembrakor-auto"})"));
    // The card draws itself again a turn later, from the store's rows, with the tile selected.
    zembFlushEvents();
    // The tap has put "zembrakor-auto" into config_ through the binding, and the redraw reads it
    // back from there.
    EXPECT_TRUE(card_->quickPicksSection().tile(Section::automatic).isSelectedTile());
}

TEST_F(AICardQuickPicks, TurkishTexts) {
    // Selects the fast tile, whose badge then reads "✓ Seçili". The managed router takes the
    // automatic tile, so that one stays unselected and shows its own badge.
    config_.model = "gpt-5-mini";
    makeCard(ZembLanguage::tr);
    // Calls the section directly and not the fixture's render: the card is never shown, so there
    // is no appear task to wait for, and the texts can be read from hidden tiles.
    card_->quickPicksSection().render(makeRows({managedAuto, mini, sonnet, {"ollama/llama3.2", "ollama", true}}),
                                      ZembLanguage::tr);
    const Section& turkish = card_->quickPicksSection();
    EXPECT_EQ(turkish.tile(Section::automatic).content().title, QStringLiteral("Otomatik"));
    EXPECT_EQ(turkish.tile(Section::automatic).content().badge.text, QStringLiteral("Önerilen"));
    EXPECT_EQ(turkish.tile(Section::fast).content().badge.text, QStringLiteral("✓ Seçili"));
    EXPECT_EQ(turkish.tile(Section::capable).content().title, QStringLiteral("En Güçlü"));
    EXPECT_EQ(turkish.tile(Section::local).content().badge.text, QStringLiteral("Çevrimdışı"));
    EXPECT_EQ(turkish.tile(Section::local).content().description,
              QStringLiteral("Ollama kuruluysa kredi harcamadan bilgisayarınızda ücretsiz çalışır."));
    EXPECT_EQ(turkish.activeChip().text(), QStringLiteral("Aktif: openai/gpt-5-mini name"));
    const auto* title = turkish.findChild<ZembStatusText*>(QStringLiteral("quickPicksTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("2. Hızlı Model Seçimi"));
}

}  // namespace AICardQuickPicksTests
