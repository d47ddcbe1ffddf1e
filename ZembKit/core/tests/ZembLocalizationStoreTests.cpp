/*
 * Checks how a localization store turns an English text, a Turkish text and an optional key into
 * the text of one language. Most tests share a fixture: they write JSON catalogs into folders
 * below a temporary home, build a store over those folders and compare what resolve returns. Order
 * matters, because a lookup caches a language's catalog, even an empty one. Files must therefore
 * be on disk before the first lookup, or the cache must be emptied by reloadCatalogs or
 * registerSearchDirectory. Later tests cover override packs, oversized catalogs, concurrent
 * readers, the pack's JSON form and the standard folders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZembKit/core/Localization/ZembLocalizationPack.hpp"
#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Platform/ZembKitBundle.hpp"
#include "ZembKit/core/tests/support/LZFSETestEncoder.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"

namespace {

namespace fs = std::filesystem;
using L = ZembLanguage;
using Block = LZFSETestEncoder::Block;

// Replaces the whole file if it exists. The stream is a temporary, so it is flushed and closed
// when the statement ends, and a store can read the file right after the call.
void write(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

// The code field is "xx" even when the result is saved as de.json, so the German lookups below
// pass only if that field does not have to agree with the file's name.
std::string pack(const nlohmann::json& strings, const nlohmann::json& templates = nlohmann::json::object()) {
    return nlohmann::json{{"code", "xx"}, {"strings", strings}, {"templates", templates}}.dump();
}

// A store over three folders of its own: one extra folder, then stand-ins for "Custom"
// and the application's "Localizations".
class LocalizationStoreTest : public ::testing::Test {
protected:
    fs::path extra() const { return home_.path() / "extra"; }
    fs::path custom() const { return home_.path() / "Custom"; }
    fs::path application() const { return home_.path() / "Application"; }

    // Folder precedence is set here: extra() is registered on the store itself, and the callback
    // lists custom() before application(). The lambda keeps a pointer to the fixture, so a store
    // must not outlive the test that made it. None of the folders has to exist.
    ZembLocalizationStore makeStore() {
        return ZembLocalizationStore({extra()}, [this] {
            return std::vector<fs::path>{custom(), application()};
        });
    }

    // Passes "tr: " plus the English text as the Turkish argument. No test expects such a text, so
    // a German lookup that wrongly fell back to Turkish would show up as a mismatch.
    std::string de(ZembLocalizationStore& store, const std::string& en, std::optional<std::string> key = {}) {
        return store.resolve(key, en, "tr: " + en, L::de);
    }

    // gtest builds a new fixture object for each test, so files written below this home belong to
    // one test.
    ZembTemporaryHome home_;
};

TEST_F(LocalizationStoreTest, EnglishAndTurkishComeFromTheCallSite) {
    // These catalogs hold other texts than the call passes, so "Howdy" or "Selam" in a result
    // would mean that a file was consulted for English or Turkish.
    write(application() / "en.json", R"({"Hello": "Howdy"})");
    write(application() / "tr.json", R"({"Hello": "Selam"})");
    auto store = makeStore();
    EXPECT_EQ(store.resolve(std::nullopt, "Hello", "Merhaba", L::en), "Hello");
    EXPECT_EQ(store.resolve(std::nullopt, "Hello", "Merhaba", L::tr), "Merhaba");
    // An empty Turkish text counts as missing, and the English one is used instead.
    EXPECT_EQ(store.resolve(std::nullopt, "Hello", "", L::tr), "Hello");
    EXPECT_EQ(store.resolve(std::nullopt, "Hello", "Merhaba", L::de), "Hello");  // no German file
}

TEST_F(LocalizationStoreTest, StrongerFoldersWinKeyByKey) {
    // D stands in all three folders, A and B in two, C in one, and E in none, so the expectations
    // separate every step of the search. The extra folder uses a flat map while the others use
    // packs, so the two formats also mix in one lookup.
    write(application() / "de.json", pack({{"A", "app A"}, {"B", "app B"}, {"C", "app C"}, {"D", "app D"}}));
    write(custom() / "de.json", pack({{"A", "custom A"}, {"B", ""}, {"D", "custom D"}}));
    write(extra() / "de.json", R"({"D": "extra D"})");
    auto store = makeStore();
    struct Case {
        std::string en;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{{"A", "custom A"},  // Custom beats the application folder
                                           {"B", "app B"},     // an empty value never overrides
                                           {"C", "app C"},
                                           {"D", "extra D"},  // extra folders beat everything
                                           {"E", "E"}}) {
        EXPECT_EQ(de(store, c.en), c.expected) << c.en;
    }
}

TEST_F(LocalizationStoreTest, KeysAndTemplates) {
    write(application() / "de.json", pack({{"greeting", "Servus"}, {"Hello", "Hallo"}, {"empty.key", ""}},
                                          {{"Blocked {0} of {1}", "{0} von {1} blockiert"}}));
    auto store = makeStore();
    // A key is tried before the English text: "greeting" gives "Servus" although "Hello" has its
    // own entry. A key that is absent, or whose value is empty, leads on to the entry for "Hello".
    EXPECT_EQ(de(store, "Hello", "greeting"), "Servus");
    EXPECT_EQ(de(store, "Hello", "missing"), "Hallo");
    EXPECT_EQ(de(store, "Hello", "empty.key"), "Hallo");
    EXPECT_EQ(store.string("greeting", "Hello", "Merhaba", L::de), "Servus");
    EXPECT_EQ(de(store, "Blocked 3 of 40"), "\u20683\u2069 von \u206840\u2069 blockiert");
}

TEST_F(LocalizationStoreTest, TextsBuiltFromTemplatesAreTranslatedByTheCatalogsTemplate) {
    const std::string host = "x.example";
    // zembTemplate inserts the values bare. The isolates appear only when the store fills a
    // catalog's template.
    EXPECT_EQ(zembTemplate("Blocked {0} of {1}", {"3", "40"}), "Blocked 3 of 40");
    EXPECT_EQ(zembTemplate("{1} içinden {0}, {1}", {"a", "b"}), "b içinden a, b");
    // One pass: a value holding a placeholder stays as it is; numbers without a value,
    // and braces that hold no number, stay as written.
    EXPECT_EQ(zembTemplate("{0} and {1}", {"{1}", "y"}), "{1} and y");
    EXPECT_EQ(zembTemplate("{0} {2} {} {x} {", {host}), "x.example {2} {} {x} {");

    write(application() / "de.json", pack({}, {{"Connect your {0} account", "Verbinde dein Konto bei {0}"}}));
    auto store = makeStore();
    // The store receives the finished text "Connect your x.example account", not its template, and
    // has to recover "x.example" by matching it against the catalog's template.
    const std::string en = zembTemplate("Connect your {0} account", {host});
    EXPECT_EQ(store.resolve(std::nullopt, en, zembTemplate("{0} hesabınızı bağlayın", {host}), L::de),
              "Verbinde dein Konto bei \u2068x.example\u2069");
    // For Turkish the call site's text is returned unchanged, so there are no isolates around the
    // host.
    EXPECT_EQ(store.resolve(std::nullopt, en, zembTemplate("{0} hesabınızı bağlayın", {host}), L::tr),
              "x.example hesabınızı bağlayın");
}

TEST_F(LocalizationStoreTest, ChildLanguagesFallBackToTheirParent) {
    // "Only here" is in both Portuguese files, which shows that the child's own text comes before
    // its parent's.
    write(application() / "pt-PT.json", R"({"Only here": "Só cá"})");
    write(application() / "pt-BR.json", R"({"Only here": "Só aqui", "Shared": "Compartilhado"})");
    write(application() / "zh-Hans.json", R"({"Shared": "共享"})");
    auto store = makeStore();
    struct Case {
        L language;
        std::string en;
        std::string expected;
    };
    // European Portuguese falls back to pt-BR and traditional Chinese to zh-Hans. A text that
    // neither child nor parent has ends as the English one. German must not pick up "Shared" from
    // the catalogs of other languages.
    const std::vector<Case> cases = {
        {L::ptPT, "Only here", "Só cá"}, {L::ptPT, "Shared", "Compartilhado"}, {L::zhHant, "Shared", "共享"},
        {L::ptPT, "Nowhere", "Nowhere"}, {L::de, "Shared", "Shared"},  // no parent
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.resolve(std::nullopt, c.en, "", c.language), c.expected) << c.en;
    }
}

TEST_F(LocalizationStoreTest, ReadsCompressedAndPlainFiles) {
    const std::string german = pack({{"Hello", "Hallo (lzfse)"}});
    struct Case {
        std::string name;
        std::optional<std::string> compressed;  // de.json.lzfse
        std::optional<std::string> plain;       // de.json
        std::string expected;
    };
    // The plain texts use the delimiter R"x(...)x" because "Hallo (json)" puts a parenthesis
    // directly before a quote, which would end an ordinary raw string. The damaged file is a valid
    // one cut to its first 30 bytes.
    const std::vector<Case> cases = {
        {"compressed alone (LZVN)", LZFSETestEncoder::encode(german, Block::lzvn), std::nullopt,
         "Hallo (lzfse)"},
        {"compressed alone (FSE)", LZFSETestEncoder::encode(german, Block::compressedV2), std::nullopt,
         "Hallo (lzfse)"},
        {"both valid: only the compressed file is read",
         LZFSETestEncoder::encode(german, Block::uncompressed),
         R"x({"Hello": "Hallo (json)", "Other": "Andere"})x", "Hallo (lzfse)"},
        {"damaged compressed file: the plain one counts",
         LZFSETestEncoder::encode(german, Block::lzvn).substr(0, 30), R"x({"Hello": "Hallo (json)"})x",
         "Hallo (json)"},
        {"compressed file holding bad JSON", LZFSETestEncoder::encode("{\"Hello\": ", Block::lzvn),
         R"x({"Hello": "Hallo (json)"})x", "Hallo (json)"},
        {"plain alone", std::nullopt, R"x({"Hello": "Hallo (json)"})x", "Hallo (json)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files of the previous row, so a row without a compressed file cannot read an
        // old one. On the first pass the folder does not exist, and remove_all then does nothing.
        fs::remove_all(application());
        if (c.compressed)
            write(application() / "de.json.lzfse", *c.compressed);
        if (c.plain)
            write(application() / "de.json", *c.plain);
        // A new store for each row, since a cached catalog would hide the files just written.
        auto store = makeStore();
        EXPECT_EQ(de(store, "Hello"), c.expected);
        // "Other" exists only in the plain file, which is not read beside a valid compressed one.
        if (c.expected == "Hallo (lzfse)") {
            EXPECT_EQ(de(store, "Other"), "Other");
        }
    }
}

TEST_F(LocalizationStoreTest, ReadsPacksAndFlatMaps) {
    struct Case {
        std::string name;
        std::string contents;
        std::string expected;  // the German text of "Hello"
    };
    // A file is taken or rejected as a whole. In the flat map with "Count": 3, the "Hello" entry
    // is valid by itself, yet the expected result is the English "Hello", because one value of the
    // wrong type discards the file. Null fields and unknown fields such as "extra" do no harm.
    const std::vector<Case> cases = {
        {"flat map", R"({"Hello": "Hallo"})", "Hallo"},
        {"pack", R"({"code": "de", "isRTL": false, "strings": {"Hello": "Hallo"}, "extra": [1, 2]})",
         "Hallo"},
        {"pack with nulls", R"({"code": null, "strings": {"Hello": "Hallo"}, "templates": null})", "Hallo"},
        {"flat map with a number among its values", R"({"Hello": "Hallo", "Count": 3})", "Hello"},
        {"pack whose isRTL is a text", R"({"isRTL": "no", "strings": {"Hello": "Hallo"}})", "Hello"},
        {"pack whose strings hold a number", R"({"strings": {"Hello": "Hallo", "n": 1}})", "Hello"},
        {"not JSON", "Hello = Hallo", "Hello"},
        {"a JSON array", R"([["Hello", "Hallo"]])", "Hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A weaker folder's file shows that a skipped file lets the search go on.
        write(application() / "de.json", R"({"Fallback": "Rückfall"})");
        write(custom() / "de.json", c.contents);
        auto store = makeStore();
        EXPECT_EQ(de(store, "Hello"), c.expected);
        // Checked for accepted and rejected files alike: "Fallback" is in no custom file here, so
        // it has to come from the application folder each time.
        EXPECT_EQ(de(store, "Fallback"), "Rückfall");
    }
}

TEST_F(LocalizationStoreTest, CatalogsStayCachedUntilReloaded) {
    auto store = makeStore();
    EXPECT_EQ(de(store, "Hello"), "Hello");  // cached empty
    write(application() / "de.json", R"({"Hello": "Hallo"})");
    // The earlier miss was cached as an empty catalog, so the new file stays unseen until
    // reloadCatalogs.
    EXPECT_EQ(de(store, "Hello"), "Hello");
    store.reloadCatalogs();
    EXPECT_EQ(de(store, "Hello"), "Hallo");
    write(application() / "de.json", R"({"Hello": "Servus"})");
    // A catalog that was found is cached as firmly as a miss: "Servus" is on disk, but "Hallo" is
    // still served.
    EXPECT_EQ(de(store, "Hello"), "Hallo");
    store.preloadIfNeeded(L::fr);  // another language leaves German alone
    EXPECT_EQ(de(store, "Hello"), "Hallo");
}

TEST_F(LocalizationStoreTest, RegisteringAFolderPutsItFirstOnceAndEmptiesTheCache) {
    const fs::path a = home_.path() / "a", b = home_.path() / "b";
    write(a / "de.json", R"({"Hello": "from a"})");
    write(b / "de.json", R"({"Hello": "from b"})");
    auto store = makeStore();
    EXPECT_EQ(de(store, "Hello"), "Hello");
    // Registration must empty the cache, because the lookup before it has already cached German as
    // empty.
    store.registerSearchDirectory(a);
    EXPECT_EQ(de(store, "Hello"), "from a");
    store.registerSearchDirectory(b);
    EXPECT_EQ(de(store, "Hello"), "from b");
    write(b / "de.json", R"({"Hello": "from b, changed"})");
    store.registerSearchDirectory(a);  // stays behind b, but the cache is emptied
    // Each wrong behaviour would give its own text here: "from a" if registering again moved the
    // folder to the front, "from b" if the cache had been kept.
    EXPECT_EQ(de(store, "Hello"), "from b, changed");
}

TEST_F(LocalizationStoreTest, OverridePackWinsForEveryLanguage) {
    write(application() / "de.json", R"({"Hello": "Hallo", "Bye": "Tschüss"})");
    write(home_.path() / "pack.json", pack({{"Hello", "Hi there"}, {"Bye", ""}, {"key.one", "By key"}}));
    auto store = makeStore();
    // An override pack belongs to no language. It even replaces English and Turkish, which
    // otherwise come from the call site.
    store.loadJSONPack(home_.path() / "pack.json");
    for (L language : {L::en, L::tr, L::de}) {
        EXPECT_EQ(store.resolve(std::nullopt, "Hello", "Merhaba", language), "Hi there");
        // An override found by key beats the one found by text: both "key.one" and "Hello" are in
        // the pack, and "By key" wins.
        EXPECT_EQ(store.resolve("key.one", "Hello", "Merhaba", language), "By key");
    }
    EXPECT_EQ(store.resolve(std::nullopt, "Bye", "Güle güle", L::tr), "Güle güle");  // empty override
    // The empty override of "Bye" is skipped, so German goes on to its catalog and finds
    // "Tschüss".
    EXPECT_EQ(store.resolve(std::nullopt, "Bye", "", L::de), "Tschüss");

    // A compressed flat map replaces the pack as a whole.
    write(home_.path() / "flat.json.lzfse", LZFSETestEncoder::encode(R"({"Bye": "Ciao"})", Block::lzvn));
    store.loadJSONPack(home_.path() / "flat.json.lzfse");
    // "Hello" is back to the call site's text because the second pack has no such entry; overrides
    // of successive packs are not merged.
    EXPECT_EQ(store.resolve(std::nullopt, "Hello", "Merhaba", L::en), "Hello");
    EXPECT_EQ(store.resolve(std::nullopt, "Bye", "", L::en), "Ciao");

    store.clearCustomPack();
    EXPECT_EQ(store.resolve(std::nullopt, "Bye", "", L::en), "Bye");
}

TEST_F(LocalizationStoreTest, AFailedPackLoadKeepsTheOverrides) {
    write(home_.path() / "good.json", R"({"Hello": "Hi there"})");
    write(home_.path() / "bad.json", R"({"strings": {"Hello": 5}})");
    write(home_.path() / "bad.json.lzfse", "bvx-garbage");
    write(home_.path() / "broken.json", "{");
    auto store = makeStore();
    store.loadJSONPack(home_.path() / "good.json");
    struct Case {
        fs::path file;
        ZembLocalizationError::Kind kind;
    };
    // The kind names the step that failed. A missing file or a folder cannot be read, garbage
    // under an .lzfse name cannot be decompressed, and bad JSON or a number in place of a text
    // cannot be decoded.
    for (const auto& c :
         std::vector<Case>{{home_.path() / "missing.json", ZembLocalizationError::Kind::read},
                           {home_.path(), ZembLocalizationError::Kind::read},
                           {home_.path() / "bad.json.lzfse", ZembLocalizationError::Kind::decompression},
                           {home_.path() / "bad.json", ZembLocalizationError::Kind::decoding},
                           {home_.path() / "broken.json", ZembLocalizationError::Kind::decoding}}) {
        SCOPED_TRACE(c.file.string());
        try {
            store.loadJSONPack(c.file);
            // Reached only when nothing was thrown. ADD_FAILURE records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "loaded";
        } catch (const ZembLocalizationError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.description();
            EXPECT_FALSE(error.description().empty());
        }
        // good.json was loaded once, before the loop, so its override has to survive every failed
        // load in turn.
        EXPECT_EQ(store.resolve(std::nullopt, "Hello", "", L::en), "Hi there");
    }
}

// A catalog larger than a pack, or one whose text would be, is set aside unread: the next
// folder's texts serve, and no later load reads it. One given as the override pack is refused.
TEST_F(LocalizationStoreTest, ACatalogLargerThanAPackIsSetAsideUnread) {
    // Adds numbered entries until the text exceeds 1 MiB (1 << 20 = 1,048,576 bytes), then closes
    // the object. The result is valid JSON with a usable "Hello", so its size alone is the reason
    // to refuse it.
    const auto largeMap = [](const std::string& hello) {
        std::string text = R"({"Hello": ")" + hello + "\"";
        for (std::size_t index = 0; text.size() <= (std::size_t{1} << 20); ++index)
            text += ", \"key " + std::to_string(index) + R"(": "some translated text")";
        return text + "}";
    };
    write(application() / "de.json", R"({"Hello": "Hallo"})");
    write(application() / "fr.json", R"({"Hello": "Bonjour"})");
    write(custom() / "de.json", largeMap("Hallo aus dem großen Paket"));
    write(custom() / "fr.json.lzfse", LZFSETestEncoder::encode(largeMap("Bonjour du grand paquet"), Block::lzvn));
    write(home_.path() / "large.json", largeMap("Hi there"));
    auto store = makeStore();
    EXPECT_EQ(de(store, "Hello"), "Hallo");
    EXPECT_EQ(store.resolve(std::nullopt, "Hello", "", L::fr), "Bonjour");
    // Setting aside renames the file in its own folder with a ".damaged-" suffix. Exactly two
    // entries, both with that suffix, prove that the original names are gone.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(custom()))
        names.push_back(item.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are checked by
    // index.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with("de.json.damaged-")) << names[0];
    EXPECT_TRUE(names[1].starts_with("fr.json.lzfse.damaged-")) << names[1];

    try {
        store.loadJSONPack(home_.path() / "large.json");
        ADD_FAILURE() << "loaded";
    } catch (const ZembLocalizationError& error) {
        EXPECT_EQ(error.kind(), ZembLocalizationError::Kind::read) << error.description();
    }
    // The refused pack installed no override, so English is again the call site's text.
    EXPECT_EQ(store.resolve(std::nullopt, "Hello", "", L::en), "Hello");
    EXPECT_TRUE(fs::exists(home_.path() / "large.json")) << "the user's own file stays where it is";
}

TEST_F(LocalizationStoreTest, ServesManyThreadsWhileTheCacheIsEmptied) {
    write(application() / "de.json", pack({{"Hello", "Hallo"}}, {{"Blocked {0} of {1}", "{0} von {1}"}}));
    write(application() / "pt-BR.json", R"({"Hello": "Olá"})");
    // The override touches none of the texts the readers ask for, so their expected results are
    // the same whether or not the pack is loaded at that moment.
    write(home_.path() / "overrides.json", R"({"Unrelated": "Overridden"})");
    auto store = makeStore();
    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                // The three lookups take different paths: a plain entry, a template match, and the
                // fallback from pt-PT to pt-BR. A reader that saw a half-emptied cache would get
                // the English text and count it as wrong.
                if (de(store, "Hello") != "Hallo" || de(store, "Blocked 1 of 2") != "\u20681\u2069 von \u20682\u2069" ||
                    store.resolve(std::nullopt, "Hello", "", L::ptPT) != "Olá") {
                    ++wrong;
                }
            }
        });
    }
    // Each round empties the cache, registers a folder the store already has, then sets and clears
    // the overrides, all while the readers are running.
    for (int i = 0; i < 200; ++i) {
        store.reloadCatalogs();
        store.registerSearchDirectory(extra());
        store.loadJSONPack(home_.path() / "overrides.json");
        store.clearCustomPack();
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

TEST(ZembLocalizationPack, CodesAllSixFields) {
    const ZembLocalizationPack pack{
        "de", "Deutsch", "German", false, {{"Hello", "Hallo"}}, {{"{0} items", "{0} Dinge"}}};
    const nlohmann::json json = pack;
    // The count catches a field that is added to or dropped from the JSON form; the round trip
    // below then compares the values.
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(json.get<ZembLocalizationPack>(), pack);
    // Missing fields are allowed and leave a default pack, but a field of the wrong type throws,
    // such as the number 1 for the boolean isRTL.
    EXPECT_EQ(nlohmann::json::object().get<ZembLocalizationPack>(), ZembLocalizationPack{});
    EXPECT_THROW((void)nlohmann::json::parse(R"({"isRTL": 1})").get<ZembLocalizationPack>(),
                 nlohmann::json::exception);
}

TEST(ZembLocalizationStoreStandardFolders, FollowTheApplicationSupportFolderAndTheKitResources) {
    // Has to be constructed before the folder functions are called, because the paths they return
    // are expected below it.
    ZembTemporaryHome home;
    const fs::path shared = home.path() / ".local/share/Zembrakor/Localizations";
    EXPECT_EQ(ZembLocalizationStore::sharedSuiteLocalizationsDirectory(), shared);
    EXPECT_EQ(ZembLocalizationStore::customLanguagePacksDirectory(), shared / "Custom");
    const auto kit = ZembKitBundle::resourceDirectory();
    ASSERT_TRUE(kit) << "the build copies the kit's resources to share/ZembKit";
    // canonical resolves symbolic links on both sides, so two spellings of the same folder compare
    // equal.
    EXPECT_EQ(fs::canonical(*kit), fs::canonical(fs::path(ZEMB_BINARY_DIR) / "share" / "ZembKit"));
    // Strongest folder first: installed packs, then the kit's own catalogs, then the shared
    // folder.
    EXPECT_EQ(ZembLocalizationStore::standardDirectories(),
              (std::vector<fs::path>{shared / "Custom", *kit / "Localizations", shared}));

    // The shared store reads user-installed packs through zembText.
    write(shared / "Custom" / "sv.json", R"({"Hello": "Hej"})");
    // "Hello" is in both folders and comes from Custom. "Bye" is only in the weaker one, so it is
    // reached after Custom and the kit's resources; a Swedish "Bye" in the kit's catalog would
    // take its place.
    write(shared / "sv.json", R"({"Hello": "Tjena", "Bye": "Hej då"})");
    EXPECT_EQ(zembText("Hello", "Merhaba", std::nullopt, L::sv), "Hej");
    EXPECT_EQ(zembText("Bye", "Güle güle", std::nullopt, L::sv), "Hej då");
    EXPECT_EQ(zembText("Bye", "Güle güle", std::nullopt, L::tr), "Güle güle");
}

}  // namespace
