#pragma once

#include <optional>
#include <string>
#include <string_view>

// Checks for the base addresses of the services the kit sends credentials or the user to.
namespace ZembServiceURL {

// Whether the text parses as an absolute URL (libcurl's parser).
bool parses(std::string_view text);
// https with a host, or http to a loopback address (a local test server): the only bases
// a token or the user's browser may be sent to.
bool isSafeBase(std::string_view text);
// "scheme://host:port" of an absolute URL, the port spelled out also when it is the
// scheme's default; nothing when the text does not parse or has no host.
std::optional<std::string> origin(std::string_view text);
// Whether the URL's host is a loopback address ("localhost", 127.0.0.0/8, [::1]).
bool hasLoopbackHost(std::string_view text);
// The address as a record may keep it: without user name and password, without a
// fragment, and with the values of query items whose names look like secrets ("api_key",
// "token", "sig", "password"…) left empty. The text as given when it holds none of these;
// empty when it does not parse.
std::string withoutCredentials(std::string_view text);
// The text without "/" at either end.
std::string trimmedOfSlashes(std::string_view text);
// Trimmed of white space and newlines, then of "/" at both ends; nothing when that is
// empty or not a safe base.
std::optional<std::string> acceptedBase(std::string_view candidate);

}  // namespace ZembServiceURL
