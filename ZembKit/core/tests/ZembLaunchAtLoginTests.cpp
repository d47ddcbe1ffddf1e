/*
 * Tests starting the program at login, which works through a desktop entry in the autostart
 * folder. The fixture gives each case a temporary home and a known bundle identity, from which the
 * service derives the entry's file name; the cases then turn the service on and off, or plant
 * entries by hand, and compare the files with what isEnabled reports. The last tests need no home
 * and check the generated entry text alone: how the path is quoted and what is taken over from the
 * application's own entry.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Services/ZembLaunchAtLogin.hpp"
#include "support/ZembTemporaryHome.hpp"

namespace fs = std::filesystem;

class ZembLaunchAtLoginTest : public ::testing::Test {
protected:
    // The bundle identity is global to the process and some cases replace it, so it is set again
    // before each case.
    void SetUp() override { ZembBundle::setMain({"ruv.idazezodu.autostarttest", "Zemb Autostart Test"}); }

    // Spells out the expected location independently of entryPath, so the two can be compared.
    fs::path entry() const { return home.path() / ".config/autostart/ruv.idazezodu.autostarttest.desktop"; }

    // Built anew with each test's fixture, so no entry from an earlier case is present.
    ZembTemporaryHome home;
};

TEST_F(ZembLaunchAtLoginTest, EnablingWritesTheAutostartEntryAndDisablingRemovesIt) {
    EXPECT_FALSE(ZembLaunchAtLogin::isEnabled());
    ASSERT_EQ(ZembLaunchAtLogin::entryPath(), entry());

    ASSERT_TRUE(ZembLaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(ZembLaunchAtLogin::isEnabled());
    // Reading gives nothing when the file is missing, hence the assertion before the text is used.
    auto text = ZembAtomicFile::read(entry());
    ASSERT_TRUE(text);
    // The test binary's path holds no character that needs escaping.
    EXPECT_EQ(*text, "[Desktop Entry]\nType=Application\nName=Zemb Autostart Test\nExec=\"" +
                         ZembPaths::executablePath().string() + "\"\n");

    // Enabling again rewrites the entry in place.
    EXPECT_TRUE(ZembLaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(ZembLaunchAtLogin::isEnabled());

    ASSERT_TRUE(ZembLaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(ZembLaunchAtLogin::isEnabled());
    // Disabling what is not there is no failure.
    EXPECT_TRUE(ZembLaunchAtLogin::setEnabled(false));
}

TEST_F(ZembLaunchAtLoginTest, AnEntryCountsOnlyWhenItIsAVisibleDesktopEntry) {
    struct Case {
        std::string text;
        bool enabled;
    };
    // An entry counts when it has a [Desktop Entry] group and no Hidden=true inside that group.
    // Spaces around "=", comments, blank lines and CRLF line ends make no difference to that. Keys
    // outside the group prove nothing, so a lone Exec line is not an entry.
    const std::vector<Case> cases = {
        {"[Desktop Entry]\nType=Application\nExec=/bin/true\n", true},
        {"[Desktop Entry]\nExec=/bin/true\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/bin/true\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=/bin/true\nHidden=false\n", true},
        // Hidden in another group does not hide the entry.
        {"[Desktop Entry]\nExec=/bin/true\n[Desktop Action x]\nHidden=true\n", true},
        {"# comment\n\n[Desktop Entry]\r\nHidden=true\r\n", false},
        {"", false},
        {"Exec=/bin/true\n", false},
    };
    for (const Case& c : cases) {
        // Written past the service, so isEnabled has to judge the text and cannot rely on the file
        // merely existing.
        ZembAtomicFile::write(entry(), c.text);
        EXPECT_EQ(ZembLaunchAtLogin::isEnabled(), c.enabled) << c.text;
    }
}

TEST_F(ZembLaunchAtLoginTest, AnEntryUnderAFormerIdentifierCountsAndAnyChangeLeavesOnlyTheCurrentOne) {
    // The third member lists former identifiers, whose entries may still lie in the autostart
    // folder.
    ZembBundle::setMain({"ruv.idazezodu.autostarttest", "Zemb Autostart Test", {"ruv.idazezodu.autostarttest-app"}});
    const fs::path former = home.path() / ".config/autostart/ruv.idazezodu.autostarttest-app.desktop";
    const std::string formerText = "[Desktop Entry]\nType=Application\nName=autostarttest-app\nExec=/bin/true\n";
    // Goes through all eight combinations of current entry, former entry and new setting.
    for (const bool hadCurrent : {false, true}) {
        for (const bool hadFormer : {false, true}) {
            for (const bool enable : {true, false}) {
                SCOPED_TRACE(testing::Message() << "current " << hadCurrent << ", former " << hadFormer
                                                << ", turned " << (enable ? "on" : "off"));
                // Clears the folder, since the previous combination may have left the current
                // entry behind.
                fs::remove_all(home.path() / ".config/autostart");
                // Has to come before the former entry is written, because any setEnabled call
                // removes former entries.
                if (hadCurrent)
                    ASSERT_TRUE(ZembLaunchAtLogin::setEnabled(true));
                if (hadFormer)
                    ZembAtomicFile::write(former, formerText);
                // Either entry would start the program, so one of them is enough to count as
                // enabled.
                EXPECT_EQ(ZembLaunchAtLogin::isEnabled(), hadCurrent || hadFormer);

                // Turning on leaves just the current entry, so the program is not started twice;
                // turning off has to remove the former entry too, or it would still start.
                EXPECT_TRUE(ZembLaunchAtLogin::setEnabled(enable));
                EXPECT_EQ(fs::exists(entry()), enable);
                EXPECT_FALSE(fs::exists(former));
                EXPECT_EQ(ZembLaunchAtLogin::isEnabled(), enable);
            }
        }
    }

    // A hidden former entry starts nothing.
    ZembAtomicFile::write(former, formerText + "Hidden=true\n");
    EXPECT_FALSE(ZembLaunchAtLogin::isEnabled());

    // A former entry that is a link: the link goes, what it points at stays.
    fs::remove(former);
    const fs::path target = home.path() / "kept.desktop";
    ZembAtomicFile::write(target, formerText);
    fs::create_symlink(target, former);
    // Reading follows the link, so the entry it points at counts.
    EXPECT_TRUE(ZembLaunchAtLogin::isEnabled());
    EXPECT_TRUE(ZembLaunchAtLogin::setEnabled(false));
    // symlink_status looks at the link itself instead of its target, so a link left behind would
    // be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(former)));
    EXPECT_EQ(ZembAtomicFile::read(target), formerText);
}

TEST_F(ZembLaunchAtLoginTest, AFolderThatCannotHoldTheEntryGivesFalse) {
    // The config folder is a plain file, so no autostart folder can be made in it.
    fs::path blocker = home.path() / "not-a-folder";
    // The unnamed stream closes at once, leaving a plain file where the config folder is expected.
    std::ofstream(blocker) << "x";
    ::setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    // A failed write is reported by the return value, not by an exception, and leaves the service
    // disabled.
    EXPECT_FALSE(ZembLaunchAtLogin::setEnabled(true));
    EXPECT_FALSE(ZembLaunchAtLogin::isEnabled());
}

TEST_F(ZembLaunchAtLoginTest, AnIdentifierThatCannotNameAFileDisablesTheService) {
    // As part of a file name, ".." or a slash would lead to another folder and an empty identifier
    // names nothing. There is then no entry path, and turning the service on fails.
    for (const char* identifier : {"", "..", "ruv/idazezodu"}) {
        ZembBundle::setMain({identifier, "Zemb"});
        EXPECT_FALSE(ZembLaunchAtLogin::entryPath()) << identifier;
        EXPECT_FALSE(ZembLaunchAtLogin::setEnabled(true)) << identifier;
        EXPECT_FALSE(ZembLaunchAtLogin::isEnabled()) << identifier;
    }
    // The refusal comes before anything touches the disk: not even the folder was made.
    EXPECT_FALSE(fs::exists(home.path() / ".config/autostart"));
}

TEST(ZembLaunchAtLogin, ExecQuotesThePathSoTheLauncherRunsExactlyIt) {
    // Quoting escapes " ` $ \ with a backslash, the string escapes then double every
    // backslash, and "%" is doubled so no part of the path reads as a field code.
    struct Case {
        std::string path;
        std::string exec;
    };
    // In "quote" the character " first becomes \" and then \\", because the string escapes double
    // the added backslash. A single backslash doubles twice and ends up as four.
    const std::vector<Case> cases = {
        {"/opt/zemb/bin/ZembDNS", R"(Exec="/opt/zemb/bin/ZembDNS")"},
        {"/home/ana/My Apps/ZembDNS", R"(Exec="/home/ana/My Apps/ZembDNS")"},
        {"/tmp/a$HOME/`id`/x", R"(Exec="/tmp/a\\$HOME/\\`id\\`/x")"},
        {"/tmp/quote\"d", R"(Exec="/tmp/quote\\"d")"},
        {"/tmp/back\\slash", R"(Exec="/tmp/back\\\\slash")"},
        {"/tmp/100%u", R"(Exec="/tmp/100%%u")"},
    };
    for (const Case& c : cases) {
        auto text = ZembLaunchAtLogin::desktopEntry(c.path, "Zemb");
        ASSERT_TRUE(text) << c.path;
        // The line breaks on both sides make the whole line match, so extra text before or after
        // the Exec value would fail.
        EXPECT_NE(text->find("\n" + c.exec + "\n"), std::string::npos) << *text;
    }
    // A relative path, a path with a line break and an empty path cannot be expressed and yield no
    // entry at all.
    EXPECT_FALSE(ZembLaunchAtLogin::desktopEntry("relative/ZembDNS", "Zemb"));
    EXPECT_FALSE(ZembLaunchAtLogin::desktopEntry("/tmp/new\nline", "Zemb"));
    EXPECT_FALSE(ZembLaunchAtLogin::desktopEntry("", "Zemb"));
    // A line break in the name cannot start a key of its own.
    auto named = ZembLaunchAtLogin::desktopEntry("/bin/true", "Zemb\nHidden=true");
    ASSERT_TRUE(named);
    // The line break becomes a space, so "Hidden=true" remains part of the name's value and does
    // not hide the entry.
    EXPECT_NE(named->find("\nName=Zemb Hidden=true\n"), std::string::npos) << *named;
}

TEST(ZembLaunchAtLogin, TheEntryCarriesTheApplicationEntrysNameCommentAndIcon) {
    // What the launcher shows comes along; what starts or registers the program does not.
    const std::string application =
        "# the launcher's entry\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Zemb Shield\n"
        "Name[tr]=Zemb Kalkan\n"
        "GenericName=DNS Shield\n"
        "Comment=Local DNS shield\n"
        "Comment[tr]=Yerel DNS kalkan\xc4\xb1\n"
        "Exec=zemb-shield %U\n"
        "Icon=ruv.idazezodu.zembshield\n"
        "MimeType=x-scheme-handler/zemb;\n"
        "DBusActivatable=true\n"
        "Hidden=true\n"
        "[Desktop Action quit]\n"
        "Name=Quit\n"
        "Icon=other\n";
    auto text = ZembLaunchAtLogin::desktopEntry("/opt/zemb/zemb-shield", "Bundle Name", application);
    ASSERT_TRUE(text);
    // The names, their translations, the comment and the icon keep their order. Exec comes from
    // the given path instead of "zemb-shield %U", and MimeType, DBusActivatable and Hidden are
    // left out. Name and Icon of the "quit" action belong to another group and must not replace
    // the main ones.
    EXPECT_EQ(*text,
              "[Desktop Entry]\nType=Application\n"
              "Name=Zemb Shield\nName[tr]=Zemb Kalkan\nGenericName=DNS Shield\nComment=Local DNS shield\n"
              "Comment[tr]=Yerel DNS kalkan\xc4\xb1\nIcon=ruv.idazezodu.zembshield\n"
              "Exec=\"/opt/zemb/zemb-shield\"\n");

    // An application entry without a name, or none at all: the bundle's name.
    for (const std::string& other : {std::string("[Desktop Entry]\nIcon=zemb\n"), std::string("Name=Loose\n"),
                                     std::string()}) {
        auto entry = ZembLaunchAtLogin::desktopEntry("/bin/true", "Bundle Name", other);
        ASSERT_TRUE(entry) << other;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(entry->rfind("[Desktop Entry]\nType=Application\nName=Bundle Name\n", 0), 0u) << *entry;
        // "Name=Loose" stands before any group header and therefore does not count as the
        // application's name.
        EXPECT_EQ(entry->find("Loose"), std::string::npos) << *entry;
    }
}
