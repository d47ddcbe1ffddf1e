/*
 * Exercises saving, loading and deleting secrets in the Secret Service, checking the outcome both
 * through the store itself and through secret-tool as an independent client. The fixture's cases
 * share one keyring session and are skipped when that session reports a problem; they stay apart
 * by putting the test name and process id into the service name. The behaviour without a service
 * is tested by starting this same binary again as a child whose session bus address leads nowhere,
 * then reading the child's exit code and output.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>

#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/Services/ZembKeychainStore.hpp"
#include "support/ZembTestDaemon.hpp"
#include "support/ZembTestKeyringSession.hpp"

using namespace std::chrono_literals;

namespace {

using KeyringSession = ZembTestKeyringSession;

// Names unique to this process and case, so nothing collides with another run.
std::string uniqueName(const std::string& what) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return "zemb-" + what + "-" + info->name() + "-" + std::to_string(::getpid());
}

// Counts the items that carry both attributes, whoever stored them. secret-tool prints an object
// path in brackets ahead of an item's details, so the number of "[/" in its output is the number
// of items; output without one gives 0.
int itemCount(const std::string& service, const std::string& account) {
    auto found =
        KeyringSession::run("secret-tool", {"search", "--all", "service", service, "account", account});
    int count = 0;
    for (std::size_t at = found.stdout.find("[/"); at != std::string::npos;
         at = found.stdout.find("[/", at + 1))
        ++count;
    return count;
}

}  // namespace

// Borrows the shared keyring session and turns its problem text into a skip, so a machine without
// a usable keyring reports skipped tests instead of failures.
class ZembKeychainStoreTest : public ::testing::Test {
protected:
    // Runs once before the first case of the suite, so SetUp can rely on the pointer being set.
    // The fixture does not own the session and must not delete it.
    static void SetUpTestSuite() { session = &KeyringSession::shared(); }
    void SetUp() override {
        // An empty problem text means the session is usable. Skipping inside SetUp also keeps the
        // test body from running.
        if (!session->problem().empty())
            GTEST_SKIP() << session->problem();
    }

    static KeyringSession* session;
};
KeyringSession* ZembKeychainStoreTest::session = nullptr;

TEST_F(ZembKeychainStoreTest, SavingTwiceLeavesOneItemWithTheSecondSecret) {
    const std::string service = uniqueName("service");
    const std::string account = "ana@example.com";
    ZembKeychainStore::save("first secret", service, account);
    // Same service and account as the first save, so this has to replace the item, not add a
    // second one beside it.
    ZembKeychainStore::save("second secret", service, account);

    EXPECT_EQ(ZembKeychainStore::load(service, account), "second secret");
    // Another client of the Secret Service sees the same single item.
    auto lookup = KeyringSession::run("secret-tool", {"lookup", "service", service, "account", account});
    EXPECT_EQ(lookup.exitCode, 0);
    // An exact comparison: a trailing newline or a leftover of the first secret would fail it.
    EXPECT_EQ(lookup.stdout, "second secret");
    EXPECT_EQ(itemCount(service, account), 1);
}

TEST_F(ZembKeychainStoreTest, MissingAndDeletedItemsLoadAsNothing) {
    const std::string service = uniqueName("service");
    EXPECT_EQ(ZembKeychainStore::load(service, "never-saved"), std::nullopt);
    ZembKeychainStore::deleteItem(service, "never-saved");  // silent

    ZembKeychainStore::save("token", service, "account");
    // Shares the service with the deleted item and differs in the account alone. A delete that
    // matched on the service only would take this one too.
    ZembKeychainStore::save("other account's token", service, "other");
    ZembKeychainStore::deleteItem(service, "account");
    EXPECT_EQ(ZembKeychainStore::load(service, "account"), std::nullopt);
    EXPECT_NE(
        KeyringSession::run("secret-tool", {"lookup", "service", service, "account", "account"}).exitCode, 0);
    // Only the addressed item went.
    EXPECT_EQ(ZembKeychainStore::load(service, "other"), "other account's token");
}

TEST_F(ZembKeychainStoreTest, SecretsKeepEveryByte) {
    const std::string service = uniqueName("service");
    // The explicit length 10 keeps the NUL and the six bytes after it; built from the bare
    // literal, the string would end after "nul".
    const std::vector<std::string> secrets = {"", "pässwörd ✓", std::string("nul\0inside", 10),
                                              "line\nbreak"};
    // The account stays the same, so each round also overwrites the previous secret, and bytes
    // left over from a longer one would show up in the comparison.
    for (const std::string& secret : secrets) {
        ZembKeychainStore::save(secret, service, "bytes");
        EXPECT_EQ(ZembKeychainStore::load(service, "bytes"), secret);
    }
}

TEST_F(ZembKeychainStoreTest, ItemsOfOtherProgramsAreNotAddressed) {
    // Same service and account, but stored by another program without the kit's schema.
    const std::string service = uniqueName("service");
    // The service name is handed over as $0, so the shell never parses it as script text. printf
    // adds no newline, and secret-tool reads the secret from its standard input. The assertion
    // stops the test here if storing fails, because the checks below would mean nothing without
    // the foreign item.
    ASSERT_EQ(ZembProcessRunner::run("/bin/sh",
                                     {"-c",
                                      "printf foreign | secret-tool store --label=foreign service \"$0\" "
                                      "account shared",
                                      service})
                  .exitCode,
              0);
    EXPECT_EQ(ZembKeychainStore::load(service, "shared"), std::nullopt);
    // Saving has to create an item of its own beside the foreign one. If it replaced that one,
    // nothing would be left to count after the delete.
    ZembKeychainStore::save("ours", service, "shared");
    EXPECT_EQ(ZembKeychainStore::load(service, "shared"), "ours");
    ZembKeychainStore::deleteItem(service, "shared");
    EXPECT_EQ(itemCount(service, "shared"), 1);  // the foreign item stays
}

TEST_F(ZembKeychainStoreTest, AttributesTheBusCannotCarryAreRefused) {
    const std::string service = uniqueName("service");
    ZembKeychainStore::save("kept", service, "a");
    // Cut at the NUL, "a\0b" would address the item of account "a".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {service, std::string("a\0b", 3)},
        {service + std::string("\0x", 2), "a"},
        {service, "\xff\xfe"},
    };
    // The first two cases hold a NUL, the third is not valid UTF-8; D-Bus strings allow neither.
    // Save must throw the kit's own error with code 1, while load and delete treat the same
    // attributes as matching nothing.
    for (const auto& [badService, badAccount] : cases) {
        try {
            ZembKeychainStore::save("overwritten", badService, badAccount);
            ADD_FAILURE() << "saved under an attribute the bus cannot carry";
        } catch (const ZembKeychainError& error) {
            EXPECT_EQ(error.domain(), ZembKeychainError::kitDomain);
            EXPECT_EQ(error.code(), 1);
        }
        EXPECT_EQ(ZembKeychainStore::load(badService, badAccount), std::nullopt);
        ZembKeychainStore::deleteItem(badService, badAccount);
    }
    // Shows that none of the refused saves or deletes reached account "a" through a shortened
    // attribute.
    EXPECT_EQ(ZembKeychainStore::load(service, "a"), "kept");
}

// Run in a child process by the next test (--gtest_also_run_disabled_tests): with no Secret
// Service reachable, save throws the service's error and load gives nothing.
TEST(ZembKeychainStoreWithoutService, DISABLED_Child) {
    // Without the variable the process may have a working keyring, where save would succeed and
    // the test would fail for no good reason.
    if (std::getenv("ZEMB_TEST_KEYCHAIN_CHILD") == nullptr)
        GTEST_SKIP() << "only runs as the child of SaveThrowsAndLoadGivesNothing";
    try {
        ZembKeychainStore::save("secret", "zemb-unreachable", "account");
        ADD_FAILURE() << "save reported success without a keyring";
    } catch (const ZembKeychainError& error) {
        EXPECT_FALSE(error.domain().empty());
        EXPECT_FALSE(error.description().empty());
    }
    // Unlike save, load and delete have no way to report the lost service: load answers as for a
    // missing item and delete returns quietly.
    EXPECT_EQ(ZembKeychainStore::load("zemb-unreachable", "account"), std::nullopt);
    ZembKeychainStore::deleteItem("zemb-unreachable", "account");
}

TEST(ZembKeychainStoreWithoutService, SaveThrowsAndLoadGivesNothing) {
    // A child process, because the secret service connection is kept for the life of a process.
    ZembTestFolder folder("zemb-nobus");
    // The socket path lies in a fresh folder where nothing was created, so connecting to the bus
    // fails in the child. The filter has to match the disabled test's full name.
    auto result = ZembProcessRunner::run(
        ZembPaths::executablePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=ZembKeychainStoreWithoutService.DISABLED_Child"},
        std::nullopt,
        std::map<std::string, std::string>{
            {"ZEMB_TEST_KEYCHAIN_CHILD", "1"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.path() + "/missing"}});
    EXPECT_EQ(result.exitCode, 0) << result.stdout << result.stderr;
    // The exit code alone is not enough: a child that skipped the test, or whose filter matched
    // nothing, also exits with 0 but reports "0 tests" as passed.
    EXPECT_NE(result.stdout.find("[  PASSED  ] 1 test"), std::string::npos) << result.stdout;
}
