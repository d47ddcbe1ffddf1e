/*
 * Runs the command-line program in a temporary home and checks its exit code, its output and what
 * it left on disk, for the status, shield, profile and flush commands. A typical test writes a
 * ZembDNSConfig through CLITestHome, calls run with the arguments, then compares the text or JSON
 * and reads the stored config back. Tables of cases drive the longer tests, with SCOPED_TRACE or a
 * label naming the row that failed. Expected output is compared byte for byte in many places, so a
 * change of wording, key order or separator in the program has to be made here as well. Loopback
 * sockets and small shell scripts take the place of the network and of resolvectl.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "ZembDNSCLI/ZembDNSCLI.hpp"
#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/config/DNSStats24h.hpp"
#include "dns-core/config/NetworkProfileService.hpp"
#include "dns-core/rules/DNSRewriteRule.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"

namespace {

// The bytes C2 B7 are the UTF-8 middle dot that separates the parts of the line. The text has to
// end in "0/0", because the JSON check below cuts off its last two characters.
const std::string defaultLine =
    "ZembDNS Shield: ON \xC2\xB7 Profile: home \xC2\xB7 Upstream: Cloudflare 1.1.1.1 (DoH (POST)) \xC2\xB7 Port :5354 "
    "\xC2\xB7 Rewrites: 0 \xC2\xB7 24h blocked 0/0";

// The status output without what the probe found on the port, which on the default port
// depends on the machine (a ZembDNS of the user's own may serve it).
std::string withoutListener(const std::string& text) {
    // The class [^\xC2]* runs up to the first byte of the next middle dot, so a match cannot
    // swallow the following part of the line. The match takes in " · Rewrites" as its anchor, and
    // the replacement puts that back.
    static const std::regex found(
        " (answering(, but not known to be ZembDNS)?|NOT ANSWERING [^\xC2]*)( \xC2\xB7 Upstream [^\xC2]*)? \xC2\xB7 Rewrites");
    // Takes out the note in brackets after ON or OFF, which depends on whether something answered
    // on the port.
    static const std::regex stored(" \\(stored setting; [^)]*\\)");
    // These keys are removed together with the comma after them, so the keys that remain still
    // form valid JSON.
    static const std::regex field("\"(listener|udp|tcp)Answering\":(true|false),|\"applicationRunning\":(true|false),");
    // Here the comma before the key goes instead, since in the sorted record these two keys come
    // last, with no comma after them. The value may be true, false or null, which [a-z]+ covers.
    static const std::regex upstream(",\"upstreamAnswering\":[a-z]+(,\"upstreamError\":\"[^\"]*\")?");
    std::string result = std::regex_replace(text, found, " \xC2\xB7 Rewrites");
    result = std::regex_replace(result, stored, "");
    return std::regex_replace(std::regex_replace(result, field, ""), upstream, "");
}

// With no stored config the program falls back on its defaults, and reading them must not write
// them out. The second run gives the command in capitals, so it also covers matching that ignores
// case.
TEST(ZembDNSCLIStatus, FreshFolderGivesTheDefaultLineAndCreatesNothing) {
    CLITestHome home;
    const CLIRun text = home.run({"status"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(withoutListener(text.out), defaultLine + "\n");
    const CLIRun json = home.run({"STATUS", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find("\"listenerAnswering\":"), std::string::npos) << json.out;
    // The JSON writer escapes a slash as \/, so the summary is not simply defaultLine. Dropping
    // the last two characters turns "0/0" into "0", and adding "\/0" gives "0\/0".
    EXPECT_EQ(withoutListener(json.out), "{\"activeRewrites\":0,\"blocked24h\":0,\"ok\":true,\"profile\":\"home\","
                        "\"protocolMode\":\"DoH (POST)\",\"proxyPort\":5354,\"shieldEnabled\":true,\"summary\":\"" +
                            defaultLine.substr(0, defaultLine.size() - 2) + "\\/0\",\"total24h\":0,\"upstream\":\"Cloudflare 1.1.1.1\"}\n");
    EXPECT_TRUE(pythonAcceptsJSON(json.out));
    EXPECT_FALSE(std::filesystem::exists(home.dataHome()));
}

// A UDP socket on a loopback port: silent, or answering every query with its own ID and
// the QR bit set.
class LoopbackUDPPeer {
public:
    explicit LoopbackUDPPeer(bool answers) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port stays 0 in the zeroed address, so bind picks a free one; getsockname then reads
        // back which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // A receive gives up after 100 ms, so the answering thread gets to look at stop_ even when
        // no packet comes. Without the limit the join in the destructor could wait forever.
        const timeval tick{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        if (answers)
            server_ = std::thread([this] {
                std::uint8_t packet[512];
                while (!stop_) {
                    sockaddr_in from{};
                    socklen_t fromLength = sizeof from;
                    // A timeout returns -1, which the length check below sorts out along with
                    // packets that are too short.
                    const ssize_t size =
                        ::recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
                    // A DNS header is 12 bytes long; anything shorter is no query, and a reply
                    // would have no complete header to send back.
                    if (size < 12)
                        continue;
                    // The top bit of the third byte is QR, which marks a response. A query with
                    // 0x01 there goes back with 0x81, while the ID in the first two bytes stays as
                    // it came.
                    packet[2] |= 0x80;
                    ::sendto(fd_, packet, static_cast<std::size_t>(size), 0, reinterpret_cast<const sockaddr*>(&from),
                             fromLength);
                }
            });
    }
    ~LoopbackUDPPeer() {
        // The order matters: the flag ends the loop, the join waits for the thread to leave it,
        // and only then is the socket closed. Closing first would leave the thread using a
        // descriptor number that may already belong to something else.
        stop_ = true;
        if (server_.joinable())
            server_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> stop_{false};
    std::thread server_;
};

// The stored port is what the shield should serve; status asks it with one query over each
// transport and names the one that does not answer.
TEST(ZembDNSCLIStatus, TheListenerIsAskedWithOneQueryOnTheConfiguredPort) {
    const LoopbackUDPPeer answering(true);
    const LoopbackUDPPeer silent(false);
    // The text starts right after the port number and ends with the next separator, so a row also
    // fails when something unexpected follows the reason.
    struct Case {
        const char* what;
        std::uint16_t port;
        std::string text;  // after "Port :<port>"
        bool answering;
    };
    // Neither UDP peer has a TCP listener on its port, so the kernel refuses the connection at
    // once, while silence over UDP is only known after the 2 s wait. When both transports fail for
    // the same reason, as in the last row, the reason is printed once and without transport names.
    const std::vector<Case> cases = {
        {"a DNS server on UDP only", answering.port(),
         " NOT ANSWERING over TCP (Connection refused); UDP answering \xC2\xB7", false},
        {"a UDP socket that never replies", silent.port(),
         " NOT ANSWERING (UDP: no reply within 2 s; TCP: Connection refused) \xC2\xB7", false},
        {"nothing", LoopbackTestClient::portToListenOn(true), " NOT ANSWERING (Connection refused) \xC2\xB7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLITestHome home;
        ZembDNSConfig config;
        config.proxyPort = c.port;
        home.writeConfig(config);
        const std::string port = "Port :" + std::to_string(c.port);
        const CLIRun text = home.run({"status"});
        EXPECT_EQ(text.exitCode, 0);
        EXPECT_NE(text.out.find(port + c.text), std::string::npos) << text.out;
        const CLIRun json = home.run({"status", "--json"});
        EXPECT_EQ(json.exitCode, 0);
        const nlohmann::json record = nlohmann::json::parse(json.out);
        // False even in the row where UDP answers: one transport that does not answer is enough to
        // make the listener count as not answering.
        EXPECT_EQ(record.at("listenerAnswering"), c.answering);
        EXPECT_NE(record.at("summary").get<std::string>().find(port + c.text), std::string::npos) << json.out;
    }
}

TEST(ZembDNSCLIStatus, CountsOnlyEnabledRewrites) {
    CLITestHome home;
    ZembDNSConfig config;
    config.shieldEnabled = false;
    config.activeProfileKind = NetworkProfileKind::office;
    // Two rules are stored, but the second is made with false as its last argument, so the line
    // must say 1 and not 2.
    config.localRewrites = {DNSRewriteRule::make("a.test", "10.0.0.1"), DNSRewriteRule::make("b.test", "10.0.0.2", "", false)};
    home.writeConfig(config);
    const CLIRun run = home.run({"status"});
    EXPECT_NE(withoutListener(run.out).find("ZembDNS Shield: OFF \xC2\xB7 Profile: office"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Rewrites: 1 \xC2\xB7"), std::string::npos) << run.out;
}

// An inode number identifies the file itself and not its contents. Writing into an existing file
// keeps the number, while putting a new file in its place changes it, which shows a save even when
// the contents are the same.
ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// One run of the shield command: the state stored before it, the arguments, the exact output and
// the state expected in the file afterwards.
struct ShieldCase {
    bool stored;
    std::vector<std::string> arguments;
    std::string out;
    bool saved;
};

TEST(ZembDNSCLIStatus, HugeStoredCountersSumToTheLargestFigureNotANegativeOne) {
    CLITestHome home;
    const std::int64_t hour = DNSStats24h::hourNumber(std::chrono::system_clock::now());
    // Two such buckets already exceed the 64-bit range, so a plain sum would wrap to a negative
    // number. The expected figure is the maximum itself, 9223372036854775807, one more than a
    // single bucket holds.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 1;
    nlohmann::json buckets = nlohmann::json::array();
    // The current hour and the two before it all lie well inside the 24 hours, also if the hour
    // turns while the test runs.
    for (std::int64_t offset : {0, 1, 2}) {
        buckets.push_back({{"hourEpoch", hour - offset}, {"totalQueries", big}, {"blockedQueries", big},
                           {"cachedQueries", 0}, {"allowedQueries", 0}});
    }
    // The counters are planted straight into the file, without the program's own save, so the
    // folder has to be made first.
    std::filesystem::create_directories(home.dataFolder());
    writeFile(home.dataFolder() / "stats-24h.json",
              nlohmann::json{{"buckets", buckets}, {"topBlockedCounts", nlohmann::json::object()}}.dump());
    const CLIRun text = home.run({"status"});
    EXPECT_TRUE(text.out.ends_with("24h blocked 9223372036854775807/9223372036854775807\n")) << text.out;
    const CLIRun json = home.run({"status", "--json"});
    EXPECT_NE(json.out.find("\"blocked24h\":9223372036854775807,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"total24h\":9223372036854775807,"), std::string::npos) << json.out;
}

TEST(ZembDNSCLIShield, ActionWordsSetSaveAndPrint) {
    // Without a word the command flips the stored value: true becomes PAUSED. The "-x" row starts
    // from false and ends ENABLED, the same result as a flip and not a usage error. The last row
    // puts --json before the word, so the option's place does not matter.
    const std::vector<ShieldCase> cases = {
        {true, {"shield", "on"}, "ZembDNS Shield set to ENABLED.\n", true},
        {false, {"shield", "ON"}, "ZembDNS Shield set to ENABLED.\n", true},
        {true, {"shield", "false"}, "ZembDNS Shield set to PAUSED.\n", false},
        {true, {"shield"}, "ZembDNS Shield set to PAUSED.\n", false},
        {false, {"shield", "-x"}, "ZembDNS Shield set to ENABLED.\n", true},
        {true, {"shield", "--json", "off"}, "{\"ok\":true,\"shieldEnabled\":false,\"summary\":\"ZembDNS Shield set to PAUSED.\"}\n", false},
    };
    for (const ShieldCase& testCase : cases) {
        CLITestHome home;
        ZembDNSConfig config;
        config.shieldEnabled = testCase.stored;
        home.writeConfig(config);
        const ino_t before = inodeOf(home.configFile());
        const CLIRun run = home.run(testCase.arguments);
        const std::string label = testCase.arguments.back();
        EXPECT_EQ(run.exitCode, 0) << label;
        EXPECT_EQ(run.out, testCase.out) << label;
        EXPECT_EQ(home.readConfig().shieldEnabled, testCase.saved) << label;
        // Every row saves, also when the value was already set: the store replaces the
        // file with a new one.
        EXPECT_NE(inodeOf(home.configFile()), before) << label;
    }
}

// A wrong word exits with 2, apart from the 1 of a failed save, and the config file must not
// appear as a side effect.
TEST(ZembDNSCLIShield, UnknownWordIsAUsageErrorAndSavesNothing) {
    CLITestHome home;
    const CLIRun run = home.run({"shield", "maybe"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "Error: Usage: zembdns-cli shield [on|off|toggle] [--json]\n");
    EXPECT_FALSE(std::filesystem::exists(home.configFile()));
}

// "Public_Cafe" is accepted for public-cafe, so capitals and the underscore are no obstacle.
// Nothing is stored at first, so the "from" values in the output are the defaults: Cloudflare and
// 4 categories.
TEST(ZembDNSCLIProfile, SwitchesByLenientNameAndRejectsUnknownOnes) {
    CLITestHome home;
    const CLIRun run = home.run({"profile", "Public_Cafe", "--json"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(
        run.out,
        "{\"categoriesFrom\":4,\"categoriesTo\":6,\"change\":\"upstream Cloudflare 1.1.1.1 \xE2\x86\x92 "
        "Mullvad AdBlock \xC2\xB7 categories 4 \xE2\x86\x92 6\",\"ok\":true,\"profile\":\"public-cafe\","
        "\"sinkholeFrom\":\"zero_ip\",\"sinkholeTo\":\"zero_ip\",\"summary\":\"ZembDNS switched to 'Public "
        "Caf\xC3\xA9' profile.\",\"upstreamFrom\":\"Cloudflare 1.1.1.1\","
        "\"upstreamTo\":\"Mullvad AdBlock\"}\n");
    EXPECT_TRUE(pythonAcceptsJSON(run.out));
    EXPECT_EQ(home.readConfig().activeProfileKind, NetworkProfileKind::publicCafe);

    // These rows run in the same home after the successful switch, so there is a real file that a
    // rejected command could damage.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"profile"}, {"profile", "moon"}, {"profile", "office", "now"}}) {
        // The raw text is compared instead of the parsed config, so a change of formatting alone
        // would show as well.
        const std::string before = contentsOf(home.configFile());
        const CLIRun rejected = home.run(arguments);
        EXPECT_EQ(rejected.exitCode, 2);
        // Only the row with three words has an argument too many, and its message names that word
        // before the usage text.
        EXPECT_EQ(rejected.err, std::string("Error: ") + (arguments.size() > 2 ? "Unexpected argument 'now'. " : "") +
                                    "Usage: zembdns-cli profile <home|office|public-cafe|max-privacy> [--json]\n");
        EXPECT_EQ(contentsOf(home.configFile()), before);
    }
}

// The text names what the switch changed, from the file as it was: the upstream by name
// (with its protocol where the names read alike), the number of categories and a change
// of sinkhole mode.
TEST(ZembDNSCLIProfile, PrintsWhatTheSwitchChanged) {
    const std::string arrow = " \xE2\x86\x92 ";
    struct Case {
        const char* what;
        // Edits a default config before it is written, which sets the state the switch starts
        // from; an empty function leaves the defaults.
        std::function<void(ZembDNSConfig&)> stored;
        std::string profile;
        std::string change;
    };
    // "Unchanged" depends on the contents and not on the count or the name. The row with social
    // among its categories holds 4 before and 4 after, yet prints "4 → 4" because the sets differ.
    // In the DoT row the upstream name is the same on both sides, so the protocol is added to tell
    // them apart.
    const std::vector<Case> cases = {
        {"home to office", [](ZembDNSConfig&) {}, "office",
         "upstream Cloudflare 1.1.1.1" + arrow + "Quad9 9.9.9.9 \xC2\xB7 categories 4" + arrow + "3"},
        {"home again", [](ZembDNSConfig&) {}, "home",
         "upstream Cloudflare 1.1.1.1 (unchanged) \xC2\xB7 4 categories (unchanged)"},
        {"the same name over another protocol",
         [](ZembDNSConfig& config) { config.upstream.protocolMode = DNSProtocolMode::dotTLS; }, "home",
         "upstream Cloudflare 1.1.1.1 (DoT (TLS:853))" + arrow +
             "Cloudflare 1.1.1.1 (DoH (POST)) \xC2\xB7 4 categories (unchanged)"},
        {"as many categories, other ones",
         [](ZembDNSConfig& config) {
             config.enabledCategories = {BlocklistCategory::ads, BlocklistCategory::social, BlocklistCategory::telemetry,
                                         BlocklistCategory::malware};
         },
         "home", "upstream Cloudflare 1.1.1.1 (unchanged) \xC2\xB7 categories 4" + arrow + "4"},
        {"only the sinkhole mode",
         [](ZembDNSConfig& config) { config.applyProfile(NetworkProfileKind::maxPrivacy); }, "public-cafe",
         "upstream Mullvad AdBlock (unchanged) \xC2\xB7 6 categories (unchanged) \xC2\xB7 sinkhole NXDOMAIN" +
             arrow + "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLITestHome home;
        ZembDNSConfig config;
        c.stored(config);
        home.writeConfig(config);
        const CLIRun run = home.run({"profile", c.profile});
        EXPECT_EQ(run.exitCode, 0);
        // The first line of the output is the message about the switch; the description of the
        // change is what comes after its line break.
        const std::size_t lineEnd = run.out.find('\n');
        ASSERT_NE(lineEnd, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(lineEnd + 1), c.change + "\n");
    }
}

TEST(ZembDNSCLIProfile, ListsProfilesAndMarksTheActiveOne) {
    CLITestHome home;
    ZembDNSConfig config;
    // Only the kind is set here, without applying the profile's settings, so the mark in the list
    // follows this field alone.
    config.activeProfileKind = NetworkProfileKind::office;
    home.writeConfig(config);
    EXPECT_EQ(home.run({"profiles"}).out,
              "  home\tHome\n* office\tOffice\n  public-cafe\tPublic Caf\xC3\xA9\n  max-privacy\tMax Privacy\n");
    const CLIRun json = home.run({"profiles", "--json"});
    EXPECT_EQ(json.out,
              "{\"active\":\"office\",\"ok\":true,\"profiles\":[{\"active\":false,\"slug\":\"home\",\"title\":\"Home\"},"
              "{\"active\":true,\"slug\":\"office\",\"title\":\"Office\"},{\"active\":false,\"slug\":\"public-cafe\","
              "\"title\":\"Public Caf\xC3\xA9\"},{\"active\":false,\"slug\":\"max-privacy\",\"title\":\"Max Privacy\"}],"
              "\"summary\":\"Active profile: office.\"}\n");
}

TEST(ZembDNSCLIShield, FailedSaveExitsWithOne) {
    CLITestHome home;
    // A file where the data folder's parent should be: no save can succeed, also as root.
    std::filesystem::create_directories(home.dataHome());
    // A path that goes through a plain file fails with ENOTDIR, which is a matter of structure and
    // not of permissions, so root is stopped too. The messages below end in the system's text for
    // that error.
    writeFile(home.dataHome() / "Zembrakor", "not a folder");
    // With --json the error is a record on standard output, while the plain profile command below
    // writes it to standard error. Both exit with 1.
    const CLIRun shield = home.run({"shield", "on", "--json"});
    EXPECT_EQ(shield.exitCode, 1);
    // The message names the system's reason.
    EXPECT_EQ(shield.out, "{\"error\":\"Failed to save ZembDNS configuration. Not a directory.\",\"ok\":false,"
                          "\"summary\":\"Failed to save ZembDNS configuration. Not a directory.\"}\n");
    const CLIRun profile = home.run({"profile", "home"});
    EXPECT_EQ(profile.exitCode, 1);
    EXPECT_EQ(profile.err, "Error: Failed to save ZembDNS profile. Not a directory.\n");
}

}  // namespace

namespace {

// Each row puts a different script, or none, first on PATH and runs flush once. A missing
// resolvectl exits with 0, since there is then no cache to flush, while a resolvectl that ran and
// failed gives 1.
TEST(ZembDNSCLIFlush, FindsResolvectlOnThePathAndPassesOnItsReason) {
    CLITestHome home;
    // Stand-ins for resolvectl, each alone in a folder put on PATH for the real program:
    // one that succeeds, one that fails with its own reason, one that fails silently, one
    // killed by a signal (how it ended outweighs what it printed), one that never finishes
    // (stopped at the 3 s limit).
    struct FlushCase {
        std::string what;
        std::optional<std::string> body;  // nothing: no resolvectl anywhere
        bool jsonMode;
        int exitCode;
        std::string out;
        std::string err;
    };
    // Each message is written once and used for both the text and the JSON rows, which keeps the
    // two forms in step.
    const std::string refused = "resolvectl flush-caches failed: Failed to flush caches: Access denied";
    const std::string silent = "resolvectl flush-caches failed: exited with code 4";
    const std::string none = "No system DNS cache to flush: resolvectl is not installed.";
    const std::string killed = "resolvectl flush-caches failed: was killed by signal 9";
    const std::string stopped = "resolvectl flush-caches failed: did not finish within 3 s";
    // The succeeding scripts exit with 3 unless their first argument is flush-caches, so a wrong
    // call shows up as a failure. "kill -9 $$" makes the shell kill itself. "exec" replaces the
    // shell with sleep, so the process stopped at the time limit is the sleeping one and no child
    // is left behind.
    const std::vector<FlushCase> cases = {
        {"succeeds", "[ \"$1\" = flush-caches ] || exit 3\nexit 0", false, 0,
         "Flushed DNS cache via resolvectl.\n", ""},
        {"succeeds, JSON", "[ \"$1\" = flush-caches ] || exit 3\nexit 0", true, 0,
         "{\"ok\":true,\"summary\":\"Flushed DNS cache via resolvectl.\"}\n", ""},
        {"fails with a reason", "echo 'Failed to flush caches: Access denied' >&2\nexit 1", false, 1, "",
         "Error: " + refused + "\n"},
        {"fails with a reason, JSON", "echo 'Failed to flush caches: Access denied' >&2\nexit 1", true, 1,
         "{\"error\":\"" + refused + "\",\"ok\":false,\"summary\":\"" + refused + "\"}\n", ""},
        {"fails silently", "exit 4", false, 1, "", "Error: " + silent + "\n"},
        {"killed by a signal", "echo 'Flushing' >&2\nkill -9 $$", false, 1, "", "Error: " + killed + "\n"},
        {"killed by a signal, JSON", "kill -9 $$", true, 1,
         "{\"error\":\"" + killed + "\",\"ok\":false,\"summary\":\"" + killed + "\"}\n", ""},
        {"never finishes", "exec /bin/sleep 3600", false, 1, "", "Error: " + stopped + "\n"},
        {"not installed", std::nullopt, false, 0, none + "\n", ""},
        {"not installed, JSON", std::nullopt, true, 0, "{\"ok\":true,\"summary\":\"" + none + "\"}\n", ""},
    };
    // Checked before any row runs, as a resolvectl in the system folders would be run instead of
    // the scripts and would flush this machine's real cache.
    ASSERT_FALSE(std::filesystem::exists("/usr/bin/resolvectl") || std::filesystem::exists("/bin/resolvectl"))
        << "this machine's own resolvectl would be found before PATH";
    for (const FlushCase& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        const std::filesystem::path folder = home.root() / "path";
        // Cleared for each row, or the script of the row before would still be found by the rows
        // that expect none.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (testCase.body) {
            writeFile(folder / "resolvectl", "#!/bin/sh\n" + *testCase.body + "\n");
            // The script needs the execute bit, or it could not be started as a program.
            std::filesystem::permissions(folder / "resolvectl", std::filesystem::perms::owner_all);
        }
        std::vector<std::string> arguments = {"flush"};
        if (testCase.jsonMode)
            arguments.push_back("--json");
        // The row's folder comes first so that its script is found before anything else; the
        // system folders stay on PATH behind it.
        const CLIRun run = home.run(arguments, {{"PATH", folder.string() + ":/usr/bin:/bin"}});
        EXPECT_EQ(run.exitCode, testCase.exitCode);
        EXPECT_EQ(run.out, testCase.out);
        EXPECT_EQ(run.err, testCase.err);
    }
    // Flushing touches no data.
    EXPECT_FALSE(std::filesystem::exists(home.dataHome()));
}

}  // namespace
