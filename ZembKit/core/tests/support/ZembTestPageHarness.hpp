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

    // What a host gives the page, as the kit's agent README asks of one.
    struct Host {
        std::string documentStart;  // added to every target before the page's scripts
        std::string shadowRoot;     // called with each shadow root once the page loaded, and with each new one
        std::string world;          // the isolated world of the scripts; empty: the page's own
    };

    // The same run as a host: chromium driven over the DevTools protocol on a pipe, every
    // target (the page, its popups, out-of-process frames) held when it starts until
    // `documentStart` is added to it with Page.addScriptToEvaluateOnNewDocument, the page
    // loaded, its shadow roots (DOM.getDocument with pierce) handed to `shadowRoot`, and
    // those that appear later as they appear (DOM.shadowRootPushed), then the steps run.
    // `files` are further pages beside the page (name, content), of its
    // origin. Without a world the steps run in the page as in `run`, after its load event
    // (its frames loaded too) and the roots handed over; with one the host runs them there
    // itself, one Runtime.evaluate each, all but those starting with `pageWorldStep`, which
    // run in the page's own world (so does the whole step, prefix left out, without a
    // world). Chromium ends with the call, and with this process if it dies first.
    static nlohmann::json runHosted(const Host& host, const std::string& fixture, const std::vector<std::string>& steps,
                                    const std::string& body = {},
                                    const std::map<std::string, std::string>& files = {});
    static constexpr std::string_view pageWorldStep = "page:";

    // The file URL the last run loaded its page from.
    static const std::string& lastPageURL();
};
