/*
 * Checks a store that keeps file bookmarks as one dictionary under a single key of a JSON defaults
 * file. The fixture gives a test its own temporary home, defaults file and store; tests save
 * through the store, then look either at the paths it resolves or at the raw keys stored beneath
 * it. The two views can differ, since an entry may stay stored while its file no longer resolves.
 * The last test needs no fixture and covers the static access wrapper.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Services/ZembSecurityBookmarkStore.hpp"
#include "support/ZembTemporaryHome.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* key = "ruv.idazezodu.test.bookmarks";

class ZembSecurityBookmarkStoreTest : public ::testing::Test {
protected:
    // Makes a real file, with its parent folders, because a path that does not exist cannot be
    // bookmarked. The temporary stream closes at the end of its statement, so the file is complete
    // on return.
    fs::path touch(const std::string& name) {
        fs::path path = home.path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << name;
        return path;
    }
    // The stored dictionary's keys.
    std::vector<std::string> storedPaths() {
        std::vector<std::string> paths;
        // A missing dictionary gives an empty list here instead of failing.
        if (auto dictionary = defaults.dictionary(key)) {
            for (const auto& item : dictionary->items())
                paths.push_back(item.key());
        }
        return paths;
    }

    ZembTemporaryHome home;
    // Declaration order matters: defaults takes its path from home and store takes defaults, so
    // each must be built before the one that follows it.
    ZembUserDefaults defaults{home.path() / "defaults.json"};
    ZembSecurityBookmarkStore store{key, defaults};
};

}  // namespace

TEST_F(ZembSecurityBookmarkStoreTest, SavedBookmarksResolveSortedAndSurviveARestart) {
    fs::path b = touch("b/file.txt");
    fs::path a = touch("a/file.txt");
    fs::path folder = home.path() / "c";
    fs::create_directories(folder);
    // b is saved before a, so the expected order can come from sorting but not from the order of
    // saving.
    store.saveBookmark(b);
    store.saveBookmark(folder / "");  // a trailing "/" names the same folder
    store.saveBookmark(a);

    const std::vector<fs::path> expected = {a, b, folder};
    EXPECT_EQ(store.resolveAllBookmarks(), expected);

    // A second defaults object on the same file finds the entries only if the saves were written
    // out, which stands in for a restart.
    ZembUserDefaults reopened(home.path() / "defaults.json");
    EXPECT_EQ(ZembSecurityBookmarkStore(key, reopened).resolveAllBookmarks(), expected);
}

TEST_F(ZembSecurityBookmarkStoreTest, PathsThatStandardizeAlikeShareOneEntry) {
    fs::path file = touch("dir/file.txt");
    // The folder has to exist for "dir/sub/.." to name a real place on disk.
    fs::create_directories(home.path() / "dir/sub");
    store.saveBookmark(home.path() / "dir/./file.txt");
    store.saveBookmark(home.path() / "dir/sub/../file.txt");
    EXPECT_EQ(storedPaths(), std::vector<std::string>{file.string()});
    EXPECT_EQ(store.resolveAllBookmarks(), std::vector<fs::path>{file});
}

TEST_F(ZembSecurityBookmarkStoreTest, RemovingMatchesTheKeyExactly) {
    fs::path file = touch("dir/file.txt");
    store.saveBookmark(file);
    // Saving would turn this spelling into dir/file.txt, but removal compares the text as given,
    // so the entry stays.
    store.removeBookmark((home.path() / "dir/./file.txt").string());
    EXPECT_EQ(storedPaths(), std::vector<std::string>{file.string()});
    store.removeBookmark(file.string());
    EXPECT_TRUE(storedPaths().empty());
    // Removing the last entry leaves an empty dictionary under the key, not a missing value.
    EXPECT_EQ(defaults.dictionary(key), json::object());
}

TEST_F(ZembSecurityBookmarkStoreTest, AnEntryOfTheWrongShapeReadsAsEmptyAndIsReplaced) {
    fs::path file = touch("file.txt");
    fs::path other = touch("other.txt");
    // One wrong value spoils the whole dictionary. In the first shape other.txt holds a data
    // value, but the number beside it makes the store read nothing, and the next save leaves
    // file.txt as the sole key.
    const std::vector<json> shapes = {
        json{{other.string(), ZembUserDefaults::dataValue({'/', 'x'})}, {"/y", 5}},
        json{{"/y", "text"}},
        json{{"/y", json{{"$data", 7}}}},
    };
    for (const json& shape : shapes) {
        defaults.setDictionary(key, shape);
        EXPECT_TRUE(store.resolveAllBookmarks().empty()) << shape;
        store.saveBookmark(file);
        EXPECT_EQ(storedPaths(), std::vector<std::string>{file.string()}) << shape;
    }
    // Not a dictionary at all, then written back clean by a removal.
    defaults.set(key, "not a dictionary");
    EXPECT_TRUE(store.resolveAllBookmarks().empty());
    store.removeBookmark("/nothing");
    EXPECT_EQ(defaults.dictionary(key), json::object());
}

TEST_F(ZembSecurityBookmarkStoreTest, BookmarksThatNoLongerResolveAreSkippedButKept) {
    fs::path kept = touch("kept.txt");
    fs::path gone = touch("gone.txt");
    store.saveBookmark(kept);
    store.saveBookmark(gone);
    fs::remove(gone);
    EXPECT_EQ(store.resolveAllBookmarks(), std::vector<fs::path>{kept});
    EXPECT_EQ(storedPaths().size(), 2u);
}

TEST_F(ZembSecurityBookmarkStoreTest, AFileThatCannotBeBookmarkedChangesNothing) {
    fs::path file = touch("file.txt");
    store.saveBookmark(file);
    // Copies the whole value, so a changed bookmark under an unchanged key would show as well.
    const json before = *defaults.dictionary(key);
    for (const fs::path& bad : {home.path() / "missing.txt", fs::path(), home.path() / "bad\xff.txt"}) {
        if (bad.filename() == "bad\xff.txt")
            std::ofstream(bad) << "x";  // exists, but its name is not UTF-8 text
        EXPECT_THROW(store.saveBookmark(bad), ZembFileError) << bad;
        EXPECT_EQ(*defaults.dictionary(key), before);
    }
}

TEST_F(ZembSecurityBookmarkStoreTest, ConcurrentSavesThroughOneStoreKeepEveryEntry) {
    std::vector<fs::path> files;
    for (int i = 0; i < 24; ++i)
        files.push_back(touch("f" + std::to_string(i)));
    std::vector<std::thread> threads;
    // Thread t takes every fourth file from index t: thread 1 saves 1, 5, 9, 13, 17 and 21. No
    // file is saved twice, so a total below 24 means one save overwrote another.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < files.size(); i += 4)
                store.saveBookmark(files[i]);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(storedPaths().size(), files.size());
}

TEST(ZembSecurityBookmarkStore, ScopedAccessRunsTheBodyAndPassesItsResultAndErrors) {
    int calls = 0;
    EXPECT_EQ(ZembSecurityBookmarkStore::withScopedAccess("/tmp", [&] { return ++calls * 10; }), 10);
    EXPECT_THROW(
        ZembSecurityBookmarkStore::withScopedAccess("/tmp", []() -> int { throw std::runtime_error("x"); }),
        std::runtime_error);
    ZembSecurityBookmarkStore::withScopedAccess("/tmp", [&] { ++calls; });
    // The two bodies that count ran once each; the throwing one leaves the counter alone.
    EXPECT_EQ(calls, 2);
}
