/*
 * Checks which command a zembdns URL stands for, and which URLs stand for none. Tables pair a URL
 * with the expected command, and expectAll parses each URL and compares the two through their
 * descriptions. Because of that, the tables can only tell apart commands whose descriptions
 * differ; the last test covers equality itself and one description.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns-core/config/DNSURLCommand.hpp"

namespace {

using Command = std::optional<DNSURLCommand>;

// Turns a missing command into "nothing", so that a failed comparison prints two readable words
// instead of the bytes of an optional.
std::string describe(const Command& command) { return command ? command->description() : "nothing"; }

struct URLCase {
    std::string url;
    Command command;
};

// Prints the URL with each mismatch, since all rows of a table fail at the same source line.
void expectAll(const std::vector<URLCase>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(describe(DNSURLCommand::parse(c.url)), describe(c.command)) << c.url;
}

}  // namespace

// A word in the path wins over the query, and of repeated `state` keys the last one counts. No
// word at all, or a bare `state` without "=", toggles, but an empty value after "=" is refused.
// Empty path parts are skipped and later ones ignored, so "//1/extra" reads as "1". Escapes are
// decoded: "%6Fn" is "on", while "o%2Fn" matches no word.
TEST(DNSURLCommand, ShieldCommands) {
    expectAll({
        {"zembdns://shield/on", DNSURLCommand::setShield(true)},
        {"ZEMBDNS://SHIELD/OFF", DNSURLCommand::setShield(false)},
        {"zembdns://shield?state=enable", DNSURLCommand::setShield(true)},
        {"zembdns://shield", DNSURLCommand::toggleShield()},
        {"zembdns://shield/", DNSURLCommand::toggleShield()},
        {"zembdns://shield/on?state=off", DNSURLCommand::setShield(true)},
        {"zembdns://shield?state=on&state=off", DNSURLCommand::setShield(false)},
        {"zembdns://shield?state", DNSURLCommand::toggleShield()},
        {"zembdns://shield?state=", std::nullopt},
        {"zembdns://shield/maybe", std::nullopt},
        {"zembdns://shield//1/extra", DNSURLCommand::setShield(true)},
        {"zembdns://shield?STATE=Disabled&other=on", DNSURLCommand::setShield(false)},
        {"zembdns://shield?state=toggle", DNSURLCommand::toggleShield()},
        {"zembdns://shield/%6Fn", DNSURLCommand::setShield(true)},
        {"zembdns://shield/o%2Fn", std::nullopt},
        {"zembdns://user@shield:99/0#true", DNSURLCommand::setShield(false)},
        {"zembdns://shield?state=off#frag", DNSURLCommand::setShield(false)},
    });
}

// Unlike the shield, a profile without a name has no default and gives nothing. A URL with an
// empty host, or with no "//" at all, opens the studio, and so "zembdns:shield/on" does not touch
// the shield.
TEST(DNSURLCommand, ProfileFlushAndStudioCommands) {
    expectAll({
        {"zembdns://profile/office", DNSURLCommand::switchProfile(NetworkProfileKind::office)},
        {"zembdns://profile?name=public_wifi", DNSURLCommand::switchProfile(NetworkProfileKind::publicCafe)},
        {"zembdns://profile?name=max%20privacy", DNSURLCommand::switchProfile(NetworkProfileKind::maxPrivacy)},
        {"zembdns://profile/HOME?name=office", DNSURLCommand::switchProfile(NetworkProfileKind::home)},
        {"zembdns://profile", std::nullopt},
        {"zembdns://profile/caf%C3%A9", std::nullopt},
        {"zembdns://flush-cache/anything?state=on", DNSURLCommand::flushCache()},
        {"zembdns://flush", DNSURLCommand::flushCache()},
        {"zembdns://Clear-Cache", DNSURLCommand::flushCache()},
        {"zembdns:///x", DNSURLCommand::openStudio()},
        {"zembdns:shield/on", DNSURLCommand::openStudio()},
        {"zembdns://studio", DNSURLCommand::openStudio()},
        {"zembdns://open/shield/off", DNSURLCommand::openStudio()},
        {"zembdns://reboot", std::nullopt},
    });
}

TEST(DNSURLCommand, OtherSchemesAndMalformedURLsGiveNothing) {
    // About a million characters (1,048,576), to show that very long input gets a plain answer.
    std::string longWord(1 << 20, 'a');
    expectAll({
        {"http://shield/on", std::nullopt},
        {"zembdnsx://shield/on", std::nullopt},
        {"shield/on", std::nullopt},
        {"://shield/on", std::nullopt},
        {"1zembdns://shield/on", std::nullopt},
        {"", std::nullopt},
        {"zembdns://shield/%", std::nullopt},
        {"zembdns://shield/%4", std::nullopt},
        {"zembdns://shield/%zz", std::nullopt},
        {"zembdns://shield?state=%G1", std::nullopt},
        {"zembdns://shield/%00on", std::nullopt},
        {"zembdns://shield/o n", std::nullopt},
        {std::string("zembdns://shield/on\0", 20), std::nullopt},
        {std::string("zembdns://shi\0eld/on", 20), std::nullopt},
        {"zembdns://shield/\xC3\xA9", std::nullopt},
        {"zembdns://shield/on\n", std::nullopt},
        {"zembdns://" + longWord, std::nullopt},
        {"zembdns://shield/" + longWord, std::nullopt},
        {"zembdns://shield?" + std::string(100000, '&') + "state=%", std::nullopt},
    });
    // A long but well-formed URL still names its command.
    EXPECT_EQ(DNSURLCommand::parse("zembdns://shield/off?pad=" + longWord), DNSURLCommand::setShield(false));
}

TEST(DNSURLCommand, EqualityFollowsCaseAndPayload) {
    EXPECT_EQ(DNSURLCommand::setShield(true), DNSURLCommand::setShield(true));
    // Same case with another payload, which a comparison of the case alone would call equal.
    EXPECT_NE(DNSURLCommand::setShield(true), DNSURLCommand::setShield(false));
    EXPECT_NE(DNSURLCommand::switchProfile(NetworkProfileKind::home),
              DNSURLCommand::switchProfile(NetworkProfileKind::office));
    EXPECT_NE(DNSURLCommand::toggleShield(), DNSURLCommand::flushCache());
    EXPECT_EQ(DNSURLCommand::openStudio(), DNSURLCommand::openStudio());
    // The payload is part of the description, which is what lets expectAll tell two profiles
    // apart.
    EXPECT_EQ(DNSURLCommand::switchProfile(NetworkProfileKind::maxPrivacy).description(), "switchProfile(maxPrivacy)");
}
