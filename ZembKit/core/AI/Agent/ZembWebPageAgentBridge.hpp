#pragma once

#include <optional>
#include <string>
#include <string_view>

// Builds the JavaScript programs with which an agent reads and drives a web page, reads a
// snapshot's reply as compact text and flags risky actions. Each script is one expression
// whose value is a JSON text; the page keeps the state between scripts (the last
// snapshot's element references in window.__zembRefMap, the snapshot itself in
// window.__zembLastSnapshot). Whoever hosts the page runs the scripts. Pure functions.
namespace ZembWebPageAgentBridge {

// The page's watchers (the types of its inputs and the values secret fields hold, in the
// document and every open shadow root). The host installs it to run when a document is
// created, in every target and frame, popups the page opens included, before the page's own
// scripts (in Chromium through the DevTools protocol's Target.setAutoAttach and
// Page.addScriptToEvaluateOnNewDocument; the agent README says how), in the world where it
// runs the other scripts; a second run changes nothing. Without it the first snapshot
// starts them, and what the page did before that goes unseen. `zembkit-dev page script
// document-start` prints it.
std::string documentStartScript();

// A function (not an expression: DevTools Runtime.callFunctionOn) for the host to call with a
// closed shadow root as `this`, which page scripts cannot reach: its fields are watched from
// then on and every read looks into it. The host finds closed roots with DOM.getDocument
// (depth -1, pierce) and resolves each into the scripts' world (DOM.resolveNode).
std::string shadowRootFunction();

// maxNodes is held to 10…200, maxTextChars to 400…16000; mode "all", "forms", "buttons"
// or "links" (anything else reads as "all"); diff compares with the page's last snapshot.
std::string snapshotScript(int maxNodes, int maxTextChars, std::string_view mode, bool diff);
// maxChars is held to 500…20000; the end of the text is kept.
std::string extractTextScript(int maxChars);
// Targets: a reference "@e3" (or "@3") of the last snapshot, "text=…", or a CSS selector.
std::string inspectTargetScript(std::string_view target);
std::string clickScript(std::string_view target, const std::optional<std::string>& label);
std::string fillScript(std::string_view target, std::string_view value, const std::optional<std::string>& label);
std::string pressKeyScript(std::string_view key);
// direction "top", "bottom", "up" or anything else for down; amount is held to 80…3000.
std::string scrollScript(std::string_view direction, int amount);

// A snapshot script's reply as the compact text a model reads; any other input unchanged.
std::string formatCompactSnapshot(std::string_view json);

// Whether the action sends, pays, deletes or the like: advice for the host, which may ask
// the user first.
bool isRiskyAction(std::string_view target, const std::optional<std::string>& label,
                   const std::optional<std::string>& resolvedElementText);

// The text as a JSON string literal (U+2028 stays a character, which JavaScript string
// literals accept); "\"\"" when the text is not UTF-8.
std::string jsonStringLiteral(std::string_view text);

}  // namespace ZembWebPageAgentBridge
