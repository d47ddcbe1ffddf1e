#pragma once

#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"

// The feedback service's desktop side: the web form in the user's browser and a
// screenshot from the clipboard. Main thread only.
namespace ZembFeedbackService {

using URLOpener = std::function<void(const QUrl&)>;

// Replaces what opens a URL (QDesktopServices::openUrl, the URL as one argument and never
// through a shell); an empty opener restores that. Returns the previous one. For tests.
URLOpener setURLOpener(URLOpener opener);

// Opens webFeedbackURL(...) when there is one and it is an http(s) URL; else nothing.
void openInBrowser(std::string_view appName, const ZembAppVersion& version, ZembFeedbackKind kind,
                   ZembLanguage language, const std::optional<std::string>& baseURL);

// The clipboard's PNG unchanged, else any image it holds as PNG: a fresh id, the file name
// "clipboard-<seconds since 1970>.png" and "image/png". Nothing without a usable image.
std::optional<ZembFeedbackScreenshot> readScreenshotFromPasteboard();

}  // namespace ZembFeedbackService
