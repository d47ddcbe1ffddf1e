/*
 * Tests the credits account manager on real files and against a fake HTTPS gateway. The first
 * group saves, reads and clears tokens in two account.json files, a primary one and a legacy copy,
 * and checks what becomes of foreign entries, unreadable files and held locks. The next group
 * checks how folders, gateway and portal addresses are chosen from arguments, environment and
 * defaults. The last group sends calls with a saved token and inspects the recorded request and
 * the decoded reply or error. Environment variables, user defaults and the main bundle belong to
 * the whole process, so tests that change them undo it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ZembBuildInfo.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembFileLock.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Manager = ZembCreditsAccountManager;
using Kind = ZembCreditsError::Kind;

// googletest owns the environment and sets it up before the first test, so the temporary home
// stands by the time a test builds a manager with default folders.
const auto* const home = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Sets environment variables for one scope and puts back what was there.
class ScopedEnvironment {
public:
    // Stores the old value of a name before changing it; a value of nothing unsets the name. List
    // a name once, because the destructor puts values back in this same order. The environment
    // belongs to the process, so no other thread may read it while this runs.
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
        for (auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // Copies the old text, as the pointer from getenv may go stale once setenv changes
            // that name.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ~ScopedEnvironment() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // Nothing means the name was not set, which differs from set but empty: the destructor then
    // unsets it.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Made on the heap and not deleted, so these names stay unset for the whole run except where a
// test sets them; values from the surrounding shell would otherwise choose the folders and the
// gateway.
const ScopedEnvironment* const cleanEnvironment = new ScopedEnvironment(
    {{"ZEMBRAKOR_API_URL", std::nullopt}, {"ZEMBRAKOR_ACCOUNT_DIR", std::nullopt}, {"ZEMBRAKSEO_ACCOUNT_DIR", std::nullopt}});

json fileObject(const fs::path& path) {
    return json::parse(contentsOf(path));
}

// Looks for the names a save gives its temporary files; one left behind would still hold the
// token. The folder must exist, or the iterator throws.
bool holdsTemporaryFiles(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".account.") && name.ends_with(".tmp"))
            return true;
    }
    return false;
}

// Runs the call and gives back the credits error it threw.
template <class Call>
std::optional<ZembCreditsError> creditsErrorOf(Call call) {
    try {
        call();
    } catch (const ZembCreditsError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- Token files ----------------------------------------------------------------------

class CreditsTokenFiles : public ::testing::Test {
protected:
    // Declared first because the paths and the manager below are built from it in this order. The
    // fixture creates neither subfolder, so a test that needs one before saving makes it itself.
    ZembTestFolder folder_{"zemb-credits-files"};
    fs::path primaryFolder_ = fs::path(folder_.path()) / "Zembrakor";
    fs::path legacyFolder_ = fs::path(folder_.path()) / "legacy";
    Manager manager_{primaryFolder_, legacyFolder_, std::string("https://gw.example")};
    // An account file maps such keys to tokens. The gateway's address is part of the key, so one
    // file holds the tokens of several gateways side by side.
    const std::string key_ = "account-token https://gw.example";
};

TEST_F(CreditsTokenFiles, SaveWritesBothPrivateFilesTrimmed) {
    // Blanks and the final line break are trimmed before the token is stored. The save also has to
    // create both folders, and the modes checked below keep other users out.
    ASSERT_TRUE(manager_.saveToken(" tok \n"));
    for (const fs::path& folder : {primaryFolder_, legacyFolder_}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(fileObject(folder / "account.json"), json({{key_, "tok"}}));
        EXPECT_EQ(modeOf(folder / "account.json"), 0600u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_FALSE(holdsTemporaryFiles(folder));
    }
    EXPECT_EQ(manager_.savedToken(), "tok");
    // Tokens are kept per gateway.
    Manager other(primaryFolder_, legacyFolder_, std::string("https://other.example"));
    EXPECT_EQ(other.savedToken(), std::nullopt);
}

TEST_F(CreditsTokenFiles, TokensThatSaveNothing) {
    ASSERT_TRUE(manager_.saveToken("old"));
    const std::string primary = contentsOf(primaryFolder_ / "account.json");
    const std::string legacy = contentsOf(legacyFolder_ / "account.json");
    // Line breaks count after trimming: " tok \n" is taken while "a\nb" is refused, since a token
    // goes into an HTTP header line that a break would split.
    for (const char* token : {"", "  \n\t", "a\nb", "a\rb"}) {
        SCOPED_TRACE(testing::PrintToString(token));
        EXPECT_FALSE(manager_.saveToken(token));
        EXPECT_EQ(contentsOf(primaryFolder_ / "account.json"), primary);
        EXPECT_EQ(contentsOf(legacyFolder_ / "account.json"), legacy);
    }
    EXPECT_EQ(manager_.savedToken(), "old");
}

TEST_F(CreditsTokenFiles, ReadingFallsBackToTheLegacyFile) {
    fs::create_directories(primaryFolder_);
    fs::create_directories(legacyFolder_);
    writeFile(legacyFolder_ / "account.json", json({{key_, " legacy "}}).dump());
    struct Case {
        const char* name;
        std::string primary;
    };
    // None of these contents in the primary file stops reading, which goes on to the legacy file
    // without an error. Saving is stricter: SaveNeverReplacesWhatItCannotRead has it refuse
    // contents of the same sort.
    const Case cases[] = {
        {"blank value", json({{key_, "  "}}).dump()},
        {"missing key", json({{"other", "x"}}).dump()},
        {"not JSON", "{oops"},
        {"not texts", json({{key_, 5}}).dump()},
        {"an array", "[]"},
        {"too deep", std::string(100, '[') + std::string(100, ']')},
        {"value with a line break", json({{key_, "a\nb"}}).dump()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(primaryFolder_ / "account.json", c.primary);
        EXPECT_EQ(manager_.savedToken(), "legacy");
    }
}

TEST_F(CreditsTokenFiles, SaveKeepsOtherKeys) {
    fs::create_directories(primaryFolder_);
    writeFile(primaryFolder_ / "account.json", json({{"other app", "keep"}, {key_, "old"}}).dump());
    ASSERT_TRUE(manager_.saveToken("new"));
    // The save merges into what is there: it replaces its own key and leaves the other
    // application's entry.
    EXPECT_EQ(fileObject(primaryFolder_ / "account.json"), json({{"other app", "keep"}, {key_, "new"}}));
    // Written pretty with sorted keys, with the writers' lock file beside it.
    EXPECT_EQ(contentsOf(primaryFolder_ / "account.json"),
              "{\n  \"account-token https://gw.example\": \"new\",\n  \"other app\": \"keep\"\n}");
    // The lock file outlives the save; removing it would let two writers lock different files
    // under the same name.
    EXPECT_TRUE(fs::is_regular_file(primaryFolder_ / "account.json.lock"));
}

// A file that is there but could not be read may hold another application's token: a save
// leaves it exactly as it was and says the token was not kept.
TEST_F(CreditsTokenFiles, SaveNeverReplacesWhatItCannotRead) {
    const fs::path file = primaryFolder_ / "account.json";
    const fs::path target = fs::path(folder_.path()) / "target.json";
    const std::string otherApp = json({{"other app", "keep"}}).dump();
    // Set when the last case cannot be staged on this machine. Once it is set, the loop passes
    // over that case and all that follow, so a case that may set it has to stand last.
    std::string skipped;
    using Reason = ZembAccountFileProblem::Reason;
    struct Case {
        const char* name;
        std::function<void()> place;
        // Named to the user with the file, so that they can mend it.
        Reason reason;
        std::string reasonText;
    };
    const std::string notTexts = "it is not a JSON object of texts";
    const std::string notPlain = "it is not a plain file of this user";
    const Case cases[] = {
        {"not JSON", [&] { writeFile(file, "{\"other app\": \"keep\""); }, Reason::notObjectOfTexts, notTexts},
        {"a member that is not text",
         [&] {
             // One number among the texts spoils the whole file: the key's own "old" is not read
             // either, as the check on savedToken at the end of the loop shows.
             writeFile(file, json({{"other app", 5}, {key_, "old"}}).dump());
         },
         Reason::notObjectOfTexts, notTexts},
        {"an array", [&] { writeFile(file, "[\"other app\"]"); }, Reason::notObjectOfTexts, notTexts},
        {"not UTF-8", [&] { writeFile(file, "{\"other app\": \"k\xff\"}"); }, Reason::notObjectOfTexts, notTexts},
        {"a symbolic link",
         [&] {
             // The target is a good file of texts, so the refusal comes from the link itself and
             // not from what it leads to.
             writeFile(target, otherApp);
             fs::create_symlink(target, file);
         },
         Reason::notPlainFile, notPlain},
        {"a folder", [&] { fs::create_directory(file); }, Reason::notPlainFile, notPlain},
        {"over the size limit",
         [&] { writeFile(file, "{\"x\":\"" + std::string(Manager::maxAccountFileBytes, 'a') + "\"}"); },
         Reason::tooLarge, "it is too large"},
        // Root reads and replaces anyone's file; another user's is refused all the same. Not
        // root: an owner from the user's subordinate ids, through a user namespace.
        {"another user's file",
         [&] {
             writeFile(file, otherApp);
             const std::string chown = "unshare --map-root-user --map-auto chown 1:1 '" + file.string() + "'";
             if (::geteuid() == 0)
                 ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
             else if (std::system((chown + " 2>/dev/null").c_str()) != 0)
                 skipped = "no user namespace with a second user for another user's file";
         },
         Reason::notPlainFile, notPlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties everything, the link's target and the legacy folder included, so a legacy file
        // found below can only come from this save.
        fs::remove_all(folder_.path());
        fs::create_directories(primaryFolder_);
        c.place();
        if (!skipped.empty())
            continue;
        // is_directory follows a link, so links are sorted out first. Contents are taken just for
        // plain files; a link is judged by its target later.
        const bool link = fs::is_symlink(file);
        const bool folder = !link && fs::is_directory(file);
        const std::string before = link || folder ? std::string() : contentsOf(file);
        const ZembAccountFileOutcome saved = manager_.saveToken("tok");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.problem->file, file);
        EXPECT_EQ(saved.problem->reason, c.reason);
        EXPECT_EQ(saved.problem->signInNotSavedText(),
                  "The sign-in could not be saved in " + file.string() + ": " + c.reasonText + ".");
        EXPECT_EQ(fs::is_symlink(file), link);
        EXPECT_EQ(fs::is_directory(fs::symlink_status(file)), folder);
        if (link)
            EXPECT_EQ(contentsOf(target), otherApp);
        else if (!folder)
            EXPECT_EQ(contentsOf(file), before);
        EXPECT_FALSE(holdsTemporaryFiles(primaryFolder_));
        // Nor did the legacy mirror, which could have: a token reported not saved is nowhere.
        EXPECT_FALSE(fs::exists(legacyFolder_ / "account.json"));
        EXPECT_EQ(manager_.savedToken(), std::nullopt);
    }
    // Skipping comes last so that the other cases run first; a failure among them still makes the
    // test fail.
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// The reader refuses a file over maxAccountFileBytes, so the writer never makes one: the
// save that would is refused and every token already there still reads.
TEST_F(CreditsTokenFiles, SaveNeverWritesWhatTheReaderRefuses) {
    // One manager per index, all on the same file and without a legacy folder; the index in the
    // gateway's address gives each its own key.
    auto managerOf = [&](int index) {
        return std::make_unique<Manager>(primaryFolder_, std::nullopt,
                                         "https://gw" + std::to_string(index) + ".example");
    };
    // Nine applications' 125,000-byte tokens: the ninth would take the file past 1 MiB.
    for (int index = 0; index < 9; ++index) {
        SCOPED_TRACE(index);
        // One digit and 124,999 letters make 125,000 bytes. Eight such tokens are 1,000,000 bytes
        // plus their keys, still under 1,048,576; a ninth makes 1,125,000.
        const std::string token = std::to_string(index) + std::string(124'999, 't');
        EXPECT_EQ(static_cast<bool>(managerOf(index)->saveToken(token)), index < 8);
        EXPECT_LE(fs::file_size(primaryFolder_ / "account.json"), Manager::maxAccountFileBytes);
    }
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(managerOf(index)->savedToken(), std::to_string(index) + std::string(124'999, 't'));
    EXPECT_EQ(managerOf(8)->savedToken(), std::nullopt);

    // Two sign-ins answered with 900 KiB tokens, and a token larger than the file may be.
    fs::remove_all(primaryFolder_);
    // One token of 921,600 bytes fits, but a second beside it would make 1,843,200, so the second
    // sign-in is refused while the first stays readable.
    const std::string big(900 * 1024, 'b');
    ASSERT_TRUE(managerOf(1)->saveToken(big));
    const std::string kept = contentsOf(primaryFolder_ / "account.json");
    EXPECT_FALSE(managerOf(2)->saveToken(big));
    EXPECT_FALSE(managerOf(3)->saveToken(std::string(Manager::maxAccountFileBytes + 1, 'c')));
    EXPECT_EQ(contentsOf(primaryFolder_ / "account.json"), kept);
    EXPECT_EQ(managerOf(1)->savedToken(), big);
    fs::remove_all(primaryFolder_);
    // The token alone would just fit, but the braces, quotes and key around it push the file over,
    // so the limit is held against the finished text and not against the token. No account file is
    // made at all.
    EXPECT_FALSE(managerOf(3)->saveToken(std::string(Manager::maxAccountFileBytes, 'c')));
    EXPECT_FALSE(fs::exists(primaryFolder_ / "account.json"));
}

TEST_F(CreditsTokenFiles, ClearRemovesOnlyTheKeyAndLeavesOtherFilesUntouched) {
    ASSERT_TRUE(manager_.saveToken("tok"));
    // Replaces the mirrored copy the save just made with one that lacks this gateway's key, so
    // clearing has nothing to remove there.
    writeFile(legacyFolder_ / "account.json", json({{"other", "x"}}).dump());
    struct stat before {};
    ::stat((legacyFolder_ / "account.json").c_str(), &before);
    manager_.clearLocalToken();
    // Removing the last key leaves an empty object; the file itself is not deleted.
    EXPECT_EQ(fileObject(primaryFolder_ / "account.json"), json::object());
    struct stat after {};
    ::stat((legacyFolder_ / "account.json").c_str(), &after);
    // A rewrite through a temporary file and a rename would give a new inode, and a write in place
    // a new time; the nanoseconds catch one within the same second.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(manager_.savedToken(), std::nullopt);
}

// A file of blanks holds nothing to lose: it counts as no account, and a save replaces it.
TEST_F(CreditsTokenFiles, AFileOfBlanksHoldsNoAccount) {
    // Blank text is not valid JSON either, yet unlike the broken contents above it does not block
    // a save.
    for (const char* blank : {"", " \n\t ", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(blank));
        fs::remove_all(primaryFolder_);
        fs::create_directories(primaryFolder_);
        writeFile(primaryFolder_ / "account.json", blank);
        EXPECT_TRUE(manager_.saveToken("tok"));
        EXPECT_EQ(fileObject(primaryFolder_ / "account.json"), json({{key_, "tok"}}));
    }
}

// A writer killed between writing its temporary file and the rename leaves the tokens in
// ".account.<UUID>.tmp". Whoever holds the lock next removes such files, and only those.
TEST_F(CreditsTokenFiles, TemporariesOfAKilledWriterGoUnderTheLock) {
    const fs::path file = primaryFolder_ / "account.json";
    // Both spellings of a UUID count, upper and lower case. ".account.notes.tmp" has the same
    // beginning and end but no UUID between them, so it has to survive, as does the text in the
    // lock file that the removal itself locks.
    const std::vector<std::string> left = {".account.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp",
                                           ".account.0f8fad5b-d9cb-469f-a165-70867728950e.tmp"};
    const std::vector<std::string> others = {".account.notes.tmp", ".account.json.swp", "account.json.lock"};
    struct Case {
        const char* name;
        std::optional<json> account;
    };
    // Clearing has an entry to remove in the first case, none in the second and no file at all in
    // the third; the leftovers go in all three, and clearing reports success.
    const Case cases[] = {
        {"beside the token", json({{key_, "tok"}, {"other app", "keep"}})},
        {"after the token went", json({{"other app", "keep"}})},
        {"with no account file", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(primaryFolder_);
        fs::create_directories(primaryFolder_);
        if (c.account)
            writeFile(file, c.account->dump());
        for (const std::string& name : left)
            writeFile(primaryFolder_ / name, json({{key_, "tok"}}).dump());
        for (const std::string& name : others)
            writeFile(primaryFolder_ / name, "keep");
        EXPECT_TRUE(manager_.clearLocalToken());
        for (const std::string& name : left)
            EXPECT_FALSE(fs::exists(primaryFolder_ / name)) << name;
        for (const std::string& name : others)
            EXPECT_EQ(contentsOf(primaryFolder_ / name), "keep") << name;
        if (c.account)
            EXPECT_EQ(fileObject(file), json({{"other app", "keep"}}));
        EXPECT_EQ(manager_.savedToken(), std::nullopt);
    }
}

// While another program keeps the lock past the wait, the token stays, and the removal
// says so and where, instead of reporting the sign-out done.
TEST_F(CreditsTokenFiles, ARemovalThatCannotTakeTheLockKeepsTheTokenAndSaysWhere) {
    ASSERT_TRUE(manager_.saveToken("tok"));
    const fs::path file = primaryFolder_ / "account.json";
    // A wait of zero takes the lock at once or fails. The lock also holds against the manager in
    // this same process, which lets the test play the other program.
    std::optional<ZembFileLock> held = ZembFileLock::acquire(primaryFolder_ / "account.json.lock", std::chrono::seconds(0));
    ASSERT_TRUE(held);
    const ZembAccountFileOutcome cleared = manager_.clearLocalToken();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.problem->file, file);
    EXPECT_EQ(cleared.problem->notSignedOutText(), "Not signed out: the token is still on this computer, in " +
                                                       file.string() + ": another program keeps it locked.");
    // Reading does not need the lock, so the token can still be looked up while another program
    // holds it.
    EXPECT_EQ(manager_.savedToken(), "tok");
    EXPECT_EQ(fileObject(file), json({{key_, "tok"}}));
    held.reset();
    EXPECT_TRUE(manager_.clearLocalToken());
    EXPECT_EQ(manager_.savedToken(), std::nullopt);
}

// A sign-out that fails on either file leaves the token the program reads as it was: never the
// legacy copy's older one (another session's, maybe another account's) in its place.
TEST_F(CreditsTokenFiles, AFailedSignOutLeavesTheAccountAsItWas) {
    struct Case {
        const char* name;
        fs::path locked;
    };
    const Case cases[] = {{"legacy copy locked", legacyFolder_}, {"account.json locked", primaryFolder_}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The save writes "new" to both files; the next line then gives the legacy copy another
        // token, so a read that falls back to it shows at once.
        ASSERT_TRUE(manager_.saveToken("new"));
        writeFile(legacyFolder_ / "account.json", json({{key_, "old"}}).dump());
        std::optional<ZembFileLock> held = ZembFileLock::acquire(c.locked / "account.json.lock", std::chrono::seconds(0));
        ASSERT_TRUE(held);
        const ZembAccountFileOutcome cleared = manager_.clearLocalToken();
        ASSERT_FALSE(cleared);
        EXPECT_EQ(cleared.problem->file, c.locked / "account.json");
        // With the legacy copy locked, a removal that had already cleared account.json would make
        // this read "old".
        EXPECT_EQ(manager_.savedToken(), "new");
        EXPECT_EQ(fileObject(primaryFolder_ / "account.json"), json({{key_, "new"}}));
        held.reset();
        EXPECT_TRUE(manager_.clearLocalToken());
        EXPECT_EQ(manager_.savedToken(), std::nullopt);
    }
}

TEST_F(CreditsTokenFiles, FilesThatAreNotPlainReadAsNoToken) {
    fs::create_directories(primaryFolder_);
    const fs::path target = fs::path(folder_.path()) / "target.json";
    writeFile(target, json({{key_, "linked"}}).dump());
    fs::create_symlink(target, primaryFolder_ / "account.json");
    // The target holds a valid entry for this key, so getting nothing means that the link was not
    // followed.
    EXPECT_EQ(manager_.savedToken(), std::nullopt);
    EXPECT_FALSE(manager_.saveToken("tok"));  // the link is neither followed nor replaced
    EXPECT_TRUE(fs::is_symlink(primaryFolder_ / "account.json"));
    EXPECT_EQ(fileObject(target), json({{key_, "linked"}}));

    EXPECT_FALSE(fs::exists(legacyFolder_ / "account.json"));  // nor copied where the reader takes it

    fs::remove(primaryFolder_ / "account.json");
    // Opening a FIFO for reading normally waits for a writer, and there is none, so a plain open
    // would hang the test here.
    ASSERT_EQ(::mkfifo((primaryFolder_ / "account.json").c_str(), 0600), 0);
    fs::create_directories(legacyFolder_);
    writeFile(legacyFolder_ / "account.json", json({{key_, "tok"}}).dump());
    EXPECT_EQ(manager_.savedToken(), "tok");  // the FIFO is skipped without blocking; legacy answers
}

TEST_F(CreditsTokenFiles, OversizedFileIsNeverReplaced) {
    fs::create_directories(primaryFolder_);
    // The wrapping adds 8 bytes to a value that already has the full size, so the file is valid
    // JSON and fails on its length alone.
    const std::string big = "{\"x\":\"" + std::string(Manager::maxAccountFileBytes, 'a') + "\"}";
    writeFile(primaryFolder_ / "account.json", big);
    EXPECT_FALSE(manager_.saveToken("tok"));
    EXPECT_EQ(contentsOf(primaryFolder_ / "account.json"), big);
    EXPECT_EQ(manager_.savedToken(), std::nullopt);  // reported not saved, and copied nowhere
}

TEST_F(CreditsTokenFiles, UnwritableFolderReportsTheSaveFailed) {
    // A plain file stands where a parent folder is needed, so creating the folder fails for root
    // as well, which permission bits would not ensure.
    writeFile(fs::path(folder_.path()) / "plain", "");
    Manager blocked(fs::path(folder_.path()) / "plain" / "sub", std::nullopt, std::string("https://gw.example"));
    EXPECT_FALSE(blocked.saveToken("tok"));
    EXPECT_EQ(blocked.savedToken(), std::nullopt);
}

TEST(CreditsLocations, EnvironmentChoosesTheFolders) {
    ZembTestFolder folder("zemb-credits-env");
    const fs::path support = fs::path(std::getenv("XDG_DATA_HOME"));
    struct Case {
        const char* name;
        std::optional<std::string> primaryVariable, secondVariable;
        fs::path primary;
        std::optional<fs::path> legacy;
    };
    // A folder named by a variable is used alone, without a legacy copy. The first variable
    // decides as soon as it is set: when blank it still keeps the second from being used, and the
    // default pair applies.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, support / "Zembrakor/account.json",
         support / "com.zembrakSEO.zembrakSEO/account.json"},
        {"first", folder.path() + "/a", std::nullopt, fs::path(folder.path()) / "a/account.json", std::nullopt},
        {"second", std::nullopt, folder.path() + "/b", fs::path(folder.path()) / "b/account.json", std::nullopt},
        {"blank first hides the second", " ", folder.path() + "/b", support / "Zembrakor/account.json",
         support / "com.zembrakSEO.zembrakSEO/account.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment({{"ZEMBRAKOR_ACCOUNT_DIR", c.primaryVariable},
                                       {"ZEMBRAKSEO_ACCOUNT_DIR", c.secondVariable}});
        Manager manager;
        EXPECT_EQ(manager.primaryAccountFile(), c.primary);
        EXPECT_EQ(manager.legacySeoAccountFile(), c.legacy);
    }
}

// ---- Addresses ------------------------------------------------------------------------

TEST(CreditsAddresses, GatewayCandidatesMustBeSafe) {
    struct Case {
        const char* name;
        std::optional<std::string> override, environment, stored;
        std::string expected;
    };
    const Case cases[] = {
        {"override trimmed", " https://gw.example// ", std::nullopt, std::nullopt, "https://gw.example"},
        {"blank override falls through", "  ", "https://env.example/", std::nullopt, "https://env.example"},
        {"plain http elsewhere skipped", std::nullopt, "http://gw.example", "https://stored.example",
         "https://stored.example"},
        {"then the default", std::nullopt, "http://gw.example", std::nullopt, "https://api.zembrakor.example"},
        {"loopback http taken", std::nullopt, "http://127.0.0.1:8080", std::nullopt, "http://127.0.0.1:8080"},
        {"no host", "https://", std::nullopt, std::nullopt, "https://api.zembrakor.example"},
        {"slashes only", "//", std::nullopt, std::nullopt, "https://api.zembrakor.example"},
        {"other scheme", "file:///etc", std::nullopt, std::nullopt, "https://api.zembrakor.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment({{"ZEMBRAKOR_API_URL", c.environment}});
        // Also removes the value when a case has none, so the one stored by an earlier case does
        // not answer for it.
        if (c.stored)
            ZembUserDefaults::standard().set(Manager::gatewayURLDefaultsKey, *c.stored);
        else
            ZembUserDefaults::standard().remove(Manager::gatewayURLDefaultsKey);
        EXPECT_EQ(Manager::resolvedGatewayURL(c.override), c.expected);
    }
    ZembUserDefaults::standard().remove(Manager::gatewayURLDefaultsKey);
}

TEST(CreditsAddresses, PortalPages) {
    struct Case {
        const char* base;
        ZembLanguage language;
        const char* topUp;
        const char* budgets;
    };
    // Turkish has its pages at the root; English and German both get the ones under /en. A base
    // that is not a web address gives way to the default portal, and a final slash is not doubled.
    const Case cases[] = {
        {"https://p.example/", ZembLanguage::tr, "https://p.example/kredi", "https://p.example/kullanim"},
        {"https://p.example/", ZembLanguage::en, "https://p.example/en/credits", "https://p.example/en/usage"},
        {"https://p.example", ZembLanguage::de, "https://p.example/en/credits", "https://p.example/en/usage"},
        {"javascript:x", ZembLanguage::tr, "https://portal.zembrakor.example/kredi",
         "https://portal.zembrakor.example/kullanim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(Manager::topUpURL(c.base, c.language), c.topUp);
        EXPECT_EQ(Manager::budgetsURL(c.base, c.language), c.budgets);
    }
}

TEST(CreditsAddresses, AppHeaderAndPathSegments) {
    const ZembBundle saved = ZembBundle::main();
    // A line break in the bundle's name would split the header, so it is taken out: "Pro\r\nbe"
    // becomes "Probe".
    ZembBundle::setMain({"ruv.idazezodu.probe", "Pro\r\nbe"});
    EXPECT_EQ(Manager::currentAppHeader(), std::string("Probe/") + zemb::buildinfo::version + " Linux");
    ZembBundle::setMain(saved);
    // The slash is encoded so that the name stays one segment. A segment that is just "." or ".."
    // is encoded too, because URL handling would resolve it as a step in the path. Letters outside
    // ASCII go byte by byte, so "ç" gives its two UTF-8 bytes C3 and A7.
    EXPECT_EQ(Manager::encodedAppPathSegment("My App/x"), "My%20App%2Fx");
    EXPECT_EQ(Manager::encodedAppPathSegment(".."), "%2E%2E");
    EXPECT_EQ(Manager::encodedAppPathSegment("."), "%2E");
    EXPECT_EQ(Manager::encodedAppPathSegment("a?b#c%"), "a%3Fb%23c%25");
    EXPECT_EQ(Manager::encodedAppPathSegment("ç"), "%C3%A7");
}

// ---- Gateway calls --------------------------------------------------------------------

class CreditsGatewayCalls : public ::testing::Test {
protected:
    // The calls below need a token under the gateway's key; a test that wants none clears it
    // first.
    void SetUp() override { ASSERT_TRUE(manager_.saveToken("tok")); }

    // The order matters: the certificate's path comes from the gateway, and the manager needs the
    // gateway's address and the folder. Members are destroyed in reverse, so the manager is gone
    // before the variable is put back and the gateway ends.
    ZembTestFakeGateway gateway_;
    ScopedEnvironment trust_{{{"SSL_CERT_FILE", gateway_.caCertificate().string()}}};
    ZembTestFolder folder_{"zemb-credits-calls"};
    Manager manager_{fs::path(folder_.path()) / "primary", fs::path(folder_.path()) / "legacy", gateway_.baseURL()};
};

TEST_F(CreditsGatewayCalls, ProfileRequestCarriesTokenAndApplication) {
    const ZembBundle saved = ZembBundle::main();
    ZembBundle::setMain({"ruv.idazezodu.credits-tests", "credits-tests"});
    gateway_.setReply("GET /v1/me", {{"json", {{"email", "a@b.example"}, {"available_micros", 5}}}});
    const ZembCreditAccountProfile profile = manager_.fetchProfileAndWait();
    // Put back before the checks, since a failing ASSERT would leave the test early.
    ZembBundle::setMain(saved);
    EXPECT_EQ(profile.email, "a@b.example");
    EXPECT_EQ(profile.availableMicros, 5);
    const auto requests = gateway_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], "/v1/me");
    EXPECT_EQ(ZembTestFakeGateway::header(requests[0], "Authorization"), "Bearer tok");
    EXPECT_EQ(ZembTestFakeGateway::header(requests[0], "X-Zembrak-App"),
              std::string("credits-tests/") + zemb::buildinfo::version + " Linux");
    EXPECT_EQ(ZembTestFakeGateway::header(requests[0], "Content-Type"), "");
}

TEST_F(CreditsGatewayCalls, FailedStatusesMapToErrors) {
    // 3,000 letters of two bytes each. The message keeps 2,000 of them, which are 4,000 bytes, so
    // the cut is counted in characters and no letter is split.
    const std::string longBody = [] {
        std::string text;
        for (int index = 0; index < 3000; ++index)
            text += "ğ";
        return text;
    }();
    struct Case {
        const char* name;
        json reply;
        Kind kind;
        std::int64_t status;
        std::string message;
    };
    // An unauthorized error carries neither status nor body, while the other HTTP failures keep
    // both. Status 0 also stands for a reply that is no HTTP at all.
    const Case cases[] = {
        {"401", {{"status", 401}, {"body", "no"}}, Kind::unauthorized, 0, ""},
        {"402", {{"status", 402}, {"body", "pay"}}, Kind::serverError, 402, "pay"},
        {"500", {{"status", 500}, {"body", "boom"}}, Kind::serverError, 500, "boom"},
        {"302 not followed", {{"status", 302}, {"headers", {{"Location", "/v1/ai/models"}}}, {"body", "moved"}},
         Kind::serverError, 302, "moved"},
        {"long body cut", {{"status", 500}, {"body", longBody}}, Kind::serverError, 500,
         longBody.substr(0, 2000 * std::string("ğ").size())},
        {"not HTTP at all", {{"raw", "nonsense\r\n\r\n"}}, Kind::serverError, 0, "No HTTP response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.setReply("GET /v1/me", c.reply);
        const std::size_t before = gateway_.requests().size();
        const auto error = creditsErrorOf([&] { manager_.fetchProfileAndWait(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->message(), c.message);
        // Exactly one more request: a failure is not tried again, and the redirect's Location is
        // not visited.
        EXPECT_EQ(gateway_.requests().size(), before + 1);
    }
    ZembLanguage::setCurrent(ZembLanguage::en);
    gateway_.setReply("GET /v1/me", {{"status", 500}, {"body", "boom"}});
    EXPECT_EQ(creditsErrorOf([&] { manager_.fetchProfileAndWait(); })->errorDescription(), "HTTP 500: boom");
}

TEST_F(CreditsGatewayCalls, RepliesThatDoNotDecodeOrAreTooLarge) {
    // Bad content surfaces as the JSON library's exception and not as a credits error, so a caller
    // has to expect both types.
    const json cases[] = {
        {{"body", "not json"}},
        {{"json", {{"email", 5}}}},
        {{"json", json::array()}},
        {{"body", std::string(100, '[') + std::string(100, ']')}},
    };
    for (const json& reply : cases) {
        SCOPED_TRACE(reply.dump().substr(0, 60));
        gateway_.setReply("GET /v1/me", reply);
        EXPECT_THROW(manager_.fetchProfileAndWait(), json::exception);
    }
    gateway_.setReply("GET /v1/me", {{"repeat", {"x", 5'000'000}}});
    try {
        manager_.fetchProfileAndWait();
        ADD_FAILURE() << "a 5 MB reply was taken";
    } catch (const ZembHTTPError& error) {
        EXPECT_EQ(error.kind(), ZembHTTPError::Kind::responseTooLarge);
        EXPECT_STREQ(error.what(), "Response too large");
    }
    // Lacks the "aliases" member that the accepted reply in ProvidersAndConnectionReuse has.
    gateway_.setReply("GET /v1/ai/models", {{"json", {{"credit_unit_micros", 1000}, {"providers", json::array()}}}});
    EXPECT_THROW(manager_.fetchAvailableAIProvidersAndWait(), json::exception);
}

TEST_F(CreditsGatewayCalls, NoUsableTokenSendsNothing) {
    manager_.clearLocalToken();
    EXPECT_EQ(creditsErrorOf([&] { manager_.fetchProfileAndWait(); })->kind(), Kind::notSignedIn);
    EXPECT_EQ(creditsErrorOf([&] { manager_.deleteAppBudgetAndWait("a"); })->kind(), Kind::notSignedIn);
    // The line break would start a header line of its own, so this override counts as no token.
    EXPECT_EQ(creditsErrorOf([&] { manager_.fetchProfileAndWait(std::string("a\r\nX-Evil: 1")); })->kind(),
              Kind::notSignedIn);
    EXPECT_TRUE(gateway_.requests().empty());
    // An override is used while nothing is saved.
    gateway_.setReply("GET /v1/me", {{"json", json::object()}});
    manager_.fetchProfileAndWait(std::string("raw"));
    EXPECT_EQ(ZembTestFakeGateway::header(gateway_.requests().at(0), "Authorization"), "Bearer raw");
}

TEST_F(CreditsGatewayCalls, BudgetSaveBodiesAndReplies) {
    struct BodyCase {
        std::optional<double> daily, monthly, threshold;
        json expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A limit that is absent, zero, negative, infinite or not a number goes out as null, and both
    // limit keys are in each body. The threshold differs: when absent its key is left out, while 0
    // is sent as null, so the two requests can be told apart.
    const BodyCase bodies[] = {
        {0.0, 50.0, std::nullopt, {{"app", "My App"}, {"daily_limit_credits", nullptr}, {"monthly_limit_credits", 50}}},
        {std::nan(""), inf, 0.0,
         {{"app", "My App"}, {"daily_limit_credits", nullptr}, {"monthly_limit_credits", nullptr},
          {"low_balance_threshold_credits", nullptr}}},
        {-1.0, std::nullopt, 7.5,
         {{"app", "My App"}, {"daily_limit_credits", nullptr}, {"monthly_limit_credits", nullptr},
          {"low_balance_threshold_credits", 7.5}}},
    };
    gateway_.setReply("PUT /v1/app-budgets", {{"json", json::object()}});
    for (const BodyCase& c : bodies) {
        SCOPED_TRACE(c.expected.dump());
        EXPECT_EQ(manager_.saveAppBudgetAndWait(" My App ", c.daily, c.monthly, c.threshold), std::nullopt);
        const json request = gateway_.requests().back();
        EXPECT_EQ(request["method"], "PUT");
        EXPECT_EQ(ZembTestFakeGateway::header(request, "Content-Type"), "application/json");
        EXPECT_EQ(json::parse(request["body"].get<std::string>()), c.expected);
    }

    const json budget = {{"app", "A"}, {"daily_limit_credits", 3}};
    // The budget may stand alone or under "budget" or "app_budget". The other three replies give
    // nothing and raise no error, even the one that is not JSON.
    const std::pair<json, std::optional<std::string>> replies[] = {
        {{{"json", budget}}, "A"},
        {{{"json", {{"budget", budget}}}}, "A"},
        {{{"json", {{"app_budget", budget}}}}, "A"},
        {{{"json", {{"budget", "A"}}}}, std::nullopt},
        {{{"json", json::object()}}, std::nullopt},
        {{{"body", "fine"}}, std::nullopt},
    };
    for (const auto& [reply, app] : replies) {
        SCOPED_TRACE(reply.dump());
        gateway_.setReply("PUT /v1/app-budgets", reply);
        const auto saved = manager_.saveAppBudgetAndWait("A", 3.0, std::nullopt, std::nullopt);
        EXPECT_EQ(saved ? std::optional(saved->app) : std::nullopt, app);
    }

    const std::size_t before = gateway_.requests().size();
    // The manager makes this 400 itself: the blank name is refused before a request goes out, as
    // the unchanged count shows.
    const auto blank = creditsErrorOf([&] { manager_.saveAppBudgetAndWait(" \n", 1.0, 1.0, 1.0); });
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->kind(), Kind::serverError);
    EXPECT_EQ(blank->status(), 400);
    EXPECT_EQ(blank->message(), "Missing app identifier.");
    EXPECT_EQ(gateway_.requests().size(), before);
}

TEST_F(CreditsGatewayCalls, BudgetDeletePaths) {
    const std::pair<const char*, const char*> cases[] = {
        {" My App/x ", "/v1/app-budgets/My%20App%2Fx"},
        {"..", "/v1/app-budgets/%2E%2E"},
        {".", "/v1/app-budgets/%2E"},
        {"a?b#c", "/v1/app-budgets/a%3Fb%23c"},
    };
    // The replies are listed by encoded path, so a path sent decoded or with its dots resolved
    // would match none of them.
    gateway_.setScript({{"/v1/app-budgets/My%20App%2Fx", {{"status", 204}}},
                        {"/v1/app-budgets/%2E%2E", {{"status", 204}}},
                        {"/v1/app-budgets/%2E", {{"status", 204}}},
                        {"/v1/app-budgets/a%3Fb%23c", {{"status", 204}}}});
    for (const auto& [app, path] : cases) {
        SCOPED_TRACE(app);
        manager_.deleteAppBudgetAndWait(app);
        const json request = gateway_.requests().back();
        EXPECT_EQ(request["method"], "DELETE");
        EXPECT_EQ(request["path"], path);
        EXPECT_EQ(ZembTestFakeGateway::header(request, "Content-Type"), "");
    }
}

TEST_F(CreditsGatewayCalls, ProvidersAndConnectionReuse) {
    gateway_.setReply("GET /v1/ai/models",
                      {{"json",
                        {{"credit_unit_micros", 0},
                         {"providers",
                          {{{"id", "p"}, {"name", "P"}, {"description", ""}, {"status", "up"},
                            {"price_multiplier", 1}, {"hold_usd", 0.5}, {"models", {"m"}}}}},
                         {"aliases", {"fast"}}}}});
    // Five calls in a row, so that a connection closed after each reply would show in the count
    // below.
    for (int round = 0; round < 5; ++round) {
        const auto models = manager_.fetchAvailableAIProvidersAndWait();
        EXPECT_EQ(models.creditUnitMicros, 0);
        EXPECT_EQ(models.providers.at(0).holdUSD, 0.5);
    }
    EXPECT_EQ(gateway_.connectionCount(), 1u);  // one TLS connection for all five
}

TEST_F(CreditsGatewayCalls, AsynchronousCallsCompleteOnAWorker) {
    gateway_.setReply("GET /v1/me", {{"json", {{"name", "N"}}}});
    std::promise<std::pair<std::optional<std::string>, bool>> done;
    // The callback uses the promise by reference on another thread, so the test has to wait for it
    // with get before leaving.
    manager_.fetchProfile(std::nullopt, [&](ZembCreditsResult<ZembCreditAccountProfile> result) {
        done.set_value({result.hasValue() ? result.value().name : std::nullopt, ZembMainThread::isMainThread()});
    });
    const auto [name, onMain] = done.get_future().get();
    EXPECT_EQ(name, "N");
    EXPECT_FALSE(onMain);

    auto cancellation = std::make_shared<ZembCancellation>();
    // Cancelled before the call starts, yet the callback still runs and brings the error as a
    // result.
    cancellation->cancel();
    std::promise<std::string> failed;
    manager_.fetchProfile(std::nullopt, [&](ZembCreditsResult<ZembCreditAccountProfile> result) {
        failed.set_value(result.errorDescription());
    }, cancellation);
    EXPECT_EQ(failed.get_future().get(), "The request was cancelled.");
}

TEST_F(CreditsGatewayCalls, SignOutTellsTheGatewayThenForgets) {
    gateway_.setReply("POST /v1/logout", {{"status", 204}});
    // The token is needed for the request's header, so the gateway is told first and the files are
    // cleared after.
    manager_.signOutAndWait();
    const json request = gateway_.requests().at(0);
    EXPECT_EQ(request["path"], "/v1/logout");
    EXPECT_EQ(ZembTestFakeGateway::header(request, "Authorization"), "Bearer tok");
    EXPECT_EQ(request["body"], "");
    EXPECT_EQ(manager_.savedToken(), std::nullopt);

    ASSERT_TRUE(manager_.saveToken("tok2"));
    // With the gateway stopped the logout cannot be delivered; the sign-out still empties both
    // files and does not throw.
    gateway_.stop();
    manager_.signOutAndWait();
    EXPECT_EQ(fileObject(fs::path(folder_.path()) / "primary/account.json"), json::object());
    EXPECT_EQ(fileObject(fs::path(folder_.path()) / "legacy/account.json"), json::object());
}

}  // namespace
