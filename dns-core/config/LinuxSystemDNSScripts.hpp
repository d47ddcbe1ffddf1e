#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The system DNS guide's scripts for this computer: NetworkManager (`nmcli`) points a
// connection at the forwarder or back at its automatic servers, and systemd-resolved's
// cache is flushed when `resolvectl` is there. Pure text; nothing here runs them.
//
// A connection name reaches a command only single-quoted and after the word "id", so a
// name such as "-x; id" is neither an option nor a second command, and a comment holds
// the name on one line.
namespace LinuxSystemDNSScripts {

// Port 53: the commands that send the connection's DNS to 127.0.0.1. Any other port: how
// to query the forwarder directly, and why NetworkManager cannot use that port. The
// comments are in `language`; the one naming the port button uses its label, "53 (Admin)"
// or "53 (Yönetici)". What is copied is these bytes: the comments carry no direction mark,
// isolate or Eastern digit.
std::string setupScript(std::string_view connectionName, std::uint16_t port, ZembLanguage language = ZembLanguage::en);
// The commands that give the connection its automatic DNS servers back.
std::string rollbackScript(std::string_view connectionName, ZembLanguage language = ZembLanguage::en);

// One shell word: the text in single quotes, each inner quote closed, given in double
// quotes and reopened.
std::string shellQuoted(std::string_view text);
// The text with every line terminator (LF, VT, FF, CR, NEL, LS, PS) made a blank.
std::string onOneLine(std::string_view text);

}  // namespace LinuxSystemDNSScripts
