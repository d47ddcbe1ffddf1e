// A stored list copy counts only when it proves itself whole, or is one of the previous
// release (no closing line) made of whole lines, and holds only the forms its writer
// writes; a damaged one is reported as damaged, by the CLI's verdict and by what the
// forwarder (fed as the application feeds it at start) answers. A configuration with one
// bad entry keeps the rest.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"
#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

// Gives the digest as lowercase hex, two characters per byte, so a SHA-256 comes out as 64
// characters. It must match the spelling the store expects in a closing line, since sealed()
// pastes it there unchanged.
std::string sha256Hex(std::string_view bytes) {
    // The buffer has room for the largest digest OpenSSL makes. The loop below runs to the length
    // EVP_Digest reports, 32 bytes here, and not to the end of the buffer.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int index = 0; index < length; ++index) {
        static constexpr char digits[] = "0123456789abcdef";
        // The high four bits go first and the low four second, so a byte 0xAF becomes "af".
        hex += digits[digest[index] >> 4];
        hex += digits[digest[index] & 0x0F];
    }
    return hex;
}

// A copy whose closing line is right for its text, whatever that text holds.
std::string sealed(const std::string& body, int count) {
    // The digest covers the body up to and including its last newline, but not the closing line
    // itself. The count is written as given and not compared with the body, so the caller must
    // pass the right number: a header plus one rule takes 1.
    return body + "# end " + std::to_string(count) + " rules, sha256 " + sha256Hex(body) + "\n";
}

// A forwarder fed as the application feeds it at start: the stored copy of the list when
// it reads, nothing otherwise. Its upstream is a closed loopback port, so a name it does
// not block is answered SERVFAIL and never leaves the machine.
class StoredCopyForwarder {
public:
    StoredCopyForwarder(const RemoteBlocklistCopyStore& copies, const std::string& id) {
        // No categories and no rules of the user's own, so the stored copy set below is the one
        // thing that can make this engine block.
        blocklist_ = std::make_shared<BlocklistEngine>(
            std::set<BlocklistCategory>{}, std::vector<std::string>{}, std::vector<std::string>{});
        // A damaged copy leaves the optional empty and the engine without a list. The reason for
        // the damage is dropped here; the tests read it from the store directly. The rules are
        // moved out, as the copy ends with this statement.
        if (auto copy = copies.read(id).copy)
            blocklist_->setRemoteList(id, "Bank", std::move(copy->rules));
        resolver_ = std::make_shared<EncryptedDNSResolver>(std::make_shared<DNSCache>(100));
        LocalDNSProxyServer::RuntimeConfig config;
        // Nothing listens on the chosen port, so a forwarded query fails on this machine. That
        // failure is what tells "let through" apart from "blocked" without a network.
        config.upstream =
            DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "", "",
                                           "127.0.0.1", LoopbackTestClient::unusedPort());
        // With the cache off, an answer reflects the rules loaded above and not an earlier reply.
        config.cacheEnabled = false;
        server_ =
            LocalDNSProxyServer::create(blocklist_, resolver_, std::make_shared<DNSRewriteEngine>(), config);
        // Port 0 lets the system pick a free port, so forwarders in parallel test runs do not
        // collide. The real number is known after the start, which is why the status is read next
        // and not before.
        server_->start(0);
        port_ = server_->currentStatus().listeningPort;
    }
    // The tests use this class mostly as a temporary inside an EXPECT_EQ. It lives until that
    // whole statement ends, so the server is still up while answer() waits for its reply and is
    // stopped right after.
    ~StoredCopyForwarder() { server_->stop(); }

    // "BLOCKED 0.0.0.0" or "forwarded SERVFAIL", from a real query over UDP.
    std::string answer(std::string_view name) const {
        // Goes through the real socket and the wire format, so the server's own path from query to
        // reply is tested, not just a lookup in the engine.
        const auto reply = LoopbackTestClient::udpExchange(
            port_, DNSWireCodec::buildQuery(0x5151, name, DNSRecordType::a, 1, true, false));
        // A lost or late reply gets a text of its own, so it fails the comparison visibly instead
        // of passing for a forwarded name.
        if (!reply)
            return "no reply";
        const DNSPacket packet = DNSWireCodec::parse(*reply);
        // Any answer record counts as a block: with a dead upstream, a record can come from
        // nowhere but the forwarder itself. The value is kept in the text, so a test also checks
        // which address a blocked name gets.
        if (!packet.answers.empty())
            return "BLOCKED " + packet.answers.front().formattedValue;
        return "forwarded " + std::string(packet.header.responseCode().label());
    }

private:
    std::shared_ptr<BlocklistEngine> blocklist_;
    std::shared_ptr<EncryptedDNSResolver> resolver_;
    std::shared_ptr<LocalDNSProxyServer> server_;
    // Zero until the constructor has started the server; afterwards the port the system picked, to
    // which answer() sends.
    std::uint16_t port_ = 0;
};

// The configuration of a home whose one enabled list is the only shield there is.
RemoteBlocklistSubscription writeOneListAlone(CLITestHome& home, const std::string& name, const std::string& url) {
    ZembDNSConfig config;
    // Emptied explicitly, so that no built-in category can block a name and hide what the list
    // does.
    config.enabledCategories = {};
    RemoteBlocklistSubscription list;
    // A new UUID for each call. The store derives the copy's file from this id, so the caller
    // needs the returned subscription to find where to write its test copy.
    list.id = zembMakeUUID();
    list.name = name;
    list.urlString = url;
    list.isEnabled = true;
    config.remoteSubscriptions = {list};
    home.writeConfig(config);
    return list;
}

// Writes one text after another over the same stored copy and puts the same name to three readers:
// the store, a forwarder and the CLI. The store must name the exact damage, the forwarder must not
// block from it, and the CLI must allow the name while saying that its answer is incomplete.
TEST(ZembDNSCLIStoredCopy, ADamagedOrForeignCopyBlocksNothingAndIsReportedAsDamaged) {
    CLITestHome home;
    const RemoteBlocklistSubscription list = writeOneListAlone(home, "Bank", "https://lists.example/bank.txt");
    const RemoteBlocklistCopyStore copies(home.dataFolder());
    // The dereference relies on fileFor yielding a path for this id, which holds because the id is
    // a freshly made UUID.
    const std::filesystem::path file = *copies.fileFor(list.id);

    const auto fetched = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string whole = RemoteBlocklistCopyStore::encode(
        BlocklistEngine::parseRules("||metrics.bank.example.com.evil.example^\n||zz.example^\n"), fetched);
    const std::string header = whole.substr(0, whole.find('\n', whole.find('\n') + 1) + 1);
    // What the previous release wrote for the same list: its own marker, no closing line.
    const std::string previousRelease =
        "# ZembDNS copy of a downloaded blocklist" + whole.substr(whole.find('\n'), whole.find("# end ") - whole.find('\n'));
    const std::string cutInsideLine = whole.substr(0, whole.find(".evil.example^"));
    // Guards the premise of the cut: if the encoder wrote rules in another form, the case below
    // would no longer test a cut that leaves a plausible name. The test stops here then.
    ASSERT_TRUE(cutInsideLine.ends_with("||metrics.bank.example.com"));

    // One stored text with the name to ask about and what the readers must say. The damaged cases
    // ask for a name that would be blocked if the surviving or added lines were used, so a wrong
    // acceptance shows up as BLOCKED.
    struct Case {
        const char* what;
        std::string text;
        std::string name;       // asked of both
        std::string forwarder;  // what the forwarder answers for it
        std::string problem;    // empty: the copy reads
    };
    const std::vector<Case> cases = {
        {"the whole copy", whole, "metrics.bank.example.com.evil.example", "BLOCKED 0.0.0.0", ""},
        {"the whole copy, a name it does not hold", whole, "metrics.bank.example.com", "forwarded SERVFAIL",
         ""},
        {"cut inside a rule", cutInsideLine, "metrics.bank.example.com", "forwarded SERVFAIL",
         "it ends inside line 3 (cut short)"},
        // A current copy never passes for one of the previous release, which had no closing line.
        {"cut after a rule", whole.substr(0, whole.find("||zz.example")),
         "metrics.bank.example.com.evil.example", "forwarded SERVFAIL", "it ends before its closing line (cut short)"},
        {"cut before its closing line", whole.substr(0, whole.find("# end ")), "zz.example", "forwarded SERVFAIL",
         "it ends before its closing line (cut short)"},
        {"a hosts line, sealed", sealed(header + "0.0.0.0 co.uk\n", 1), "shop.co.uk", "forwarded SERVFAIL",
         "line 3 is no rule this program writes"},
        {"a wildcard line, sealed", sealed(header + "*.com.au\n", 1), "shop.com.au", "forwarded SERVFAIL",
         "line 3 is no rule this program writes"},
        {"a rule added after sealing", whole + "||co.uk^\n", "shop.co.uk", "forwarded SERVFAIL",
         "text follows its closing line"},
        {"a rule changed after sealing",
         [&] {
             std::string text = whole;
             // The 13 characters are exactly "||zz.example^". The closing line stays as it was,
             // with a count of two that is still right, so only the digest can give the change
             // away.
             text.replace(text.find("||zz.example^"), 13, "||co.uk^");
             return text;
         }(),
         "shop.co.uk", "forwarded SERVFAIL", "its closing line does not match its rules"},
        {"a copy of the previous release", previousRelease, "metrics.bank.example.com.evil.example",
         "BLOCKED 0.0.0.0", ""},
        {"a copy of the previous release without its last newline",
         previousRelease.substr(0, previousRelease.size() - 1), "zz.example", "forwarded SERVFAIL",
         "it ends inside line 4 (cut short)"},
        {"a copy of the previous release with a hosts line", previousRelease + "0.0.0.0 co.uk\n", "shop.co.uk",
         "forwarded SERVFAIL", "line 5 is no rule this program writes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Does nothing once the folder is there; the first round needs it because the file is
        // written directly and not through the store.
        std::filesystem::create_directories(file.parent_path());
        writeFile(file, c.text);
        const RemoteBlocklistCopyStore::Reading reading = copies.read(list.id);
        // A copy that reads has no problem, which value_or turns into the empty string the table
        // uses for that case. The comparison is exact, so a copy refused for the wrong reason
        // fails too.
        EXPECT_EQ(reading.problem.value_or(""), c.problem);

        // A new forwarder for each case, because the copy is read once, in the constructor; an
        // earlier one would still answer from the previous text.
        EXPECT_EQ(StoredCopyForwarder(copies, list.id).answer(c.name), c.forwarder);

        const CLIRun text = home.run({"test", c.name});
        const CLIRun json = home.run({"test", c.name, "--json"});
        // Damage is no failure of the command: it exits with 0 and keeps standard error empty, and
        // the verdict itself carries the news.
        EXPECT_EQ(text.exitCode, 0) << text.err;
        EXPECT_EQ(text.err, "");
        const nlohmann::json record = nlohmann::json::parse(json.out);
        // For a copy that reads, the expected verdict comes from the forwarder column, which ties
        // the CLI to what the forwarder does. The rule can be spelled out because both blocked
        // cases ask for the same name.
        if (c.problem.empty()) {
            const bool blocked = c.forwarder.starts_with("BLOCKED");
            EXPECT_EQ(text.out, blocked ? "BLOCKED: " + c.name +
                                              " (rule: metrics.bank.example.com.evil.example, "
                                              "source: Bank)\n"
                                        : "ALLOWED: " + c.name + "\n");
            // The default is the opposite of what is expected, so a missing key fails the check
            // instead of passing it.
            EXPECT_EQ(record.value("remoteListsConsulted", false), true);
            EXPECT_FALSE(record.contains("complete"));
            continue;
        }
        // Never a verdict from the damaged rules, nor "no downloaded copy".
        EXPECT_EQ(text.out, "ALLOWED: " + c.name +
                                " (incomplete: an enabled remote list that the shield may also enforce was not "
                                "consulted: the stored copy of 'Bank' could not be read: " +
                                c.problem + ")\n");
        // The verdict stays "allowed" for scripts that read it, and the two fields after it say
        // that it was reached without the list.
        EXPECT_EQ(record["verdict"], "allowed");
        EXPECT_EQ(record["complete"], false);
        EXPECT_EQ(record["remoteListsConsulted"], false);
        // A damaged copy and one that was never downloaded are reported under different keys, and
        // a list must not appear under both.
        EXPECT_FALSE(record.contains("missingRemoteLists"));
        EXPECT_EQ(record["damagedRemoteLists"],
                  nlohmann::json::array({{{"name", "Bank"}, {"problem", c.problem}}}));
    }
}

// The writer puts allow rules last: a copy cut before them would block what the list
// allows. Neither the CLI nor the forwarder (fed as the application at start) takes it.
TEST(ZembDNSCLIStoredCopy, ACopyCutBeforeItsAllowsBlocksNothing) {
    CLITestHome home;
    const RemoteBlocklistSubscription list = writeOneListAlone(home, "Hostile", "https://lists.example/hostile.txt");
    const RemoteBlocklistCopyStore copies(home.dataFolder());
    // The allow rule is an exception to the block rule: hostile.test and its subdomains are
    // blocked, except good.hostile.test.
    const std::string whole =
        RemoteBlocklistCopyStore::encode(BlocklistEngine::parseRules("||hostile.test^\n@@||good.hostile.test^\n"),
                                         std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    std::filesystem::create_directories(copies.folder());
    writeFile(*copies.fileFor(list.id), whole);
    // The whole copy is tried first. It shows that the allow rule wins for the good name while its
    // sibling is blocked, so the result after the cut cannot be put down to a list that blocks
    // nothing anyway.
    EXPECT_EQ(StoredCopyForwarder(copies, list.id).answer("good.hostile.test"), "forwarded SERVFAIL");
    EXPECT_EQ(StoredCopyForwarder(copies, list.id).answer("bad.hostile.test"), "BLOCKED 0.0.0.0");

    // The cut falls at the start of the allow line, so what remains is made of whole lines and
    // holds the block rule. Its missing closing line is the only sign that something is gone.
    writeFile(*copies.fileFor(list.id), whole.substr(0, whole.find("@@||good.hostile.test^")));
    EXPECT_EQ(copies.read(list.id).problem.value_or(""), "it ends before its closing line (cut short)");
    EXPECT_EQ(StoredCopyForwarder(copies, list.id).answer("good.hostile.test"), "forwarded SERVFAIL");
    const CLIRun run = home.run({"test", "good.hostile.test"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ALLOWED: good.hostile.test (incomplete: an enabled remote list that the shield may also "
                       "enforce was not consulted: the stored copy of 'Hostile' could not be read: it ends before "
                       "its closing line (cut short))\n");
}

// The remote-lists folder is treated as its files are: a link there is neither read
// through nor written through.
TEST(ZembDNSCLIStoredCopy, ALinkedFolderIsNeitherReadNorWritten) {
    CLITestHome home;
    const RemoteBlocklistCopyStore copies(home.dataFolder());
    // No configuration is needed here: the store is used directly, and the id serves only to name
    // a file.
    const std::string id = zembMakeUUID();
    const std::filesystem::path elsewhere = home.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(home.dataFolder());
    // A valid copy is put under the very name the store would look for. A refusal can then come
    // only from the link, not from a missing or damaged file.
    writeFile(elsewhere / copies.fileFor(id)->filename(),
              RemoteBlocklistCopyStore::encode(BlocklistEngine::parseRules("||co.uk^\n"),
                                               std::chrono::system_clock::now()));
    // The link takes the place of the remote-lists folder, so the data folder must exist and the
    // remote-lists folder must not have been made yet.
    std::filesystem::create_directory_symlink(elsewhere, copies.folder());

    const RemoteBlocklistCopyStore::Reading reading = copies.read(id);
    EXPECT_FALSE(reading.copy);
    EXPECT_EQ(reading.problem.value_or(""), "the remote-lists folder is a symbolic link");
    // Read through the real path and not through the link, so the comparison below does not depend
    // on the store.
    const std::string before = contentsOf(elsewhere / copies.fileFor(id)->filename());
    // Saving reports the link by throwing, as a caller would otherwise believe the new rules were
    // stored.
    EXPECT_THROW(
        copies.save(id, BlocklistEngine::parseRules("||b.example^\n"), std::chrono::system_clock::now()),
        ZembFileError);
    // Removing and sweeping are called without a guard, so a throw would fail the test: they must
    // leave the linked folder alone quietly.
    copies.remove(id);
    copies.sweepAbandonedTemporaryFiles();
    EXPECT_EQ(contentsOf(elsewhere / copies.fileFor(id)->filename()), before);
    // The content check would miss a new file beside the copy, such as a temporary one left by the
    // refused save. One entry means nothing was added through the link.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(elsewhere), std::filesystem::directory_iterator()),
        1);
}

// One bad entry costs that entry only: a remote list whose id is no UUID, or an enabled
// category this release does not know (one of a newer release, a typo). The user's own
// rules, the good list and the known categories still decide, and the reader is told what
// was left out. The file stays as it is until a write, which keeps it aside first.
TEST(ZembDNSCLIConfigEntries, ABadEntryIsLeftOutAndTheRestKept) {
    ZembDNSConfig config;
    config.enabledCategories = {BlocklistCategory::ads};
    config.customBlocklist = {"mine.zemb.test"};
    RemoteBlocklistSubscription good;
    good.id = zembMakeUUID();
    good.name = "Good";
    good.urlString = "https://lists.example/good.txt";
    good.isEnabled = true;
    config.remoteSubscriptions = {good};
    // The damage is done to the JSON and not to the config struct, because a category this program
    // does not know has no enum value to put into the struct.
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> spoil;
        std::string leftOut;  // how the warning names the entry
    };
    const std::vector<Case> cases = {
        {"a remote list whose id is no UUID",
         [](nlohmann::json& stored) {
             // A copy of the good entry, changed only in id and name, so the id is the one thing
             // wrong with it. It goes in front, which moves the good list to index 1 and shows
             // that reading goes on after a bad entry.
             nlohmann::json bad = stored["remoteSubscriptions"][0];
             bad["id"] = "../../outside/evil";
             bad["name"] = "Evil";
             stored["remoteSubscriptions"].insert(stored["remoteSubscriptions"].begin(), bad);
         },
         "remoteSubscriptions[0]: "},
        {"a category of a newer release",
         [](nlohmann::json& stored) { stored["enabledCategories"].push_back("quantumAds"); },
         "enabledCategories[1]: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLITestHome home;
        nlohmann::json stored = config;
        c.spoil(stored);
        // Kept as the exact text of the file, to be compared byte for byte after the reads and
        // with the file kept aside by the write.
        const std::string text = stored.dump(2);
        home.writeConfigText(text);
        // The good list gets a stored copy under its id, so that it can really block a name and
        // not merely survive in the configuration.
        RemoteBlocklistCopyStore(home.dataFolder())
            .save(good.id, BlocklistEngine::parseRules("=listed.zemb.test\n"), std::chrono::system_clock::now());

        // Only the start of the warning is checked here: it ends with the entry's place, such as
        // "enabledCategories[1]: ", and the reason after it is left open.
        const std::string warning =
            "Warning: The configuration could not be read in full: 1 entry was left out (" + c.leftOut;
        struct Verdict {
            std::string name;
            std::string out;
        };
        for (const Verdict& v : std::vector<Verdict>{
                 {"mine.zemb.test", "BLOCKED: mine.zemb.test (rule: mine.zemb.test, source: Custom Blocklist)\n"},
                 {"listed.zemb.test", "BLOCKED: listed.zemb.test (rule: =listed.zemb.test, source: Good)\n"},
             }) {
            const CLIRun run = home.run({"test", v.name});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, v.out);
            EXPECT_TRUE(run.err.starts_with(warning)) << run.err;
        }
        // With --json the record carries the warning that standard error gives.
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"test", "mine.zemb.test", "--json"}, {"rewrite", "list", "--json"}, {"profiles", "--json"}}) {
            SCOPED_TRACE(arguments.front());
            const CLIRun run = home.run(arguments);
            EXPECT_EQ(run.exitCode, 0);
            // An ASSERT, because the line below cuts off both the prefix and the final newline and
            // makes sense only if both are there.
            ASSERT_TRUE(run.err.starts_with(warning) && run.err.ends_with("\n")) << run.err;
            const nlohmann::json record = nlohmann::json::parse(run.out);
            EXPECT_EQ(record.value("ok", false), true) << run.out;
            // Takes away "Warning: " (9 characters) and the last newline: for "Warning: X\n", 11
            // characters long, that is substr(9, 1), "X". Comparing with an array of one also
            // rules out a second warning.
            EXPECT_EQ(record["warnings"],
                      nlohmann::json::array({run.err.substr(std::string("Warning: ").size(),
                                                            run.err.size() - std::string("Warning: ").size() - 1)}))
                << run.out;
        }
        const nlohmann::json ads = nlohmann::json::parse(home.run({"test", "doubleclick.net", "--json"}).out);
        EXPECT_EQ(ads.value("verdict", ""), "blocked") << "the known category still blocks";
        // Checked after all the reading commands and before the first write, so none of them may
        // have rewritten the file.
        EXPECT_EQ(contentsOf(home.configFile()), text) << "a read changes nothing";

        // The first command that changes the configuration. It saves what was read, without the
        // bad entry, so the old file must be put aside before it is replaced.
        const CLIRun write = home.run({"shield", "off"});
        EXPECT_EQ(write.exitCode, 0) << write.err;
        EXPECT_NE(write.err.find("The configuration could not be read in full and was kept as "),
                  std::string::npos)
            << write.err;
        const ZembDNSConfig written = home.readConfig();
        ASSERT_EQ(written.remoteSubscriptions.size(), 1u);
        EXPECT_EQ(written.remoteSubscriptions[0].name, "Good");
        EXPECT_EQ(written.customBlocklist, config.customBlocklist);
        EXPECT_EQ(written.enabledCategories, config.enabledCategories);
        bool keptWhole = false;
        // Looks for the file by the start of its name and then by its content; a file with the
        // right name but another text does not count.
        for (const auto& entry : std::filesystem::directory_iterator(home.dataFolder()))
            keptWhole |= entry.path().filename().string().starts_with("config.json.unreadable-") &&
                         contentsOf(entry.path()) == text;
        EXPECT_TRUE(keptWhole) << "the entry left out is not lost";
        // The write has replaced the file with one that reads in full, so neither standard error
        // nor the JSON record may go on warning.
        EXPECT_EQ(home.run({"status"}).err, "");
        EXPECT_FALSE(nlohmann::json::parse(home.run({"profiles", "--json"}).out).contains("warnings"))
            << "nothing to warn of";
    }
}

// An entry is judged when config.json is read by the rule that judges it at entry: one
// that `rewrite add` or the application would refuse is left out and told like an entry
// that does not read, in the program's words, and the rest is used.
TEST(ZembDNSCLIConfigEntries, AnEntryTheEntryWouldRefuseIsLeftOutAndTold) {
    // One valid entry of each kind, except remote lists, so that a spoiled entry has a good
    // neighbour where there is one and the warning can name exactly one entry.
    ZembDNSConfig config;
    config.enabledCategories = {BlocklistCategory::ads};
    config.customBlocklist = {"mine.zemb.test"};
    config.customAllowlist = {"ok.mine.zemb.test"};
    config.localRewrites = {DNSRewriteRule::make("good.lan", "10.0.0.7")};
    config.remoteSubscriptions = {};
    config.wifiRules = {WiFiProfileRule::make(std::nullopt, "Cafe*", NetworkProfileKind::publicCafe, true)};
    config.mobileConfigExcludedSSIDs = {"Home"};
    // Both custom addresses are valid, but the mode uses only the DoT host. A case about the DoH
    // URL must therefore switch the mode as well.
    config.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dotTLS, "",
                                                     "https://doh.zemb.test/dns-query", "dot.zemb.test", 853);
    const nlohmann::json base = config;
    // Puts the bad entry at index 0, ahead of any good one. The entry is taken by value, and the
    // rule and list structs passed in are converted to JSON on the way.
    const auto prepend = [](nlohmann::json& list, nlohmann::json entry) { list.insert(list.begin(), std::move(entry)); };
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> spoil;
        std::string leftOut;  // as the warning names the entry
    };
    const std::vector<Case> cases = {
        {"a rewrite to no address",
         [&](nlohmann::json& stored) {
             prepend(stored["localRewrites"], DNSRewriteRule::make("bad.lan", "999.1.1.1"));
         },
         "localRewrites[0]: its target \"999.1.1.1\" is no IPv4 or IPv6 address"},
        {"a rewrite of no name",
         [&](nlohmann::json& stored) { prepend(stored["localRewrites"], DNSRewriteRule::make("exa mple", "10.0.0.1")); },
         "localRewrites[0]: its pattern \"exa mple\" is no name or *.domain"},
        {"a rewrite without its note",
         [&](nlohmann::json& stored) {
             // The key is erased and not left blank: a missing note makes the entry unreadable,
             // and the expected text names the key without the JSON library's own error prefix.
             nlohmann::json rule = DNSRewriteRule::make("note.lan", "10.0.0.1");
             rule.erase("note");
             prepend(stored["localRewrites"], rule);
         },
         "localRewrites[0]: key 'note' not found"},
        {"a remote list over http",
         [&](nlohmann::json& stored) {
             // Valid in every other respect, with a fresh id, a name and the enabled flag, so that
             // the http address alone can be the reason.
             RemoteBlocklistSubscription list;
             list.id = zembMakeUUID();
             list.name = "Plain";
             list.urlString = "http://lists.zemb.test/plain.txt";
             list.isEnabled = true;
             prepend(stored["remoteSubscriptions"], list);
         },
         "remoteSubscriptions[0]: its address \"http://lists.zemb.test/plain.txt\" is no https:// address"},
        {"a remote list without a name",
         [&](nlohmann::json& stored) {
             RemoteBlocklistSubscription list;
             list.id = zembMakeUUID();
             list.name = " ";
             list.urlString = "https://lists.zemb.test/x.txt";
             prepend(stored["remoteSubscriptions"], list);
         },
         "remoteSubscriptions[0]: it has no name"},
        {"a Wi-Fi rule without a pattern",
         [&](nlohmann::json& stored) {
             // A copy of the good rule with an id of its own, so it cannot be refused as a
             // duplicate. It is appended, hence wifiRules[1], and its pattern is two spaces:
             // blank, though not empty.
             nlohmann::json rule = stored["wifiRules"][0];
             rule["id"] = zembMakeUUID();
             rule["ssidPattern"] = "  ";
             stored["wifiRules"].push_back(rule);
         },
         "wifiRules[1]: its network name pattern is blank"},
        {"a custom block line that is no rule",
         [](nlohmann::json& stored) { stored["customBlocklist"].push_back("# just a note"); },
         "customBlocklist[1]: \"# just a note\" is no rule this list can read"},
        {"a custom allow line that is no rule",
         [](nlohmann::json& stored) { stored["customAllowlist"].push_back("@@ok.example"); },
         "customAllowlist[1]: \"@@ok.example\" is no rule this list can read"},
        {"an excluded network without a name",
         [](nlohmann::json& stored) { stored["mobileConfigExcludedSSIDs"].push_back(" "); },
         "mobileConfigExcludedSSIDs[1]: the network name is blank"},
        {"an empty custom DoT host in use",
         [](nlohmann::json& stored) { stored["upstream"]["customDoTHost"] = ""; },
         "upstream.customDoTHost: the custom DNS-over-TLS server has no host"},
        {"a custom DoH URL in use that is no https:// address",
         [](nlohmann::json& stored) {
             // The mode goes to DoH first of all, because a custom address is judged when it is in
             // use; the DoT host of the base would be the one in use otherwise.
             stored["upstream"]["protocolMode"] = "doh_post";
             stored["upstream"]["customDoHURL"] = "http://doh.zemb.test/dns-query";
         },
         "upstream.customDoHURL: \"http://doh.zemb.test/dns-query\" is no https:// address with a host"},
        {"a category of a newer release",
         [](nlohmann::json& stored) { stored["enabledCategories"].push_back("quantumAds"); },
         "enabledCategories[1]: \"quantumAds\" is no category this version knows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLITestHome home;
        nlohmann::json stored = base;
        c.spoil(stored);
        home.writeConfigText(stored.dump(2));
        // The complete line this time, reason and advice included, so the wording of each refusal
        // is pinned down.
        const std::string warning = "Warning: The configuration could not be read in full: 1 entry was left out (" +
                                    c.leftOut + "); the rest is used, and the next change keeps the file as it was aside.\n";

        const CLIRun list = home.run({"rewrite", "list"});
        EXPECT_EQ(list.exitCode, 0);
        EXPECT_EQ(list.err, warning);
        // Exactly one line of output: the bad rewrites of the first three cases must not be listed
        // beside the good one.
        EXPECT_EQ(list.out, "[ON ] good.lan -> 10.0.0.7\n") << "only the rules that are served";
        // What the shield decides, from the rest.
        EXPECT_EQ(home.run({"test", "bad.lan"}).out, "ALLOWED: bad.lan\n");
        // The custom block rule still decides, also in the case that adds an unreadable line right
        // after it.
        EXPECT_EQ(home.run({"test", "mine.zemb.test"}).out,
                  "BLOCKED: mine.zemb.test (rule: mine.zemb.test, source: Custom Blocklist)\n");
        const nlohmann::json status = nlohmann::json::parse(home.run({"status", "--json"}).out);
        // The default of -1 makes a missing key fail. The count must be 1 in the rewrite cases
        // too, where the file holds two.
        EXPECT_EQ(status.value("activeRewrites", -1), 1) << status.dump();
        // A custom upstream that cannot be used must not be swapped for a public resolver, which
        // would send the user's queries to a service they did not choose.
        const std::string upstream = status.value("upstream", "");
        EXPECT_EQ(upstream.find("cloudflare"), std::string::npos) << upstream;
        EXPECT_EQ(upstream.find("one.one.one.one"), std::string::npos) << upstream;
    }
    // A custom upstream address told is kept for the user to correct: a write keeps no copy
    // aside for it (nothing is lost), and it is told again until corrected.
    {
        CLITestHome home;
        nlohmann::json stored = base;
        stored["upstream"]["customDoTHost"] = " ";
        home.writeConfigText(stored.dump(2));
        // Two writes, because the second one starts from the file the first one saved: the blank
        // host must get through both, and the warning must return after each.
        for (int write = 0; write < 2; ++write) {
            const CLIRun run = home.run({"shield", write == 0 ? "off" : "on"});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err.find("was kept as"), std::string::npos) << run.err;
            EXPECT_NE(home.run({"rewrite", "list"})
                          .err.find("upstream.customDoTHost: the custom DNS-over-TLS server has no host"),
                      std::string::npos);
        }
        // Still the single space of the stored file, neither trimmed nor filled with a default.
        EXPECT_EQ(home.readConfig().upstream.customDoTHost, " ");
        for (const auto& entry : std::filesystem::directory_iterator(home.dataFolder()))
            EXPECT_FALSE(entry.path().filename().string().starts_with("config.json.unreadable-")) << entry.path();
    }

    // The entry refuses what the reader leaves out.
    CLITestHome home;
    home.writeConfig(config);
    // The same name and target as in the first case above. The command ends with 2, and the count
    // below shows that the refused rule was not stored.
    const CLIRun add = home.run({"rewrite", "add", "bad.lan", "999.1.1.1"});
    EXPECT_EQ(add.exitCode, 2);
    EXPECT_EQ(home.readConfig().localRewrites.size(), 1u);
}

}  // namespace
