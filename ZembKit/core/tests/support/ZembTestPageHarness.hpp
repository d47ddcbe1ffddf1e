#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs page scripts in Debian's headless chromium over a fixture page of
// ZembKit/core/tests/agent-pages/: the page, steps.js (the scripts) and harness.js go
// into a fresh folder, chromium loads the page from a file URL and dumps the DOM, and the
// harness's results are read back from it. No network: file URLs only.
class ZembTestPageHarness {
public:
    // The chromium program on PATH, or nothing.
    static std::optional<std::filesystem::path> chromium();

    // One result per step, in order: {"raw": the step's value, "value": it parsed as JSON
    // (null when it is not), "ring": the highlight ring right after it or null} or
    // {"error": the exception's text}. The page's body is the fixture's, or `body` when
    // the fixture name is empty. Throws std::runtime_error with chromium's output when no
    // results came back.
    static nlohmann::json run(const std::string& fixture, const std::vector<std::string>& steps,
                              const std::string& body = {});

    // The same run as a host that installs `documentStart` in every frame before the page's
    // own scripts: chromium driven over the DevTools protocol on a pipe, the script given to
    // Page.addScriptToEvaluateOnNewDocument, the page loaded and, once its load event (its
    // frames loaded too) has passed, the steps run. Chromium ends with the call, and with
    // this process if it dies first. The host holds every new target (popups, out-of-process
    // frames) until the script is added to it; `files` are further pages beside the page
    // (name, content), of its origin. With a `world` the script goes into that isolated
    // world and the host runs the steps there itself, one Runtime.evaluate each, all but
    // those starting with `pageWorldStep`, which run in the page's own world (so does the
    // whole step, prefix left out, without a world).
    static nlohmann::json runHosted(const std::string& documentStart, const std::string& fixture,
                                    const std::vector<std::string>& steps, const std::string& body = {},
                                    const std::map<std::string, std::string>& files = {},
                                    const std::string& world = {});
    static constexpr std::string_view pageWorldStep = "page:";

    // The file URL the last run loaded its page from.
    static const std::string& lastPageURL();
};
