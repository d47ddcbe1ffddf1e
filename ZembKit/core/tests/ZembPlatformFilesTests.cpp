/*
 * Exercises path lookup, whole-file writes, file locks and the JSON preference store against a
 * real file system. Apart from the resource probe, which sits beside the running executable, the
 * tests work in a ZembTemporaryHome of their own. The store tests often plant raw bytes with
 * ZembAtomicFile, open a ZembUserDefaults on them, change it, and then open a second one on the
 * same path. That second object shares nothing with the first but the file, so it shows what
 * really reached the disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembFileLock.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace fs = std::filesystem;

namespace {

// directory_iterator promises no order, so the names are sorted to let callers compare whole lists
// or index them. A name sorts before a longer one that begins with it: "prefs.json" comes ahead of
// "prefs.json.damaged-…", which is why names[1] is the file set aside. Subfolders are listed too,
// and a missing directory throws.
std::vector<std::string> filesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ZembPaths, FollowsXdgVariablesAndIgnoresRelativeOnes) {
    ZembTemporaryHome home;
    EXPECT_EQ(ZembPaths::applicationSupportDirectory(), home.path() / ".local/share");
    EXPECT_EQ(ZembPaths::configDirectory(), home.path() / ".config");

    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    // The variables take effect on the next call, so nothing may be cached from the first lookup;
    // unsetting one below brings the default back just as promptly.
    EXPECT_EQ(ZembPaths::applicationSupportDirectory(), fs::path("/srv/data"));
    // A relative value counts as unset: the answer is the default under the home folder, not a
    // path below the current directory.
    EXPECT_EQ(ZembPaths::configDirectory(), home.path() / ".config");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(ZembPaths::applicationSupportDirectory(), home.path() / ".local/share");
}

TEST(ZembPaths, ResourcesSitInShareBesideBin) {
    fs::path executable = ZembPaths::executablePath();
    ASSERT_FALSE(executable.empty());
    // resourceDirectory takes just a name, so the probe has to be made where the running binary
    // looks: for an executable /x/bin/tests that is /x/share/ZembPathsProbe. The folder above the
    // binary's own must therefore be writable.
    fs::path share = executable.parent_path().parent_path() / "share" / "ZembPathsProbe";
    fs::create_directories(share);
    EXPECT_EQ(ZembPaths::resourceDirectory("ZembPathsProbe"), share);
    // This removes the probe folder alone, and just when it is empty; a "share" folder made on the
    // way stays. The lookup must then give nullopt and not a path that does not exist.
    fs::remove(share);
    EXPECT_EQ(ZembPaths::resourceDirectory("ZembPathsProbe"), std::nullopt);
}

TEST(ZembAtomicFile, CreatesFoldersAndModesAndLeavesNoTemporaryFile) {
    ZembTemporaryHome home;
    fs::path file = home.path() / "a" / "b" / "token.json";
    ZembAtomicFile::write(file, "first", {.fileMode = 0600, .directoryMode = 0700});
    // The second write goes over an existing file, so content, modes and leftovers are checked
    // after a replacement as well as a creation.
    ZembAtomicFile::write(file, "second", {.fileMode = 0600, .directoryMode = 0700});

    EXPECT_EQ(ZembAtomicFile::read(file), "second");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // directoryMode holds for every folder the write had to create, "a" as well as "b", not just
    // for the innermost one.
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
    // The whole folder is compared, so a leftover under whatever name fails the test.
    EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::string>{"token.json"});
    // A missing file is an ordinary answer, nullopt, whereas a failed write throws.
    EXPECT_EQ(ZembAtomicFile::read(home.path() / "missing"), std::nullopt);
}

TEST(ZembAtomicFile, FailureKeepsTheOldFile) {
    ZembTemporaryHome home;
    fs::path file = home.path() / "config.json";
    ZembAtomicFile::write(file, "kept");
    // A folder where the file's folder should be: the write must fail, loudly.
    EXPECT_THROW(ZembAtomicFile::write(file / "child", "x"), ZembFileError);
    fs::path readOnly = home.path() / "ro";
    fs::create_directories(readOnly);
    ZembAtomicFile::write(readOnly / "f", "kept");
    ::chmod(readOnly.c_str(), 0500);
    // The folder loses its write permission, not the file. The expected failure comes from needing
    // a new name in the folder, and the old content must still be there afterwards.
    if (::geteuid() != 0) {  // root may write anywhere
        EXPECT_THROW(ZembAtomicFile::write(readOnly / "f", "lost"), ZembFileError);
    }
    ::chmod(readOnly.c_str(), 0700);
    EXPECT_EQ(ZembAtomicFile::read(file), "kept");
    EXPECT_EQ(ZembAtomicFile::read(readOnly / "f"), "kept");
}

// Each acquire opens the lock file afresh, as another program does: a second lock waits for
// the first, and a lock file that is a link or a folder is refused.
TEST(ZembFileLock, ExcludesOtherOpeningsUntilReleased) {
    ZembTemporaryHome home;
    const fs::path lockFile = home.path() / "shared.json.lock";
    // A timeout of zero still has to succeed on a free lock; it means no waiting, not no attempt.
    std::optional<ZembFileLock> first = ZembFileLock::acquire(lockFile, std::chrono::milliseconds(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(modeOf(lockFile), 0600u);
    std::string failure;
    EXPECT_FALSE(ZembFileLock::acquire(lockFile, std::chrono::milliseconds(20), &failure));
    // The message gives the file's name without its folder, so the temporary path does not show up
    // in it.
    EXPECT_EQ(failure, "Another program kept shared.json.lock locked");
    // The lock is let go from a second thread while this one may already be waiting. Whether the
    // release comes before or during the wait, the acquire must succeed; 60 seconds is a ceiling,
    // not a delay. The thread holds a reference to the local variable first, so it has to be
    // joined before the test ends.
    std::thread releaser([&first] { first.reset(); });
    EXPECT_TRUE(ZembFileLock::acquire(lockFile, std::chrono::seconds(60)));
    releaser.join();

    // The link points at a real, free lock file, so the refusal can be due to nothing but the link
    // itself.
    fs::create_symlink(lockFile, home.path() / "linked.lock");
    fs::create_directory(home.path() / "folder.lock");
    EXPECT_FALSE(ZembFileLock::acquire(home.path() / "linked.lock", std::chrono::milliseconds(0), &failure));
    EXPECT_TRUE(failure.starts_with("Cannot open linked.lock: ")) << failure;
    EXPECT_FALSE(ZembFileLock::acquire(home.path() / "folder.lock", std::chrono::milliseconds(0), &failure));
    EXPECT_FALSE(failure.empty());
}

TEST(ZembUserDefaults, EveryKindOfValueSurvivesAReload) {
    ZembTemporaryHome home;
    fs::path file = ZembUserDefaults::fileFor("ruv.idazezodu.test");
    EXPECT_EQ(file, home.path() / ".config/Zembrakor/ruv.idazezodu.test.json");
    {
        // This object is gone at the end of the block, so the values read below can come from
        // nowhere but the file.
        ZembUserDefaults defaults(file);
        defaults.set("s", "Türkçe");
        defaults.set("b", true);
        defaults.set("n", 1.5);
        // 0xFF cannot occur in UTF-8 text, so these bytes would not survive being stored as a
        // plain JSON string.
        defaults.set("d", std::vector<std::uint8_t>{0, 1, 0xFF, 0x3E});
        defaults.set("a", std::vector<std::string>{"x", "y"});
        defaults.setDictionary("o", {{"k", 1}});
        // Set and then removed, so the removal has to reach the file as well as the value did.
        defaults.set("gone", "soon");
        defaults.remove("gone");
    }
    ZembUserDefaults reread(file);
    EXPECT_EQ(reread.string("s"), "Türkçe");
    EXPECT_EQ(reread.boolValue("b"), true);
    EXPECT_EQ(reread.number("n"), 1.5);
    EXPECT_EQ(reread.data("d"), (std::vector<std::uint8_t>{0, 1, 0xFF, 0x3E}));
    EXPECT_EQ(reread.stringArray("a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(reread.dictionary("o"), (nlohmann::json{{"k", 1}}));
    EXPECT_EQ(reread.string("gone"), std::nullopt);
    // A value of another kind is absent, not a crash or a conversion.
    EXPECT_EQ(reread.string("n"), std::nullopt);
    EXPECT_EQ(reread.dictionary("d"), std::nullopt);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(ZembUserDefaults, DamagedFileReadsEmptyAndIsKeptAside) {
    ZembTemporaryHome home;
    fs::path file = home.path() / "prefs.json";
    ZembAtomicFile::write(file, "{\"language\": \"tr\", truncated");
    ZembUserDefaults defaults(file);
    EXPECT_EQ(defaults.string("language"), std::nullopt);
    // The change must start a new file and leave the damaged text alone, which gives the two names
    // checked next.
    defaults.set("language", "de");

    std::vector<std::string> names = filesIn(home.path());
    // The lines below use names[1], so any other count has to stop the test.
    ASSERT_EQ(names.size(), 2u);
    fs::path aside = home.path() / names[1];
    EXPECT_TRUE(names[1].starts_with("prefs.json.damaged-")) << names[1];
    EXPECT_EQ(ZembAtomicFile::read(aside), "{\"language\": \"tr\", truncated");
    EXPECT_EQ(ZembUserDefaults(file).string("language"), "de");
}

// A store larger than preferences ever are is set aside unread and the store starts empty;
// no change makes the file pass the cap, so a start or a change never costs more.
TEST(ZembUserDefaults, AFileOverTheCapIsSetAsideUnreadAndNoChangeMakesOne) {
    const auto storeOf = [](std::size_t bytes) {
        const std::string head = "{\"language\": \"tr\", \"pad\": \"";
        // Gives a store of exactly the size asked for: 27 bytes of head, the padding, and 2 bytes
        // to close. For 100 bytes that is 27 + 71 + 2. Anything under 29 would wrap the unsigned
        // subtraction around to a huge length.
        return head + std::string(bytes - head.size() - 2, 'x') + "\"}";
    };
    struct Case {
        std::string name;
        std::size_t bytes;
        bool read;
    };
    const std::vector<Case> cases = {
        {"at the cap", ZembUserDefaults::maximumFileSize, true},
        {"one byte over", ZembUserDefaults::maximumFileSize + 1, false},
        {"30 MB", 30'000'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZembTemporaryHome home;
        const fs::path file = home.path() / "prefs.json";
        ZembAtomicFile::write(file, storeOf(c.bytes));
        ZembUserDefaults defaults(file);
        // The text is valid JSON at all three sizes and holds the language near its start, so size
        // alone decides whether it is found.
        EXPECT_EQ(defaults.string("language"), c.read ? std::optional<std::string>("tr") : std::nullopt);
        const std::vector<std::string> names = filesIn(home.path());
        if (c.read) {
            EXPECT_EQ(names, std::vector<std::string>{"prefs.json"});
            continue;
        }
        // Renamed as it was, and a change writes a small store in its place.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("prefs.json.damaged-")) << names[0];
        EXPECT_EQ(fs::file_size(home.path() / names[0]), c.bytes);
        defaults.set("language", "de");
        EXPECT_EQ(ZembUserDefaults(file).string("language"), "de");
        // A small file shows that none of the padding was carried over from the store set aside.
        EXPECT_LT(fs::file_size(file), 100u);
    }

    ZembTemporaryHome home;
    const fs::path file = home.path() / "prefs.json";
    ZembUserDefaults defaults(file);
    EXPECT_TRUE(defaults.set("language", "de"));
    // The value alone is as long as the cap, so its key and quotes take the store past it. The set
    // must report this, and both the memory and the file must keep the state from before.
    EXPECT_FALSE(defaults.set("pad", std::string(ZembUserDefaults::maximumFileSize, 'x'))) << "told";
    EXPECT_EQ(defaults.string("pad"), std::nullopt) << "not kept";
    EXPECT_EQ(ZembUserDefaults(file).string("language"), "de");
    EXPECT_LT(fs::file_size(file), 100u);
}

// A store that reads can be changed: one written compact up to the cap, which pretty would
// take past it, still takes a change.
TEST(ZembUserDefaults, AStoreThatReadsCanBeChanged) {
    const auto compactStore = [](const std::string& item, std::size_t bytes) {
        std::string text = R"({"language":"tr","recent":[)" + item;
        // Each step adds a comma and an item, and the end adds 2 bytes, hence item.size() + 3.
        // With "0" and 400,000 bytes the text grows from 28 by twos to 399,998 and closes at
        // exactly 400,000. With the 11-byte object the result may end up to 11 bytes short of the
        // limit, but not over it.
        while (text.size() + item.size() + 3 <= bytes)
            text += "," + item;
        return text + "]}";
    };
    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"400 KB of numbers", compactStore("0", 400'000)},
        {"a byte under the cap of small objects", compactStore(R"({"a":[1,2]})", ZembUserDefaults::maximumFileSize - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZembTemporaryHome home;
        const fs::path file = home.path() / "prefs.json";
        ZembAtomicFile::write(file, c.text);
        ZembUserDefaults defaults(file);
        ASSERT_EQ(defaults.string("language"), "tr");
        // "de" is as long as "tr", so the compact text does not grow and the change can still fit
        // under the cap.
        defaults.set("language", "de");
        EXPECT_EQ(defaults.string("language"), "de");
        ZembUserDefaults reread(file);
        EXPECT_EQ(reread.string("language"), "de");
        EXPECT_EQ(reread.value("recent"), defaults.value("recent"));
        EXPECT_LE(fs::file_size(file), ZembUserDefaults::maximumFileSize);
    }
}

TEST(ZembUserDefaults, AFormerIdentifiersStoreIsCopiedOverOnceAndOnlyFromAPlainFileOfOurOwn) {
    ZembTemporaryHome home;
    // The former identifiers are listed newest first, and the cases below rely on that order when
    // two old stores exist.
    const ZembBundle bundle{"ruv.idazezodu.shield", "Shield", {"ruv.idazezodu.shield-app", "ruv.idazezodu.shield-old"}};
    const fs::path current = ZembUserDefaults::fileFor("ruv.idazezodu.shield");
    const fs::path newest = ZembUserDefaults::fileFor("ruv.idazezodu.shield-app");
    const fs::path oldest = ZembUserDefaults::fileFor("ruv.idazezodu.shield-old");
    const fs::path elsewhere = home.path() / "elsewhere.json";
    // The final newline matters: the copy is compared byte for byte, so parsing the old store and
    // writing it out again could fail the test.
    const std::string saved = "{\"language\": \"tr\", \"frame\": \"10 20 900 600\"}\n";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::optional<std::string> adopted;  // what the current store then holds
    };
    const Case cases[] = {
        {"a former store and none of our own: copied", [&] { ZembAtomicFile::write(newest, saved); }, saved},
        {"two former stores: the newest",
         [&] {
             ZembAtomicFile::write(newest, saved);
             ZembAtomicFile::write(oldest, "{}");
         },
         saved},
        {"only an older former store: that one", [&] { ZembAtomicFile::write(oldest, saved); }, saved},
        {"no former store: nothing made", [] {}, std::nullopt},
        {"our own store already: kept as it is",
         [&] {
             ZembAtomicFile::write(newest, saved);
             ZembAtomicFile::write(current, "{\"language\": \"de\"}");
         },
         std::nullopt},
        {"a dangling link at our name: kept as it is",
         [&] {
             ZembAtomicFile::write(newest, saved);
             fs::create_symlink(home.path() / "gone.json", current);
         },
         std::nullopt},
        {"the former store is a link: not followed",
         [&] {
             ZembAtomicFile::write(elsewhere, saved);
             fs::create_symlink(elsewhere, newest);
         },
         std::nullopt},
        {"a folder at the former store's name: nothing copied", [&] { fs::create_directories(newest); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from an empty configuration folder. elsewhere.json lies outside it, so
        // it outlives the rows and can be checked after the loop.
        fs::remove_all(home.path() / ".config");
        // create_symlink makes no parent folders, so the rows that place a link need this one to
        // exist.
        fs::create_directories(current.parent_path());
        c.arrange();
        // symlink_status looks at the name itself. status would follow the dangling link and
        // report it as not found, so replacing the link with nothing would go unnoticed.
        const auto before = fs::symlink_status(current).type();
        const std::optional<std::string> kept = fs::is_regular_file(current) ? ZembAtomicFile::read(current) : std::nullopt;
        EXPECT_EQ(ZembUserDefaults::adoptFormerFile(bundle), c.adopted.has_value());
        if (c.adopted) {
            EXPECT_EQ(ZembAtomicFile::read(current), c.adopted);
            EXPECT_EQ(modeOf(current), 0600u);
            EXPECT_EQ(ZembUserDefaults(current).string("language"), "tr");
            // Rows plant the old store under either name, so it is enough that one of them still
            // holds the saved text.
            EXPECT_TRUE(ZembAtomicFile::read(newest) == saved || ZembAtomicFile::read(oldest) == saved)
                << "the old file stays";
            // Once is enough: the copy is now the store, whatever becomes of the old file.
            ZembAtomicFile::write(newest, "{}");
            EXPECT_FALSE(ZembUserDefaults::adoptFormerFile(bundle));
            EXPECT_EQ(ZembAtomicFile::read(current), c.adopted);
        } else {
            // This covers the rows without content too: where nothing was there nothing may
            // appear, and a link must still be a link.
            EXPECT_EQ(fs::symlink_status(current).type(), before);
            if (kept)
                EXPECT_EQ(ZembAtomicFile::read(current), kept);
        }
    }
    // The link's target was neither read into the store nor changed.
    EXPECT_EQ(ZembAtomicFile::read(elsewhere), saved);
}

TEST(ZembUserDefaults, ConcurrentWritersLoseNothing) {
    ZembTemporaryHome home;
    fs::path file = home.path() / "prefs.json";
    // One object is shared by eight threads that write 160 different keys without any lock in the
    // test, so the store itself has to order the changes. A change written from a stale copy would
    // drop another thread's key, which the reread reports as nullopt in place of a number.
    ZembUserDefaults defaults(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                defaults.set("k" + std::to_string(t) + "-" + std::to_string(i), double(i));
        });
    }
    for (auto& thread : threads)
        thread.join();
    ZembUserDefaults reread(file);
    for (int t = 0; t < 8; ++t) {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(reread.number("k" + std::to_string(t) + "-" + std::to_string(i)), i);
    }
}
