#pragma once

#include <functional>
#include <string>
#include <string_view>

// Opens web pages in the user's browser. Only http and https addresses are opened; anything
// else (file:, javascript:, a scheme of ours) is refused before it reaches a handler.
// By default the address goes to xdg-open as its one argument, started without a shell in a
// session of its own and never waited for; a Qt program installs QDesktopServices at start,
// tests install a recorder.
namespace ZembURLOpener {

using Handler = std::function<bool(const std::string& url)>;

// Whether the address was handed on (not whether a browser showed it).
bool open(std::string_view url);
// Whether open() would hand the address on.
bool isOpenable(std::string_view url);
// Replaces the handler; an empty one restores xdg-open.
void installHandler(Handler handler);

}  // namespace ZembURLOpener
