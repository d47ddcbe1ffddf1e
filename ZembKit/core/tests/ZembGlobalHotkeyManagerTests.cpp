/*
 * Tests the hotkey descriptor's JSON form and hash, and the manager that turns key grabs on an X
 * server into actions on the main thread. Each fixture test gets its own Xvfb; xdotool sends the
 * keys, the manager schedules the action, and it runs once the test drives the main run loop. A
 * press alone therefore changes no counter until runUntil or settle is called. DISPLAY is shared
 * by the whole process and must be set before a manager is created.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/Services/ZembGlobalHotkeyManager.hpp"
#include "support/ZembTestDaemon.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// These are macOS virtual key codes, which name a key position and not a character; 0x28 is the
// keyCode 40 in the JSON below.
constexpr std::uint32_t kVK_ANSI_K = 0x28;
constexpr std::uint32_t kVK_ANSI_J = 0x26;
constexpr std::uint32_t kVK_Return = 0x24;
constexpr std::uint32_t kVK_F5 = 0x60;
constexpr std::uint32_t kVK_UpArrow = 0x7E;

// An X server of this test's own on a display number that Xvfb picks itself, so tests
// running side by side never share one; DISPLAY points at it while the object lives.
class PrivateXServer {
public:
    // A failure is kept in problem_ instead of thrown, so that the fixture can skip the test.
    // DISPLAY is changed only after the server has reported its number.
    PrivateXServer() {
        if (!zembTestHasProgram("Xvfb") || !zembTestHasProgram("xdotool")) {
            problem_ = "Xvfb or xdotool is not installed";
            return;
        }
        try {
            // With -displayfd 1 the server writes its display number to standard output once it is
            // ready for clients, so reading that line also waits for the start.
            server_ = std::make_unique<ZembTestDaemon>(std::vector<std::string>{
                "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
        } catch (const std::exception& error) {
            problem_ = error.what();
            return;
        }
        auto number = server_->readLine(20s);
        if (!number || number->empty()) {
            problem_ = "Xvfb did not start";
            return;
        }
        const char* old = std::getenv("DISPLAY");
        // Copied into a string because the pointer from getenv may become invalid once setenv
        // changes the variable.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        display_ = ":" + *number;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~PrivateXServer() {
        if (saved_)
            ::setenv("DISPLAY", saved_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

    const std::string& problem() const { return problem_; }

    // Presses and releases a key combination through the XTEST extension, like a user.
    static void press(const std::string& keys) {
        // Success means that xdotool has finished, not that the manager has seen the key, so
        // callers still have to wait. A failed ASSERT leaves just this function; the calling test
        // goes on.
        auto result = ZembProcessRunner::run("/usr/bin/xdotool", {"key", keys});
        ASSERT_EQ(result.exitCode, 0) << result.stderr;
    }

private:
    // Members are destroyed after the destructor body, so DISPLAY stops pointing at this server
    // before the server object goes away.
    std::unique_ptr<ZembTestDaemon> server_;
    std::string display_;
    // No value stands for an unset DISPLAY, which is not the same as an empty one.
    std::optional<std::string> saved_;
    std::string problem_;
};

// Runs the main thread's queue long enough for a key press to come back as an action.
void settle(std::chrono::milliseconds time = 300ms) {
    // The condition is never true, so the loop runs for the full time. That gives an unwanted
    // action its chance to show up before a counter is checked.
    ZembRunLoop::main().runUntil([] { return false; }, time);
}

}  // namespace

TEST(ZembHotkeyDescriptor, CodesAsTwoNumbersAndRejectsAnythingElse) {
    const ZembHotkeyDescriptor descriptor{kVK_ANSI_K, ZembHotkeyDescriptor::cmdShiftFlag};
    EXPECT_EQ(json(descriptor), json::parse(R"({"keyCode": 40, "carbonModifiers": 768})"));
    // The order of the JSON fields does not matter, and the largest 32-bit key code is still
    // accepted.
    EXPECT_EQ(json::parse(R"({"carbonModifiers": 2304, "keyCode": 4294967295})").get<ZembHotkeyDescriptor>(),
              (ZembHotkeyDescriptor{4294967295u, ZembHotkeyDescriptor::cmdOptionFlag}));
    EXPECT_EQ(ZembHotkeyDescriptor::cmdShiftFlag, 768u);
    EXPECT_EQ(ZembHotkeyDescriptor::cmdOptionFlag, 2304u);

    // The number cases need explicit checks in the conversion: a plain nlohmann get to a 32-bit
    // unsigned type would cut 40.5 to 40 and wrap 4294967296 to 0 without throwing.
    for (const char* bad :
         {R"({"keyCode": 40})", R"({"carbonModifiers": 768})", R"({"keyCode": "40", "carbonModifiers": 0})",
          R"({"keyCode": 40.5, "carbonModifiers": 0})", R"({"keyCode": -1, "carbonModifiers": 0})",
          R"({"keyCode": 4294967296, "carbonModifiers": 0})", R"([40, 768])", "null"}) {
        EXPECT_THROW(json::parse(bad).get<ZembHotkeyDescriptor>(), json::exception) << bad;
    }
    std::hash<ZembHotkeyDescriptor> hash;
    EXPECT_EQ(hash(descriptor), hash(ZembHotkeyDescriptor{kVK_ANSI_K, 768}));
    // Swapped fields must hash differently, which a symmetric mix such as a plain XOR of the two
    // would not achieve.
    EXPECT_NE(hash(ZembHotkeyDescriptor{1, 2}), hash(ZembHotkeyDescriptor{2, 1}));
}

TEST(ZembGlobalHotkeyManagerWithoutDisplay, RegistrationFailsCleanly) {
    const char* old = std::getenv("DISPLAY");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::unsetenv("DISPLAY");
    {
        // The inner block ends the manager while DISPLAY is still unset, so its destructor is
        // exercised without a display too.
        ZembGlobalHotkeyManager manager;
        EXPECT_EQ(manager.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [] {}),
                  std::nullopt);
        // Nothing was registered, so both calls must cope with an unknown identifier and an empty
        // set.
        manager.unregister(1);
        manager.unregisterAll();
    }
    if (saved)
        ::setenv("DISPLAY", saved->c_str(), 1);
}

class ZembGlobalHotkeyManagerTest : public ::testing::Test {
protected:
    // The server member is built before SetUp runs, so its problem is already known here, and a
    // skip in SetUp keeps the test body from running.
    void SetUp() override {
        if (!server.problem().empty())
            GTEST_SKIP() << server.problem();
    }

    // A new server for each test, so grabs and lock states do not carry over. It outlives the
    // managers, which are local to the test bodies.
    PrivateXServer server;
};

TEST_F(ZembGlobalHotkeyManagerTest, ARegisteredKeyFiresOnceOnTheMainThread) {
    struct Case {
        ZembHotkeyDescriptor descriptor;
        std::string keys;  // as xdotool names them
    };
    // On the X side the command key is super and option is alt. F5 covers a grab without
    // modifiers.
    const std::vector<Case> cases = {
        {{kVK_ANSI_K, ZembHotkeyDescriptor::controlKey | ZembHotkeyDescriptor::shiftKey}, "ctrl+shift+k"},
        {{kVK_ANSI_J, ZembHotkeyDescriptor::cmdOptionFlag}, "super+alt+j"},
        {{kVK_Return, ZembHotkeyDescriptor::cmdShiftFlag}, "super+shift+Return"},
        {{kVK_F5, 0}, "F5"},
        {{kVK_UpArrow, ZembHotkeyDescriptor::controlKey}, "ctrl+Up"},
    };
    ZembGlobalHotkeyManager manager;
    for (const Case& c : cases) {
        // The action holds references to these two locals, so the hotkey has to be unregistered
        // before the pass ends.
        int fired = 0;
        bool onMainThread = false;
        auto id = manager.registerHotkey(c.descriptor, [&] {
            ++fired;
            onMainThread = ZembMainThread::isMainThread();
        });
        ASSERT_TRUE(id) << c.keys;
        PrivateXServer::press(c.keys);
        // Returns as soon as the action has run; 60 seconds is just the limit for a slow machine.
        // The settle after it would reveal a second firing for the same press.
        EXPECT_TRUE(ZembRunLoop::main().runUntil([&] { return fired > 0; }, 60s)) << c.keys;
        settle();
        EXPECT_EQ(fired, 1) << c.keys;
        EXPECT_TRUE(onMainThread) << c.keys;
        manager.unregister(*id);
    }
}

TEST_F(ZembGlobalHotkeyManagerTest, CapsLockAndNumLockDoNotHideTheKey) {
    ZembGlobalHotkeyManager manager;
    int fired = 0;
    ASSERT_TRUE(manager.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [&] { ++fired; }));
    // X counts Num Lock and Caps Lock as modifiers, and a key grab matches one exact modifier
    // state, so a grab for Control alone would miss these presses. Ctrl+K is sent with Num Lock
    // on, then with both locks, then with Caps Lock alone, which makes the three firings expected
    // below.
    PrivateXServer::press("Num_Lock");
    PrivateXServer::press("ctrl+k");
    PrivateXServer::press("Caps_Lock");
    PrivateXServer::press("ctrl+k");
    PrivateXServer::press("Num_Lock");
    PrivateXServer::press("ctrl+k");
    // Turns the last lock off again, so the presses below differ from the hotkey only in Shift and
    // Control.
    PrivateXServer::press("Caps_Lock");
    EXPECT_TRUE(ZembRunLoop::main().runUntil([&] { return fired == 3; }, 60s));
    // Other modifiers are another combination.
    PrivateXServer::press("ctrl+shift+k");
    PrivateXServer::press("k");
    settle();
    EXPECT_EQ(fired, 3);
}

TEST_F(ZembGlobalHotkeyManagerTest, IdentifiersCountUpAndAreNeverReused) {
    ZembGlobalHotkeyManager manager;
    EXPECT_EQ(manager.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [] {}), 1u);
    EXPECT_EQ(manager.registerHotkey({kVK_ANSI_J, ZembHotkeyDescriptor::controlKey}, [] {}), 2u);
    // Refused: no such key code, a modifier bit without an X equivalent (Caps Lock),
    // and a combination this manager already holds. Each uses up its identifier.
    EXPECT_EQ(manager.registerHotkey({0xFFFF, ZembHotkeyDescriptor::controlKey}, [] {}), std::nullopt);
    EXPECT_EQ(manager.registerHotkey({kVK_ANSI_K, 1024}, [] {}), std::nullopt);
    EXPECT_EQ(manager.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [] {}), std::nullopt);
    // The three refusals used up 3, 4 and 5, so the next success gets 6. unregisterAll does not
    // reset the count either, which keeps an old identifier from ever naming a newer hotkey.
    EXPECT_EQ(manager.registerHotkey({kVK_F5, 0}, [] {}), 6u);
    manager.unregisterAll();
    EXPECT_EQ(manager.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [] {}), 7u);
}

TEST_F(ZembGlobalHotkeyManagerTest, UnregisteredKeysStopFiringAndOthersCarryOn) {
    ZembGlobalHotkeyManager manager;
    int k = 0;
    int j = 0;
    auto kID = manager.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [&] { ++k; });
    auto jID = manager.registerHotkey({kVK_ANSI_J, ZembHotkeyDescriptor::controlKey}, [&] { ++j; });
    ASSERT_TRUE(kID && jID);
    manager.unregister(*kID);
    manager.unregister(*kID);  // a second time changes nothing
    manager.unregister(99);    // never returned
    PrivateXServer::press("ctrl+k");
    PrivateXServer::press("ctrl+j");
    // The J action shows that the listener is working, so the zero count for K means its key was
    // released and not that events were lost.
    EXPECT_TRUE(ZembRunLoop::main().runUntil([&] { return j == 1; }, 60s));
    settle();
    EXPECT_EQ(k, 0);

    // An action scheduled before its key was released does not run afterwards.
    PrivateXServer::press("ctrl+j");
    // Sleeping lets the press reach the manager but does not run the main queue, so the action is
    // still waiting when unregisterAll is called and has to be dropped there.
    std::this_thread::sleep_for(300ms);
    manager.unregisterAll();
    settle();
    EXPECT_EQ(j, 1);
}

TEST_F(ZembGlobalHotkeyManagerTest, AKeyHeldByAnotherClientIsRefused) {
    ZembGlobalHotkeyManager holder;
    ZembGlobalHotkeyManager other;  // its own X connection, so a client of its own
    int held = 0;
    ASSERT_TRUE(holder.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [&] { ++held; }));
    // X allows one client at a time to grab a given key and modifier combination and answers a
    // second one with an error. registerHotkey must have that answer before it returns, or it
    // would hand out an identifier for a key that never fires.
    EXPECT_EQ(other.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [] {}), std::nullopt);
    // The refusal left the holder's grab alone.
    PrivateXServer::press("ctrl+k");
    EXPECT_TRUE(ZembRunLoop::main().runUntil([&] { return held == 1; }, 60s));
    // A refusal must not spoil the connection: the same manager can still take a free key.
    EXPECT_TRUE(other.registerHotkey({kVK_ANSI_J, ZembHotkeyDescriptor::controlKey}, [] {}));
}

TEST_F(ZembGlobalHotkeyManagerTest, DestroyingTheManagerReleasesItsKeysAndDropsPendingActions) {
    // Declared outside the block because the action refers to it and the queue is run after the
    // manager is gone.
    int fired = 0;
    {
        auto manager = std::make_unique<ZembGlobalHotkeyManager>();
        ASSERT_TRUE(
            manager->registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [&] { ++fired; }));
        PrivateXServer::press("ctrl+k");
        // Give the listener time to schedule the action, then destroy the manager first.
        std::this_thread::sleep_for(300ms);
    }
    // The first run of the main queue since the press. An action still pending here would run
    // after its manager was destroyed.
    settle();
    EXPECT_EQ(fired, 0);

    // The key is free again for a new manager.
    ZembGlobalHotkeyManager next;
    int again = 0;
    // Succeeds only if the destroyed manager gave up its grab, since X would refuse a second
    // client otherwise.
    ASSERT_TRUE(next.registerHotkey({kVK_ANSI_K, ZembHotkeyDescriptor::controlKey}, [&] { ++again; }));
    PrivateXServer::press("ctrl+k");
    EXPECT_TRUE(ZembRunLoop::main().runUntil([&] { return again == 1; }, 60s));
}
