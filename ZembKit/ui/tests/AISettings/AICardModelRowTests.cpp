/*
 * Checks how a model row turns into what is drawn, without a card or a window. Rows are either
 * filled in by hand or built from a catalog and discovered local models; ZembAIModelRowLook then
 * turns a row into texts, chips and colours, and the delegate's layout() turns that look into
 * rectangles for a given width. The tests follow the same path: price labels first, then chips and
 * tints, then language and markup, and last the geometry. No state is shared between them, apart
 * from the constant accent colour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogDocument.hpp"
#include "ZembKit/core/AI/Catalog/ZembUnifiedCatalogBuilder.hpp"
#include "ZembKit/core/tests/support/ZembTestAICatalogFixtures.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowDelegate.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowLook.hpp"
#include "ZembKit/ui/Credits/ZembCreditsUIFormatter.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

using json = nlohmann::json;

const QColor accent = QColor::fromRgb(0x38, 0xE8, 0xFF);

// Scales the alpha a colour already has instead of replacing it: an opaque colour at 0.14 ends at
// 0.14, one that is half transparent at 0.07. Tokens that are translucent themselves thus keep
// their share.
QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// With neither price the row has no pricing at all, which is labelled differently from a pricing
// whose prices are missing. One price is enough to create it, and the other then stays unset.
ZembUnifiedModelRowItem cloudRow(std::optional<double> input, std::optional<double> output) {
    ZembUnifiedModelRowItem row;
    row.id = "openai/m";
    row.apiModelId = "m";
    row.displayName = "M";
    row.providerId = "openai";
    row.vendor = "OpenAI";
    if (input || output) {
        row.pricing = ZembAIModelPricing{};
        row.pricing->inputPer1M = input;
        row.pricing->outputPer1M = output;
    }
    return row;
}

// Rows as the card gets them: built from a catalog and the local servers' models on a host
// of `hostGB` gigabytes.
std::vector<ZembUnifiedModelRowItem> built(const std::vector<json>& models,
                                           const std::vector<ZembAIDiscoveredLocalModel>& discovered, double hostGB,
                                           ZembLanguage language = ZembLanguage::en) {
    // The catalog is dumped to text and decoded again, so the rows pass through the real decoder
    // and not through hand-made structures.
    const auto document = ZembAIModelCatalogDocument::decode(zembTestAICatalog(models).dump());
    return ZembUnifiedCatalogBuilder::buildRows(document, discovered, language, hostGB);
}

// Gives a reference into the caller's vector, which must outlive it, so a temporary must not be
// passed. An unknown id is recorded as a failure and the first row stands in, which lets the
// remaining checks run; the vector must not be empty for that.
const ZembUnifiedModelRowItem& rowWithId(const std::vector<ZembUnifiedModelRowItem>& rows, const std::string& id) {
    for (const auto& row : rows)
        if (row.id == id)
            return row;
    ADD_FAILURE() << "no row " << id;
    return rows.front();
}

// Without a minimum the key is left out altogether. That is a different input from a minimum of 0,
// and the chip test uses both.
json localModel(const std::string& tag, std::optional<double> minRam) {
    json spec = zembTestAIModel("ollama/" + tag, "ollama", "local");
    spec["apiModelId"] = tag;
    spec["localSpecs"] = {{"ollamaTag", tag}};
    if (minRam)
        spec["localSpecs"]["minRamGb"] = *minRam;
    return spec;
}

std::vector<QString> texts(const std::vector<ZembAIChip>& chips) {
    std::vector<QString> result;
    for (const auto& chip : chips)
        result.push_back(chip.text);
    return result;
}

}  // namespace

// Walks the price tiers at their edges. An input price up to and including 0.35 is very economical
// and 0.36 is not; 1.25 is still economical; 4 is still standard and 4.01 is premium. A missing
// input counts as 0, and the label is "Free" when the output is 0 or missing too: input 0 with
// output 2 is already "Very Economical".
TEST(AICardModelRow, TierLabelFollowsTheInputPrice) {
    // Every ordered comparison with NaN is false, so such a price passes no upper limit and has to
    // end in the highest tier, not in a cheap or free one.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ZembUnifiedModelRowItem row;
        const char* english;
        const char* turkish;
    };
    // By price alone, an input of 5 would be premium. The local and router rows carry it to show
    // that their flags are looked at before the price.
    ZembUnifiedModelRowItem local = cloudRow(5, 5);
    local.isLocal = true;
    ZembUnifiedModelRowItem router = cloudRow(5, 5);
    router.isManagedAutoRouter = true;
    const Case cases[] = {
        {"local, whatever its price", local, "Free · Local", "Ücretsiz · Yerel"},
        {"the automatic router", router, "Smart · Economical", "Akıllı · Ekonomik"},
        {"no pricing", cloudRow(std::nullopt, std::nullopt), "Credits / API", "Kredi / Anahtar"},
        {"pricing without prices", [] {
             // cloudRow() leaves pricing unset when both prices are missing, so the present but
             // empty pricing has to be put in by hand.
             ZembUnifiedModelRowItem row = cloudRow(std::nullopt, std::nullopt);
             row.pricing = ZembAIModelPricing{};
             return row;
         }(), "Free", "Ücretsiz"},
        {"no input, output 0", cloudRow(std::nullopt, 0.0), "Free", "Ücretsiz"},
        {"input 0, output 0", cloudRow(0.0, 0.0), "Free", "Ücretsiz"},
        {"input 0, output 2", cloudRow(0.0, 2.0), "Very Economical", "Çok Ekonomik"},
        {"no input, output 2", cloudRow(std::nullopt, 2.0), "Very Economical", "Çok Ekonomik"},
        {"input 0.35", cloudRow(0.35, 1.0), "Very Economical", "Çok Ekonomik"},
        {"input 0.36", cloudRow(0.36, 1.0), "Economical", "Ekonomik"},
        {"input 1.25", cloudRow(1.25, 1.0), "Economical", "Ekonomik"},
        {"input 4", cloudRow(4.0, 1.0), "Standard", "Standart"},
        {"input 4.01", cloudRow(4.01, 1.0), "Premium", "Üst Düzey"},
        {"input not a number", cloudRow(notANumber, 1.0), "Premium", "Üst Düzey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The literals hold Turkish letters as UTF-8 bytes and are decoded as such.
        EXPECT_EQ(ZembAIModelRowLook::tierLabel(c.row, ZembLanguage::en), QString::fromUtf8(c.english));
        EXPECT_EQ(ZembAIModelRowLook::tierLabel(c.row, ZembLanguage::tr), QString::fromUtf8(c.turkish));
    }
}

TEST(AICardModelRow, ChipsAndTheirTints) {
    // An 8 GB host: a model asking for 16 exceeds it.
    json router = zembTestAIModel("zembrakor/zembrakor-auto", "zembrakor");
    json seeing = zembTestAIModel("openai/seeing");
    seeing["capabilities"]["vision"] = true;
    json thinking = zembTestAIModel("openai/thinking");
    thinking["capabilities"]["reasoning"] = true;
    json both = zembTestAIModel("openai/both");
    both["capabilities"]["vision"] = true;
    both["capabilities"]["reasoning"] = true;
    // The two discovered models cover both ways of being installed: "none" has a catalog entry and
    // marks that row as ready, while "ghost:1b" has no entry and becomes a row of its own.
    const auto rows = built({router, seeing, thinking, both, localModel("big", 16), localModel("mid", 7.5),
                             localModel("none", 0), localModel("unset", std::nullopt)},
                            {{"ollama/ghost:1b", "ollama", "ghost:1b", "ghost:1b (Ollama)", 1'288'490'189, std::nullopt},
                             {"ollama/none", "ollama", "none", "none (Ollama)", 0, std::nullopt}},
                            8);
    struct Case {
        const char* id;
        std::vector<QString> chips;
        std::vector<QColor> tints;
        std::vector<QString> titleChips;
    };
    const QColor success = ZembGlassTokens::success();
    const QColor secondary = ZembGlassTokens::textSecondary();
    // The tints carry meaning. A memory chip warns when the minimum fits the host (7.5 of 8 GB)
    // and turns to danger when it exceeds it (16 of 8 GB), whereas a known download size is shown
    // in the success colour. Vision alone stays secondary; deep thinking, with or without vision,
    // takes the accent.
    const Case cases[] = {
        {"zembrakor/zembrakor-auto", {"Smart · Economical", "Vision & Deep Thinking"}, {secondary, accent},
         {"Recommended"}},
        {"openai/seeing", {"Credits / API", "Vision"}, {secondary, secondary}, {}},
        {"openai/thinking", {"Credits / API", "Deep Thinking"}, {secondary, accent}, {}},
        {"openai/both", {"Credits / API", "Vision & Deep Thinking"}, {secondary, accent}, {}},
        {"ollama/big", {"Free · Local", "16+ GB RAM"}, {success, ZembGlassTokens::danger()}, {}},
        {"ollama/mid", {"Free · Local", "8+ GB RAM"}, {success, ZembGlassTokens::warning()}, {}},
        // Minimum 0 and a reported size of 0: no memory chip.
        {"ollama/none", {"Free · Local"}, {success}, {"Ready on this computer"}},
        {"ollama/unset", {"Free · Local"}, {success}, {}},
        // Unmatched and installed: its size, no capability chip.
        {"ollama/ghost:1b", {"Free · Local", QString::fromStdString(ZembCreditsUIFormatter::formatBytes(1'288'490'189))},
         {success, success}, {"Ready on this computer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto look = ZembAIModelRowLook::make(rowWithId(rows, c.id), false, ZembLanguage::en, accent);
        EXPECT_EQ(texts(look.chips), c.chips);
        // Stops the test when the counts differ, since the loop below indexes the chips by the
        // expected number of tints.
        ASSERT_EQ(look.chips.size(), c.tints.size());
        for (std::size_t index = 0; index < c.tints.size(); ++index) {
            EXPECT_EQ(look.chips[index].textColour, c.tints[index]) << index;
            // A chip's fill is its own text colour at 14 percent, so one tint decides both.
            EXPECT_EQ(look.chips[index].fill, withOpacity(c.tints[index], 0.14)) << index;
        }
        EXPECT_EQ(texts(look.titleChips), c.titleChips);
    }
    // Units are steps of 1024: 1,288,490,189 / 1,073,741,824 is 1.2. Steps of 1000 would give 1.3.
    EXPECT_EQ(ZembCreditsUIFormatter::formatBytes(1'288'490'189), "1.2 GB");
    // The minimum rounds half away from zero.
    ZembUnifiedModelRowItem half = cloudRow(std::nullopt, std::nullopt);
    // 0.5 is the telling case, since rounding half to even would give 0. 7.5 becomes 8 either way,
    // and 8.49 shows that the value is not simply rounded up.
    for (const auto& [minimum, text] : std::vector<std::pair<double, QString>>{{7.5, "8+ GB RAM"}, {8.49, "8+ GB RAM"},
                                                                               {0.5, "1+ GB RAM"}}) {
        half.minRamGb = minimum;
        EXPECT_EQ(ZembAIModelRowLook::memoryChip(half).text, text) << minimum;
    }
}

TEST(AICardModelRow, TextsInTurkishAndAsPlainText) {
    json marked = zembTestAIModel("openai/marked");
    // Names and summaries may contain markup or ampersands. They must reach the look character for
    // character, neither escaped nor stripped.
    marked["displayName"] = "<b>Bold</b> & co";
    marked["summary"] = {{"en", "<i>english</i>"}, {"tr", ""}};
    // The language is needed twice: by the builder here, and by make() for the labels of the
    // chips.
    const auto rows = built({marked, localModel("yerel", 4)}, {}, 64, ZembLanguage::tr);
    const auto look = ZembAIModelRowLook::make(rowWithId(rows, "openai/marked"), false, ZembLanguage::tr, accent);
    EXPECT_EQ(look.title, QStringLiteral("<b>Bold</b> & co"));
    // An empty Turkish summary falls back to the English one.
    EXPECT_EQ(look.summary, QStringLiteral("<i>english</i>"));
    EXPECT_EQ(look.chips.front().text, QStringLiteral("Kredi / Anahtar"));
    const auto local = ZembAIModelRowLook::make(rowWithId(rows, "ollama/yerel"), false, ZembLanguage::tr, accent);
    EXPECT_EQ(local.chips.front().text, QStringLiteral("Ücretsiz · Yerel"));
    // A copy, because the row found is const. Setting the flag by hand gives the title chip
    // without a discovered model.
    ZembUnifiedModelRowItem installed = rowWithId(rows, "ollama/yerel");
    installed.isInstalledLocally = true;
    EXPECT_EQ(texts(ZembAIModelRowLook::make(installed, false, ZembLanguage::tr, accent).titleChips),
              std::vector<QString>{QStringLiteral("Bu bilgisayarda hazır")});
}

TEST(AICardModelRow, SelectedRowAndItsLayout) {
    ZembAIModelRowDelegate delegate;
    ZembUnifiedModelRowItem row = cloudRow(0.25, 2);
    row.displayName = "GPT-5 mini";
    row.summaryText = "Fast, low-cost reasoning for everyday work.";
    row.supportsVision = row.supportsReasoning = true;

    const auto plain = ZembAIModelRowLook::make(row, false, ZembLanguage::en, accent);
    // The same row made twice, differing just in the selected flag, so every difference checked
    // below comes from the selection.
    const auto chosen = ZembAIModelRowLook::make(row, true, ZembLanguage::en, accent);
    EXPECT_EQ(plain.background, ZembGlassTokens::surface1());
    EXPECT_EQ(plain.border, ZembGlassTokens::borderSubtle());
    EXPECT_EQ(chosen.background, ZembGlassTokens::surface3());
    EXPECT_EQ(chosen.border, withOpacity(accent, 0.8));
    // The checkmark's rectangle is optional and absent on an unselected row, so it must be tested
    // before it is read.
    EXPECT_FALSE(delegate.layout(plain, 500).checkmark);
    const auto selected = delegate.layout(chosen, 500);
    ASSERT_TRUE(selected.checkmark);
    EXPECT_EQ(chosen.checkmarkColour, accent);
    // The checkmark at the trailing edge inside the padding, the vendor just before it.
    EXPECT_NEAR(selected.checkmark->right(), 490, 0.5);
    EXPECT_LT(selected.vendor.right(), selected.checkmark->left());

    // Title line, summary and chips stacked inside the frame, nothing overlapping.
    EXPECT_EQ(selected.summaryLines, QStringList{QString::fromStdString(row.summaryText)});
    EXPECT_LT(selected.title.bottom(), selected.summary.top());
    ASSERT_EQ(selected.chips.size(), 2u);
    EXPECT_LT(selected.summary.bottom(), selected.chips[0].top());
    EXPECT_LT(selected.chips[0].right(), selected.chips[1].left());
    EXPECT_TRUE(selected.frame.contains(selected.chips[1]));

    // An empty summary leaves two lines: the title line and the chips.
    ZembUnifiedModelRowItem bare = row;
    // The summary's line must vanish along with its text; a gap kept for it would leave the height
    // unchanged.
    bare.summaryText.clear();
    const auto twoLines = delegate.layout(ZembAIModelRowLook::make(bare, false, ZembLanguage::en, accent), 500);
    EXPECT_TRUE(twoLines.summaryLines.isEmpty());
    EXPECT_LT(twoLines.height, selected.height);

    // A long summary takes two lines at most; a narrow row elides the title, never
    // pushing the vendor out of the frame.
    ZembUnifiedModelRowItem wordy = row;
    // The second word has 300 letters and no place to break, far more than two lines of a row 240
    // wide can hold. The last line must therefore end in an ellipsis, and so must the title of 80
    // capitals.
    wordy.summaryText = std::string(40, 'w') + " " + std::string(300, 'x');
    wordy.displayName = std::string(80, 'N');
    const auto narrow = delegate.layout(ZembAIModelRowLook::make(wordy, false, ZembLanguage::en, accent), 240);
    EXPECT_EQ(narrow.summaryLines.size(), 2);
    EXPECT_TRUE(narrow.summaryLines.back().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(narrow.shownTitle.endsWith(QStringLiteral("…")));
    // The title gives way and the vendor keeps its place: it starts at or after the title's end
    // and still lies inside the frame.
    EXPECT_LE(narrow.title.right(), narrow.vendor.left());
    EXPECT_GE(narrow.vendor.left(), narrow.frame.left());
    // Measuring without the lines gives the same height as drawing.
    EXPECT_EQ(delegate.layout(ZembAIModelRowLook::make(wordy, false, ZembLanguage::en, accent), 240, false).height,
              narrow.height);
}
