/*
 * Exports configuration profiles with the real program and checks where they end up and what they
 * hold. The tests cover the choice between a file and standard output, targets that are links,
 * pipes, devices or folders, failed writes, and paths that begin with a tilde. Most set up a
 * target inside the test home, run the export and then look at the file system, because a write
 * may have the right content and still replace the wrong thing. Failures must exit with 1 and
 * leave nothing behind.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>


#include "ZembDNSCLI/tests/support/CLITestHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

TEST(ZembDNSCLIMobileConfig, OutputFlagsAndExcludedNetworks) {
    CLITestHome home;
    ZembDNSConfig config;
    config.mobileConfigExcludedSSIDs = {"Stored Net"};
    home.writeConfig(config);
    // Kept to show that --exclude-ssid counts for one run only: the profile lists the stored
    // network and the one from the command line, but the stored configuration stays byte for byte
    // the same.
    const std::string before = contentsOf(home.configFile());
    const std::filesystem::path first = home.root() / "first.mobileconfig";
    const std::filesystem::path second = home.root() / "second.mobileconfig";

    // The output is named twice, by the short and the long flag. The last one wins, and the first
    // file must not even be created.
    const CLIRun written = home.run({"mobileconfig", "-o", first.string(), "--output", second.string(),
                                     "--exclude-ssid", "Cafe Net", "--json"});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_FALSE(std::filesystem::exists(first));
    ASSERT_TRUE(std::filesystem::exists(second));
    std::string escapedPath;
    // The JSON record writes a slash as backslash and slash, so /tmp/a is searched for as
    // \/tmp\/a.
    for (char c : second.string()) {
        if (c == '/')
            escapedPath += '\\';
        escapedPath += c;
    }
    EXPECT_NE(written.out.find("\"path\":\"" + escapedPath + "\""), std::string::npos) << written.out;
    // Once the profile is in a file, the record gives its path and does not repeat the content.
    EXPECT_EQ(written.out.find("\"xml\""), std::string::npos);
    EXPECT_TRUE(pythonAcceptsJSON(written.out));
    const std::string xml = contentsOf(second);
    EXPECT_NE(xml.find("Stored Net"), std::string::npos);
    EXPECT_NE(xml.find("Cafe Net"), std::string::npos);
    EXPECT_EQ(contentsOf(home.configFile()), before);

    // plistlib reads the written profile.
    const ZembTestRunResult loaded =
        zembTestRun({ZEMB_PYTHON, zembTestSourceDirectory() + "/dns-core/tests/plist_load.py", second.string()});
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("Cafe Net"), std::string::npos);

    // "--output" without a value is ignored: the profile goes to standard output.
    const CLIRun printed = home.run({"mobileconfig", "--output"});
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_TRUE(printed.out.starts_with("<?xml")) << printed.out;
    EXPECT_TRUE(printed.out.ends_with("</plist>\n") || printed.out.ends_with("</plist>\n\n")) << printed.out;
}

TEST(ZembDNSCLIMobileConfig, UnusableEndpointAndFailedWriteExitWithOne) {
    CLITestHome home;
    ZembDNSConfig config;
    config.upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "", "http://plain.test/dns-query");
    home.writeConfig(config);
    const CLIRun invalid = home.run({"mobileconfig"});
    EXPECT_EQ(invalid.exitCode, 1);
    // After the warning that the address in use is one its entry refuses.
    EXPECT_TRUE(invalid.err.starts_with("Warning: The configuration could not be read in full: 1 entry was left out "
                                        "(upstream.customDoHURL: \"http://plain.test/dns-query\" is no https:// "
                                        "address with a host)"))
        << invalid.err;
    EXPECT_NE(invalid.err.find("\nError: Invalid encrypted DNS endpoint for .mobileconfig profile: "), std::string::npos)
        << invalid.err;

    CLITestHome other;
    // A regular file stands where the path needs a folder. The write then fails for root as well,
    // which a folder without write permission would not ensure.
    writeFile(other.root() / "file", "x");
    const CLIRun unwritable = other.run({"mobileconfig", "-o", (other.root() / "file" / "p.mobileconfig").string()});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.starts_with("Error: ")) << unwritable.err;
}

// Describes the path itself and does not follow a link, which stat() would do, hiding whether the
// link survived. The struct starts zeroed, so if lstat fails no file type matches and the checks
// that use it fail.
struct stat lstatOf(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

TEST(ZembDNSCLIMobileConfig, OutputIsReplacedWrittenThroughOrRefusedByWhatIsThere) {
    CLITestHome home;
    const std::filesystem::path root = home.root() / "out";
    std::filesystem::create_directories(root / "folder");
    writeFile(root / "old.mobileconfig", "old");
    // A relative link target is resolved from the link's own folder, so this names the file
    // written just above.
    std::filesystem::create_symlink("old.mobileconfig", root / "link.mobileconfig");
    const std::filesystem::path fifo = root / "fifo";
    // Set up before the program runs, because opening a FIFO for writing normally waits until some
    // process has it open for reading.
    ZembFIFOCatcher catcher(fifo);
    ASSERT_TRUE(catcher.ready());

    // Through a link: the link stays and its target holds the profile.
    const CLIRun linked = home.run({"mobileconfig", "-o", (root / "link.mobileconfig").string()});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(S_ISLNK(lstatOf(root / "link.mobileconfig").st_mode));
    EXPECT_TRUE(contentsOf(root / "old.mobileconfig").starts_with("<?xml"));

    // A FIFO gets the profile as a stream and stays a FIFO.
    const CLIRun streamed = home.run({"mobileconfig", "-o", fifo.string()});
    // Drained only after the program has ended, so the text holds everything it wrote.
    const std::string piped = catcher.drain();
    EXPECT_EQ(streamed.exitCode, 0) << streamed.err;
    EXPECT_TRUE(piped.starts_with("<?xml")) << piped;
    EXPECT_TRUE(S_ISFIFO(lstatOf(fifo).st_mode));

    // A device node (a /dev/null made here) is written through and stays a device.
    const std::filesystem::path device = root / "null";
    // Making a device node needs a privilege that ordinary users lack, so for them the other
    // branch runs and only confirms that they are not root. Character device 1, 3 is the null
    // device on Linux.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        const CLIRun nulled = home.run({"mobileconfig", "-o", device.string(), "--json"});
        EXPECT_EQ(nulled.exitCode, 0) << nulled.out;
        EXPECT_TRUE(S_ISCHR(lstatOf(device).st_mode));
        // The same device numbers show that the node was neither replaced nor made anew.
        EXPECT_EQ(lstatOf(device).st_rdev, ::makedev(1, 3));
    } else {
        EXPECT_NE(::geteuid(), 0u) << "root could not make a device node";
    }

    // A folder and a missing folder are failed writes that name the target.
    struct Refused {
        std::filesystem::path target;
        std::string reason;
    };
    // The first target exists but is of the wrong kind, and the second lies in folders that do not
    // exist. Both go through text and JSON mode, and the text error must name the full path and
    // the reason.
    for (const Refused& refused : {Refused{root / "folder", "not a regular file, character device or FIFO"},
                                   Refused{root / "missing" / "deeper" / "p.mobileconfig", "No such file or directory"}}) {
        const CLIRun text = home.run({"mobileconfig", "-o", refused.target.string()});
        EXPECT_EQ(text.exitCode, 1);
        EXPECT_EQ(text.err, "Error: Cannot write " + refused.target.string() + ": " + refused.reason + "\n");
        const CLIRun json = home.run({"mobileconfig", "--json", "-o", refused.target.string()});
        EXPECT_EQ(json.exitCode, 1);
        EXPECT_TRUE(json.out.starts_with("{\"error\":\"Cannot write ")) << json.out;
    }
    // A failed export must not create the missing folders, and it must leave no partial or
    // temporary file in the folder it refused.
    EXPECT_FALSE(std::filesystem::exists(root / "missing"));
    EXPECT_TRUE(std::filesystem::is_empty(root / "folder"));
}

TEST(ZembDNSCLIMobileConfig, TildeNamesAHomeFolderOfThisOrAnotherUser) {
    CLITestHome home;
    const std::filesystem::path work = home.root() / "work";
    std::filesystem::create_directories(work);
    // The account's entry in the user database supplies the name and home folder expected for
    // "~user", whatever home the test gives the program.
    const passwd* self = ::getpwuid(::getuid());
    ASSERT_NE(self, nullptr);
    const std::string user = self->pw_name;

    // A plain tilde leads to the "home" folder inside the test home, while the same user's name
    // after the tilde leads to the real home folder. The two forms therefore differ here even for
    // one user.
    const CLIRun own = home.runIn(work, {"mobileconfig", "-o", "~/p.mobileconfig"});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_TRUE(std::filesystem::exists(home.root() / "home" / "p.mobileconfig"));

    // "~user/" is that user's home folder: a missing folder there fails, and nothing named
    // "~user" appears in the working folder.
    const std::string missing = "zemb-missing-" + std::to_string(::getpid());
    const CLIRun other = home.runIn(work, {"mobileconfig", "-o", "~" + user + "/" + missing + "/p.mobileconfig"});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err, "Error: Cannot write " + (std::filesystem::path(self->pw_dir) / missing / "p.mobileconfig").string() +
                             ": No such file or directory\n");
    // An unknown user has no folder to put in place of the name, so the message shows the path as
    // it was typed.
    const CLIRun unknown = home.runIn(work, {"mobileconfig", "-o", "~no-such-user-zemb/p.mobileconfig"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "Error: Cannot write ~no-such-user-zemb/p.mobileconfig: no such user\n");
    EXPECT_TRUE(std::filesystem::is_empty(work));
}

}  // namespace
