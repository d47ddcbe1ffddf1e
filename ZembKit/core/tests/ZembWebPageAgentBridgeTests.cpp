/*
 * Checks the JavaScript that the Page functions build for a web agent, first as text and then by
 * running it in Chromium. A test passes a list of steps to runPage or runHosted, and the harness
 * gives back one JSON entry per step, in order, with the parsed reply under "value", its text
 * under "raw" and the highlight under "ring". Steps share one page, so a later one sees what
 * earlier ones changed, and expectations address results by step index. The secrecy tests plant
 * marked secrets in a page and then search the replies for them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Agent/ZembWebPageAgentBridge.hpp"
#include "ZembKit/core/tests/support/ZembTestPageHarness.hpp"

namespace {

using json = nlohmann::json;
namespace Page = ZembWebPageAgentBridge;

// Quote, backslash, line feed, U+2028 and an end tag: nothing of it may break a script.
const std::string awkward = "a\"b\\c\nd\u2028e</script>";

// A step that is not a built script: the value of `expression` as the step's JSON.
std::string probe(const std::string& expression) {
    // The reply of a step must be JSON text. Steps run only for their effect therefore end in an
    // empty object, often through the comma operator as in "(x.remove(), {})", because
    // JSON.stringify of undefined gives no text at all.
    return "JSON.stringify(" + expression + ")";
}

// Takes the results by value and hands them back, so it can wrap a harness call in a single
// expression. It uses EXPECT because the ASSERT macros need a function that returns void; tests
// that index far into the results assert the size again themselves.
json checkedResults(json results, std::size_t steps) {
    EXPECT_EQ(results.size(), steps);
    // Only an "error" at the top level of a step's entry counts as a broken step. A script that
    // reports a failure puts its own "error" inside "value", as a click on a missing target does,
    // and passes this check.
    for (std::size_t index = 0; index < results.size(); ++index)
        EXPECT_FALSE(results[index].contains("error")) << "step " << index << ": " << results[index].dump();
    return results;
}

// Runs the steps without the document start script, so the built scripts have to manage with what
// they see from their first call on. Tests that depend on watching the page from its creation use
// runHosted.
json runPage(const std::string& fixture, const std::vector<std::string>& steps, const std::string& body = {}) {
    // Throwing turns a missing browser into a test failure with a hint, rather than a test that
    // passes without having run.
    if (!ZembTestPageHarness::chromium())
        throw std::runtime_error("chromium is not installed (scripts/setup.sh --tests installs it)");
    return checkedResults(ZembTestPageHarness::run(fixture, steps, body), steps.size());
}

// An empty world runs the agent's scripts in the page's own JavaScript world; a name such as
// "zemb-agent" runs them in an isolated one.
ZembTestPageHarness::Host host(const std::string& world = {}) {
    return {Page::documentStartScript(), Page::shadowRootFunction(), world};
}

// As a host runs pages: the watchers installed when each document (each frame's too) is created.
json runHosted(const std::string& fixture, const std::vector<std::string>& steps, const std::string& body = {},
               const std::map<std::string, std::string>& files = {}) {
    if (!ZembTestPageHarness::chromium())
        throw std::runtime_error("chromium is not installed (scripts/setup.sh --tests installs it)");
    // The files map adds further pages by name, such as the "popup.html" that one test opens from
    // its main page.
    return checkedResults(ZembTestPageHarness::runHosted(host(), fixture, steps, body, files), steps.size());
}

// A snapshot's element line that ends with `line` (its reference left out).
void expectElementLine(const json& snapshot, const std::string& line) {
    // Matching the end of the line skips the "@e12 " reference, which depends on what else the
    // page holds. It also means that a line given without val= demands that no value follows it in
    // the snapshot.
    const json& elements = snapshot.at("value").at("elements");
    EXPECT_NE(std::ranges::find_if(elements, [&](const json& element) { return element.get<std::string>().ends_with(line); }),
              elements.end())
        << line << " in " << elements.dump();
}

std::string lowercased(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which the
    // bytes of UTF-8 letters can be as plain char. In the default C locale only ASCII letters
    // change, which is enough for the ASCII markers searched for.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(WebPageAgentScripts, ConstantsAreClampedAndEmbeddedAsLiterals) {
    struct Case {
        std::string script;
        std::vector<std::string> lines;
    };
    // Limits outside their range are moved to the nearest bound: 5 nodes become 10 and 500 become
    // 200, 100 characters of text become 400 and 99999 become 16000, and a scroll of 10 pixels
    // becomes 80. The direction "DOWN" is stored in lower case. A missing badge is an empty string
    // for a click but "Draft" for a fill.
    const Case cases[] = {
        {Page::snapshotScript(5, 100, "forms", true),
         {"  const MAX_NODES = 10;", "  const MAX_TEXT = 400;", "  const MODE = \"forms\";", "  const DIFF = true;"}},
        {Page::snapshotScript(500, 99999, "all", false), {"  const MAX_NODES = 200;", "  const MAX_TEXT = 16000;"}},
        {Page::extractTextScript(100000), {"  const MAX = 20000;"}},
        {Page::extractTextScript(10), {"  const MAX = 500;"}},
        {Page::scrollScript("DOWN", 10), {"  const DIR = \"down\";", "  const PX = 80;"}},
        {Page::scrollScript("up", 5000), {"  const PX = 3000;"}},
        {Page::clickScript("@1", std::nullopt), {"  const TARGET = \"@1\";", "  const BADGE = \"\";"}},
        {Page::fillScript("#a", awkward, std::nullopt),
         {"  const VALUE = \"a\\\"b\\\\c\\nd\u2028e</script>\";", "  const BADGE = \"Draft\";"}},
        {Page::pressKeyScript("Enter"), {"  const KEY = \"Enter\";"}},
        {Page::documentStartScript(), {"  return JSON.stringify(startWatching());"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 120));
        // The whole script is one function expression called at once, so its constants stay out of
        // the page's global scope and its return value is the value of the step.
        EXPECT_TRUE(c.script.starts_with("(function() {\n"));
        EXPECT_TRUE(c.script.ends_with("})();\n"));
        // Holds where the previous constant was found. The expected lines must appear in the order
        // listed, so their positions may not go down.
        std::size_t previous = 0;
        for (const std::string& line : c.lines) {
            // The line feeds on both sides make this match a complete line with its indentation,
            // not a piece of a longer one.
            const std::size_t at = c.script.find("\n" + line + "\n");
            // Stops before npos, the largest possible position, could be stored in previous and
            // make the order check fail for the lines that follow.
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_GE(at, previous) << "out of order: " << line;
            previous = at;
        }
        // The shared helpers are part of each script listed here, the document start script
        // included, so a script does not rely on an earlier one having defined them.
        EXPECT_NE(c.script.find("function findEl("), std::string::npos);
    }
}

TEST(WebPageAgentScripts, JSONStringLiterals) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {awkward, "\"a\\\"b\\\\c\\nd\u2028e</script>\""},
        {"tab\there\x01", "\"tab\\there\\u0001\""},
        {"ç ş ı", "\"ç ş ı\""},
        {"bad \xff byte", "\"\""},
    };
    for (const auto& [text, literal] : cases) {
        EXPECT_EQ(Page::jsonStringLiteral(text), literal) << text;
        // Skips the two cases with an empty literal: for the invalid bytes the literal does not
        // parse back to the input. The other literals must survive the round trip unchanged.
        if (literal != "\"\"") {
            EXPECT_EQ(json::parse(literal), text);
        }
    }
}

TEST(WebPageAgentScripts, CompactSnapshotText) {
    struct Case {
        const char* name;
        std::string reply;
        std::string text;
    };
    // Replies come from a page, so odd values must not break the formatter. A count given as the
    // string "7" reads as 0, 3.0 as 3 and 2.5 as 0, and an added list holding a number among its
    // strings counts as +0. A reply that is not a JSON object comes back as it was, even 100000
    // nested brackets.
    const Case cases[] = {
        {"full",
         R"({"ok":true,"isDiff":false,"title":"Inbox","url":"https://m.example/","nodeCount":2,)"
         R"("elements":["@e1 [button] \"Send\"","@e2 [a] \"Docs\""],"text":"Hello\nWorld"})",
         "PAGE: Inbox | https://m.example/\nREFS (2):\n@e1 [button] \"Send\"\n@e2 [a] \"Docs\"\nCONTENT:\nHello\nWorld"},
        {"full without title, elements or text", R"({"ok":true,"isDiff":false,"url":"u","elements":[],"text":""})",
         "PAGE: (untitled) | u"},
        {"empty title", R"({"title":"","url":"u"})", "PAGE: (untitled) | u"},
        {"unchanged diff", R"({"ok":true,"isDiff":true,"unchanged":true,"title":"T","url":"u","nodeCount":4})",
         "PAGE (DIFF · UNCHANGED): T | u\nNo changes since previous snapshot."},
        {"diff",
         R"({"isDiff":true,"unchanged":false,"title":"T","url":"u","nodeCount":5,"addedElements":["@e5 [button] \"New\""],)"
         R"("removedCount":2,"addedText":"fresh line"})",
         "PAGE (DIFF): T | u [total refs: 5, +1/-2]\nNEW REFS (1):\n@e5 [button] \"New\"\nNEW CONTENT:\nfresh line"},
        {"diff with defaults", R"({"isDiff":true,"title":"T","nodeCount":"7","addedElements":["a",3]})",
         "PAGE (DIFF): T |  [total refs: 0, +0/-0]"},
        // Counts beyond the 64-bit range are clamped to it, and none is below 0.
        {"counts out of range", R"({"isDiff":true,"title":"T","url":"u","nodeCount":18446744073709551615,"removedCount":1e300})",
         "PAGE (DIFF): T | u [total refs: 9223372036854775807, +0/-9223372036854775807]"},
        {"negative counts", R"({"isDiff":true,"title":"T","url":"u","nodeCount":-1e300,"removedCount":-4})",
         "PAGE (DIFF): T | u [total refs: 0, +0/-0]"},
        {"whole counts written as fractions", R"({"isDiff":true,"title":"T","url":"u","nodeCount":3.0,"removedCount":2.5})",
         "PAGE (DIFF): T | u [total refs: 3, +0/-0]"},
        {"not JSON", "PAGE: already text", "PAGE: already text"},
        {"not an object", "[1,2]", "[1,2]"},
        {"nested deeply", std::string(100000, '[') + std::string(100000, ']'),
         std::string(100000, '[') + std::string(100000, ']')},
    };
    // Compares the complete text, so the line breaks and the sections left out when empty are
    // checked as well.
    for (const Case& c : cases)
        EXPECT_EQ(Page::formatCompactSnapshot(c.reply), c.text) << c.name;
}

TEST(WebPageAgentScripts, RiskyActions) {
    struct Case {
        const char* target;
        std::optional<std::string> label;
        std::optional<std::string> text;
        bool risky;
    };
    // Risky words count only as whole words, in the target, the label or the text: "Send" and "Now
    // pay" are risky, "Sender settings", "paypal" and "Silver" are not. Punctuation ends a word,
    // so [name=delete] and "message-send" match. Turkish words count too, also in capitals beyond
    // ASCII, and blank input is harmless.
    const Case cases[] = {
        {"@e3", std::nullopt, "Send", true},
        {"@e3", std::nullopt, "Sender settings", false},
        {"button[data-testid=\"send\"]", "Open", std::nullopt, true},
        {"#x", "message-send", std::nullopt, true},
        {"@e1", std::nullopt, "pay", true},
        {"@e1", std::nullopt, "Pay now", true},
        {"@e1", std::nullopt, "Now pay", true},
        {"@e1", std::nullopt, "please pay today", true},
        {"@e1", std::nullopt, "paypal", false},
        {"@e1", std::nullopt, "PayPal account", false},
        {"[name=delete]", std::nullopt, std::nullopt, true},
        {"a", "\"order\"", std::nullopt, true},
        {"@e2", std::nullopt, "GÖNDER", true},
        {"@e2", "Satın al", std::nullopt, true},
        {"@e2", std::nullopt, "Silver", false},
        {"  ", std::nullopt, "\n", false},
        {"@e4", "Draft", "Reply later", true},
        {"@e4", std::nullopt, "Replying", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Page::isRiskyAction(c.target, c.label, c.text), c.risky)
            << c.target << " | " << c.label.value_or("-") << " | " << c.text.value_or("-");
}

TEST(WebPageAgentScriptsInChromium, SnapshotsReferencesAndDiffs) {
    // The order of these steps is the test: a full snapshot, a diff with nothing changed, look-ups
    // by reference, text and a malformed selector, then the button removed, the link removed and
    // the address changed, with reads in between. Inserting a step shifts the indices used below.
    const json results = runPage("basic.html", {
        Page::snapshotScript(40, 4000, "all", false),
        Page::snapshotScript(40, 4000, "all", true),
        Page::inspectTargetScript("@3"),
        Page::inspectTargetScript("text=docs"),
        Page::inspectTargetScript("[[["),
        probe("(document.querySelector('button').remove(), {})"),
        Page::snapshotScript(40, 4000, "all", true),
        Page::inspectTargetScript("@3"),
        probe("(document.querySelector('a').remove(), {})"),
        Page::inspectTargetScript("@e3"),
        probe("(location.hash = 'moved', {})"),
        Page::snapshotScript(40, 4000, "links", true),
        Page::snapshotScript(40, 4000, awkward, false),
    });
    // The expectations below read up to results[12], so a short list has to stop the test here.
    ASSERT_EQ(results.size(), 13u);
    const json& full = results[0].at("value");
    EXPECT_EQ(full.at("isDiff"), false);
    EXPECT_EQ(full.at("title"), "Basic");
    EXPECT_EQ(full.at("url"), ZembTestPageHarness::lastPageURL());
    EXPECT_EQ(full.at("nodeCount"), 4);
    // References number the listed elements from 1 in page order. The password field shows that it
    // holds a value but not which.
    EXPECT_EQ(full.at("elements"),
              (json{"@e1 [button] \"Send\"", "@e2 [input:password] val=\"••••\"", "@e3 [input] \"Name\"", "@e4 [a] \"Docs\""}));
    EXPECT_EQ(full.at("text"), "SendDocs");

    const json& same = results[1].at("value");
    EXPECT_EQ(same.at("isDiff"), true);
    EXPECT_EQ(same.at("unchanged"), true);
    EXPECT_EQ(same.at("addedElements"), json::array());
    // Formats the untouched reply of the page, so the script's output and the formatter are tested
    // together and not only against the hand-written replies above.
    EXPECT_EQ(Page::formatCompactSnapshot(results[1].at("raw").get<std::string>()),
              "PAGE (DIFF · UNCHANGED): Basic | " + ZembTestPageHarness::lastPageURL() +
                  "\nNo changes since previous snapshot.");

    // "@3" and the "@e3" of a snapshot line are both accepted as references. The label here is
    // empty although the snapshot names the same input "Name", so the two fields need not agree.
    EXPECT_EQ(results[2].at("value"), (json{{"ok", true}, {"found", true}, {"tag", "input"}, {"label", ""}}));
    EXPECT_EQ(results[3].at("value").at("tag"), "a");
    // A selector the browser cannot parse is answered as not found; the step itself does not fail,
    // or checkedResults would have reported it.
    EXPECT_EQ(results[4].at("value"), (json{{"ok", false}, {"found", false}, {"label", ""}}));

    // Without the button every reference moves up by one.
    const json& shifted = results[6].at("value");
    EXPECT_EQ(shifted.at("isDiff"), true);
    EXPECT_EQ(shifted.at("unchanged"), false);
    EXPECT_EQ(shifted.at("nodeCount"), 3);
    // Lines are compared with their references in front. Once the button is gone the three others
    // are renumbered, so all four old lines count as removed and three as added, though only one
    // element left the page.
    EXPECT_EQ(shifted.at("removedCount"), 4);
    EXPECT_EQ(shifted.at("addedElements").size(), 3u);
    EXPECT_EQ(shifted.at("addedText"), "Docs");
    // "@3" was the text input before; after the new snapshot the same reference means the link.
    EXPECT_EQ(results[7].at("value").at("tag"), "a");
    // The reference names an element that has left the page.
    EXPECT_EQ(results[9].at("value").at("found"), false);

    // A diff was requested, but the address and the mode have both changed since the last
    // snapshot, so a full one comes back. The list is empty because the only link was removed
    // three steps earlier.
    const json& moved = results[11].at("value");
    EXPECT_EQ(moved.at("isDiff"), false);
    EXPECT_EQ(moved.at("url"), ZembTestPageHarness::lastPageURL() + "#moved");
    EXPECT_EQ(moved.at("elements"), json::array());
    EXPECT_EQ(results[12].at("value").at("nodeCount"), 2);  // an unknown mode reads as "all"
}

TEST(WebPageAgentScriptsInChromium, SecretValuesAreMasked) {
    const json results = runPage("secrets.html", {Page::snapshotScript(40, 4000, "all", false)});
    // The full list is compared, which pins the numbering and also guards against masking too
    // much: plain fields such as City, Nick, Opinion and Traveller must still show their values.
    // The empty password has no val= at all.
    EXPECT_EQ(results[0].at("value").at("elements"), (json{
                                                          "@e1 [input] \"Card\" val=\"••••\"",
                                                          "@e2 [input] \"Expiry\" val=\"••••\"",
                                                          "@e3 [input] \"Code\" val=\"••••\"",
                                                          "@e4 [input:text] \"New\" val=\"••••\"",
                                                          "@e5 [input] \"Security\" val=\"••••\"",
                                                          "@e6 [input] \"Unlock\" val=\"••••\"",
                                                          "@e7 [input:password] \"Empty\"",
                                                          "@e8 [input] \"City\" val=\"Ankara\"",
                                                          "@e9 [textarea] \"Note\" val=\"hello there\"",
                                                          "@e10 [button] \"Pay\" (disabled)",
                                                          "@e11 [button] \"Later\" (disabled)",
                                                          // A shown password keeps its token.
                                                          "@e12 [input:text] \"Shown\" val=\"••••\"",
                                                          "@e13 [input:text] \"Nick\" val=\"zed\"",
                                                          // A text area has no type; its tokens still say.
                                                          "@e14 [textarea] \"Recovery\" val=\"••••\"",
                                                          "@e15 [textarea] \"Opinion\" val=\"fine\"",
                                                          // A text area's text is its value, never its label.
                                                          "@e16 [textarea] val=\"••••\"",
                                                          "@e17 [textarea] val=\"Plain words\"",
                                                          "@e18 [textarea] \"Your note\" val=\"draft\"",
                                                          "@e19 [input] val=\"••••\"",
                                                          "@e20 [input] \"User\" val=\"••••\"",
                                                          "@e21 [input] \"Old\" val=\"••••\"",
                                                          "@e22 [input] \"Short\" val=\"••••\"",
                                                          "@e23 [input] \"Traveller\" val=\"Ada\"",
                                                      }));
    // Searches the reply as the page sent it, so a secret in its text, title or any other member
    // would be found and not only one in the element lines.
    const std::string raw = results[0].at("raw");
    for (const char* secret : {"4111", "s3cret", "hunter2", "correct horse", "4821", "7715", "xyzzy"})
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
}

// A "show password" button turns a password into a text field: the page still holds the
// password, whether a snapshot saw the field before or it was added and shown since.
TEST(WebPageAgentScriptsInChromium, AShownPasswordStaysMasked) {
    // Builds the password field, gives it a value, adds it and turns it into a text field within
    // one step. No snapshot ever sees it as a password, so its type at read time cannot be what
    // masks it.
    const std::string added =
        "(() => { const field = document.createElement('input'); field.type = 'password';"
        " field.setAttribute('aria-label', 'Fresh'); field.value = 'n3wsecret';"
        " document.querySelector('#later').appendChild(field); field.type = 'text'; return {}; })()";
    // The Show button is a toggle: the first click makes the password readable, and the two later
    // clicks hide it and show it again. The snapshots between them check the field before, while
    // and after it is shown.
    const json results = runPage("reveal.html", {
        Page::snapshotScript(40, 4000, "forms", false),
        Page::clickScript("#show", std::nullopt),
        probe("document.querySelector('#login-secret').type"),
        Page::snapshotScript(40, 4000, "forms", false),
        probe(added),
        Page::snapshotScript(40, 4000, "forms", true),
        Page::clickScript("#show", std::nullopt),
        Page::clickScript("#show", std::nullopt),
        Page::snapshotScript(40, 4000, "all", false),
    });
    const std::string email = "@e1 [input] \"Email\" val=\"ada@example.org\"";
    const std::string shown = "@e2 [input:text] \"Secret\" val=\"••••\"";
    EXPECT_EQ(results[0].at("value").at("elements"),
              (json{email, "@e2 [input:password] \"Secret\" val=\"••••\""}));
    // Proves that the click really turned the field into text. Otherwise the masked lines below
    // could come from a field that was still a password.
    ASSERT_EQ(results[2].at("value"), "text");
    EXPECT_EQ(results[3].at("value").at("elements"), (json{email, shown}));
    // Only the new field is in the diff. The two fields listed before kept their references and
    // text, so they are not repeated.
    EXPECT_EQ(results[5].at("value").at("addedElements"), (json{"@e3 [input:text] \"Fresh\" val=\"••••\""}));
    // With mode "all" the button is listed as well and takes @e3, which moves the added field from
    // @e3 to @e4.
    EXPECT_EQ(results[8].at("value").at("elements"),
              (json{email, shown, "@e3 [button] \"Show\"", "@e4 [input:text] \"Fresh\" val=\"••••\""}));
    for (const json& result : results) {
        // The default covers entries that carry no raw text, so the loop can run over all steps,
        // the clicks included.
        const std::string raw = result.value("raw", "");
        EXPECT_EQ(raw.find("tr0ub4dor3"), std::string::npos) << raw;
        EXPECT_EQ(raw.find("n3wsecret"), std::string::npos) << raw;
    }
}

// Each case hides a marker of its own where a person never sees it: a form control's value
// inside a wrapper that the snapshot lists, a script, a hidden or transparent part, a select's
// chosen value, a password typed and shown in a shadow root that opened after the agent's first
// look, or moved by the page into a new text field, a label or text, in the document or a
// frame. The page runs as a host runs it, the watchers installed when each document is
// created. No step may give any marker back. `lines` are the case's element lines
// (references left out) in the last snapshot, and the snapshot holds no others.
TEST(WebPageAgentScriptsInChromium, NoSecretLeavesThePage) {
    // One case is a fragment of a single shared page, not a page of its own. That keeps it to one
    // browser run and lets the cases influence one another, so ids and labels must be unique among
    // them.
    struct Case {
        const char* name;
        std::string html;      // "$" stands for the case's marker
        std::string opened;    // after the first snapshot: what opens later
        std::string revealed;  // a step after that: the marker typed and Show clicked
        // Expected lines are written without references because these depend on where the case
        // stands. An empty list means that nothing of the case may be listed.
        std::vector<std::string> lines;
        std::string then;  // a step after that, once the page's observers have had their turn
    };
    // When adding a case, use "$" only in html and revealed, the two members in which it is
    // replaced by the marker; opened and then go into the steps as written. A case needs its own
    // ids, and its expected lines must name everything it adds to the snapshot.
    const Case cases[] = {
        {"row round a card number", R"(<div role="row"><textarea aria-label="Row card" autocomplete="cc-number">$</textarea></div>)",
         "", "", {"[textarea] \"Row card\" val=\"••••\""}},
        {"list item round a one-time code",
         R"(<div role="listitem"><textarea aria-label="Item code" autocomplete="one-time-code">$</textarea></div>)", "", "",
         {"[textarea] \"Item code\" val=\"••••\""}},
        {"focusable label round a new password",
         R"(<label tabindex="0"><textarea aria-label="Label secret" autocomplete="new-password">$</textarea></label>)", "", "",
         {"[textarea] \"Label secret\" val=\"••••\""}},
        {"button round an inline script", R"(<div role="button" style="width:60px;height:20px"><script>window.k = "$";</script></div>)",
         "", "", {}},
        {"focusable box round a JSON block",
         R"(<div tabindex="0" style="height:20px"><script type="application/json">{"apiKey": "$"}</script></div>)", "", "", {}},
        {"link round a hidden span", R"(<a href="#k" style="display:inline-block;width:40px;height:20px"><span hidden>API key $</span></a>)",
         "", "", {}},
        {"button with a style and an undisplayed part",
         R"(<button>API key<style>.k::after { content: "$"; }</style><span style="display:none">$</span></button>)", "", "",
         {"[button] \"API key\""}},
        {"button with transparent and hidden parts",
         R"(<button id="copy">Copy <span style="opacity:0">unseen words</span><span hidden>$</span></button>)", "", "",
         {"[button] \"Copy\""}},
        {"closed details in a list item", R"(<div role="listitem"><details><summary>More</summary>$<p>$</p></details></div>)", "", "",
         {"[div] \"More\""}},
        {"folded-away part of a button", R"(<div role="button">Open <div hidden="until-found">$</div></div>)", "", "",
         {"[button] \"Open\""}},
        {"icon button named by its drawing's title",
         R"(<button><svg width="16" height="16"><title>Close</title><path d="M0 0h16v16z"/></svg><span hidden>$</span></button>)", "", "",
         {"[button] \"Close\""}},
        {"host's unslotted text", R"(<x-badge role="button">Badge <b slot="nowhere">$</b></x-badge>)", "", "", {"[button] \"Badge\""}},
        {"row round a card's expiry month",
         R"(<div role="row">Expiry <select aria-label="Month" autocomplete="cc-exp-month"><option value="01">01</option>)"
         R"(<option value="$" selected>$</option></select></div>)",
         "", "", {"[div] \"Expiry\"", "[select] \"Month\" val=\"••••\""}},
        {"card type without a label", R"(<select autocomplete="section-pay billing cc-type"><option value="visa">$</option></select>)",
         "", "", {"[select] val=\"••••\""}},
        {"plain select beside them", R"(<select aria-label="Size"><option value="s">Small</option><option value="m" selected>Medium</option></select>)",
         "", "", {"[select] \"Size\" val=\"m\""}},
        {"login box opened later", R"(<div id="late-box"></div>)",
         "const box = document.createElement('login-box'); box.setAttribute('label', 'Boxed');"
         " document.getElementById('late-box').append(box);",
         "typeAndShow(document.querySelector('#late-box login-box').shadowRoot, '$');",
         {"[input:text] \"Boxed\" val=\"••••\"", "[button] \"Show Boxed\""}},
        {"root inside a root opened later", R"(<div id="late-nested"></div>)",
         "const outer = document.createElement('div'); document.getElementById('late-nested').append(outer);"
         " const inner = document.createElement('div'); outer.attachShadow({mode: 'open'}).append(inner);"
         " inner.attachShadow({mode: 'open'}).innerHTML = loginMarkup('Nested');",
         "typeAndShow(document.querySelector('#late-nested > div').shadowRoot.firstChild.shadowRoot, '$');",
         {"[input:text] \"Nested\" val=\"••••\"", "[button] \"Show Nested\""}},
        {"host made before the first look, added later", R"(<div id="late-early"></div>)",
         "document.getElementById('late-early').append(earlyHost);",
         "typeAndShow(earlyHost.shadowRoot, '$');", {"[input:text] \"Early\" val=\"••••\"", "[button] \"Show Early\""}},
        {"root declared in markup added later", R"(<div id="late-declared"></div>)",
         "document.getElementById('late-declared').setHTMLUnsafe("
         "'<div><template shadowrootmode=\"open\">' + loginMarkup('Declared') + '</template></div>');",
         "typeAndShow(document.querySelector('#late-declared > div').shadowRoot, '$');",
         {"[input:text] \"Declared\" val=\"••••\"", "[button] \"Show Declared\""}},
        // The page's own reference to attachShadow, taken before the agent's first look.
        {"root attached through the page's reference, host in the page", R"(<div id="kept-host"></div>)",
         "pageAttach.call(document.getElementById('kept-host'), {mode: 'open'}).innerHTML = loginMarkup('Kept');",
         "typeAndShow(document.getElementById('kept-host').shadowRoot, '$');",
         {"[input:text] \"Kept\" val=\"••••\"", "[button] \"Show Kept\""}},
        {"root attached through the page's reference, host added later", R"(<div id="kept-late"></div>)", "",
         "const host = document.createElement('div'); document.getElementById('kept-late').append(host);"
         " pageAttach.call(host, {mode: 'open'}).innerHTML = loginMarkup('Kept late');"
         " typeAndShow(host.shadowRoot, '$');",
         {"[input:text] \"Kept late\" val=\"••••\"", "[button] \"Show Kept late\""}},
        // Show puts a new text field carrying the value where the password was.
        {"show replaces the field",
         R"(<div id="swap-with"><span><input type="password" aria-label="Swapped"></span><button>Show Swapped</button></div>)", "",
         "typeAndReplace(document.getElementById('swap-with'), '$', (field, value) => {"
         " const shown = document.createElement('input'); shown.type = 'text';"
         " shown.setAttribute('aria-label', 'Swapped'); shown.value = value; field.replaceWith(shown); });",
         {"[input:text] \"Swapped\" val=\"••••\"", "[button] \"Show Swapped\""}},
        {"show rewrites the wrapper's markup",
         R"(<div id="swap-markup"><span><input type="password" aria-label="Rewritten"></span><button>Show Rewritten</button></div>)",
         "",
         "typeAndReplace(document.getElementById('swap-markup'), '$', (field, value) => {"
         " field.parentNode.innerHTML = '<input type=\"text\" aria-label=\"Rewritten\" value=\"' + value + '\">'; });",
         {"[input:text] \"Rewritten\" val=\"••••\"", "[button] \"Show Rewritten\""}},
        {"show rewrites the root's markup", R"(<div id="swap-root"></div>)",
         "document.getElementById('swap-root').attachShadow({mode: 'open'}).innerHTML = loginMarkup('Rooted');",
         "const root = document.getElementById('swap-root').shadowRoot; const field = root.querySelector('input');"
         " field.value = '$'; field.dispatchEvent(new Event('input', {bubbles: true}));"
         " root.innerHTML = '<input type=\"text\" aria-label=\"Rooted\" value=\"' + field.value + '\"><button>Hide</button>';",
         {"[input:text] \"Rooted\" val=\"••••\"", "[button] \"Hide\""}},
        // Added after the first look, typed into, taken out, turned to text while out, put back.
        {"password put back as text", R"(<div id="put-back"></div>)",
         "const field = document.createElement('input'); field.type = 'password';"
         " field.setAttribute('aria-label', 'Put back'); document.getElementById('put-back').append(field);",
         "const field = document.querySelector('#put-back input'); field.value = '$';"
         " field.dispatchEvent(new Event('input', {bubbles: true})); window.detachedField = field; field.remove();",
         {"[input:text] \"Put back\" val=\"••••\""},
         "window.detachedField.type = 'text'; document.getElementById('put-back').append(window.detachedField);"},
        // Typed and shown while the page loaded, before any snapshot.
        {"shown before the first look",
         R"(<div id="shown-early"><input type="password" aria-label="Shown early"><button type="button")"
         R"( onclick="this.previousElementSibling.type = 'text'">Show early</button></div>)"
         R"(<script>{ const field = document.querySelector('#shown-early input'); field.value = '$';)"
         R"( field.dispatchEvent(new Event('input', {bubbles: true})); field.nextElementSibling.click(); }</script>)",
         "", "", {"[input:text] \"Shown early\" val=\"••••\"", "[button] \"Show early\""}},
        // The page writes what was typed into its text and a button's label.
        {"typed password echoed as text and label",
         R"(<div id="echo"><input type="password" aria-label="Echoed"><span class="echo"></span><button>Copy</button></div>)",
         "",
         "const box = document.getElementById('echo'); const field = box.querySelector('input');"
         " for (const key of '$') { field.value += key; field.dispatchEvent(new Event('input', {bubbles: true})); }"
         " box.querySelector('.echo').textContent = 'You typed $ here, starting with ' + '$'.slice(0, 5);"
         " box.querySelector('button').setAttribute('aria-label', 'Copy $');",
         {"[input:password] \"Echoed\" val=\"••••\"", "[button] \"Copy ••••\""}},
    };
    // Replaces each "$" with the case's marker. The search goes on behind the inserted text, so a
    // marker that itself held a "$" would not be expanded again.
    const auto marked = [](std::string text, const std::string& marker) {
        for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + marker.size()))
            text.replace(at, 1, marker);
        return text;
    };
    std::vector<std::string> markers;
    std::string body, opened, revealed, then;
    // Sum of the expected lines of all cases, compared later with the size of the snapshot to
    // detect lines that no case announced.
    std::size_t lineCount = 0;
    for (const Case& c : cases) {
        // The size is read before the marker is added, so the markers run zq10mark, zq11mark and
        // so on. Two-digit numbers keep them equally long, and none is contained in another.
        markers.push_back("zq" + std::to_string(10 + markers.size()) + "mark");
        body += marked(c.html, markers.back()) + "\n";
        // A block each: the cases' names stay their own.
        opened += "{ " + c.opened + " }\n";
        // The braces give a case its own scope in the joined script, so several cases can declare
        // const field or const root.
        revealed += "{ " + marked(c.revealed, markers.back()) + " }\n";
        then += "{ " + c.then + " }\n";
        lineCount += c.lines.size();
    }
    // This script comes after the cases' markup because it looks up x-badge, which must already be
    // parsed. Scripts inside a case therefore run earlier and cannot use these functions. The
    // top-level constants pageAttach and earlyHost stay reachable for the later steps, and both
    // are made before the agent's first look.
    body += R"(<script>
// A password field with a Show button that turns it into a text field.
function loginMarkup(label) {
  return '<input type="password" aria-label="' + label + '"><button type="button"' +
    ' onclick="this.getRootNode().querySelector(\'input\').type = \'text\'">Show ' + label + '</button>';
}
customElements.define('login-box', class extends HTMLElement {
  connectedCallback() {
    if (!this.shadowRoot) this.attachShadow({mode: 'open'}).innerHTML = loginMarkup(this.getAttribute('label'));
  }
});
function typeAndShow(root, marker) {
  const field = root.querySelector('input');
  field.value = marker;
  field.dispatchEvent(new Event('input', {bubbles: true}));
  root.querySelector('button').click();
}
// The box's Show button calls `reveal` on its password field: the marker typed, Show clicked.
function typeAndReplace(box, marker, reveal) {
  const show = box.querySelector('button');
  show.onclick = () => { const field = box.querySelector('input'); reveal(field, field.value); };
  const field = box.querySelector('input');
  field.value = marker;
  field.dispatchEvent(new Event('input', {bubbles: true}));
  show.click();
}
const pageAttach = Element.prototype.attachShadow;
const earlyHost = document.createElement('div');
earlyHost.attachShadow({mode: 'open'}).innerHTML = loginMarkup('Early');
document.querySelector('x-badge').attachShadow({mode: 'closed'}).innerHTML = '<slot></slot>';
</script>)";

    // A same-origin frame whose password is typed and shown before the frame's own first
    // snapshot (the page's first snapshot does not look into frames).
    const std::string frameMarker = "zq" + std::to_string(10 + markers.size()) + "mark";
    // Quotes inside srcdoc are written as &quot; so that they do not end the attribute. The frame
    // is parsed as a document of its own, with its own start of the watchers.
    body += R"(<iframe id="framed" srcdoc="<input type=&quot;password&quot; aria-label=&quot;Framed&quot;>)"
            R"(<button type=&quot;button&quot; onclick=&quot;this.previousElementSibling.type = 'text'&quot;>Show Framed</button>"></iframe>)";
    // The frame's document takes the place of a shadow root here: typeAndShow only needs something
    // with querySelector.
    revealed += "typeAndShow(document.getElementById('framed').contentDocument, '" + frameMarker + "');";
    // Calls the eval of the frame's window, so document means the frame's document inside the
    // script. The JSON literal is a valid JavaScript string too, which spares escaping the script
    // by hand.
    const auto inFrame = [](const std::string& script) {
        return "document.getElementById('framed').contentWindow.eval(" + Page::jsonStringLiteral(script) + ")";
    };

    // Step 0 is the agent's first look. Steps 1 to 3 open the late parts, type and reveal the
    // markers, and do what has to wait; being separate steps, they give the page's observers a
    // turn in between. Step 4 is the snapshot the lines are checked against, and the steps after
    // it try the other ways of reading, in the page and in the frame.
    const json results = runHosted("", {
        Page::snapshotScript(200, 16000, "all", false),
        probe("(() => { " + opened + " return {}; })()"),
        probe("(() => { " + revealed + " return {}; })()"),
        probe("(() => { " + then + " return {}; })()"),
        Page::snapshotScript(200, 16000, "all", false),
        Page::inspectTargetScript("#copy"),
        Page::clickScript("#copy", std::nullopt),
        Page::extractTextScript(20000),
        inFrame(Page::snapshotScript(200, 16000, "all", false)),
        inFrame(Page::extractTextScript(20000)),
        Page::inspectTargetScript("#echo button"),
        Page::clickScript("#echo button", std::nullopt),
        Page::snapshotScript(200, 16000, "all", true),
    }, body);
    ASSERT_EQ(results.size(), 13u);
    // The frame's marker is added only now because the loop above numbers the markers by case; it
    // ends up one place behind the last case.
    markers.push_back(frameMarker);
    for (std::size_t index = 0; index < markers.size(); ++index) {
        SCOPED_TRACE(index < std::size(cases) ? cases[index].name : "frame");
        // Searches whole entries, so the click's badge is covered as well as its reply. The steps
        // that type the markers return an empty object and add nothing themselves.
        for (const json& result : results)
            EXPECT_EQ(result.dump().find(markers[index]), std::string::npos) << result.dump();
    }
    // The frame numbers its elements from @e1 again, independent of the page that holds it.
    EXPECT_EQ(results[8].at("value").at("elements"),
              (json{"@e1 [input:text] \"Framed\" val=\"••••\"", "@e2 [button] \"Show Framed\""}));
    // An inspected label joins the button's aria-label, masked, with its visible text, while the
    // click below reports only the first of the two.
    EXPECT_EQ(results[10].at("value").at("label"), "Copy •••• Copy");
    EXPECT_EQ(results[11].at("value").at("clicked"), "Copy ••••");

    std::vector<std::string> lines;
    for (const json& element : results[4].at("value").at("elements")) {
        const std::string line = element;
        // Cuts off everything up to the first space, so "@e7 [button] \"Copy\"" becomes "[button]
        // \"Copy\"".
        lines.push_back(line.substr(line.find(' ') + 1));
    }
    for (const Case& c : cases)
        for (const std::string& line : c.lines)
            EXPECT_NE(std::ranges::find(lines, line), lines.end()) << c.name << ": " << line;
    // Together with the loop above this rules out surplus lines: all expected lines were found,
    // and the count leaves no room for another. It is what tests the cases with an empty list,
    // such as the button round a script.
    EXPECT_EQ(lines.size(), lineCount) << results[4].at("value").at("elements").dump();
    // The transparent words and the hidden marker inside the button must be missing from its
    // label, not merely masked.
    EXPECT_EQ(results[5].at("value").at("label"), "Copy");
    EXPECT_EQ(results[6].at("value").at("clicked"), "Copy");
    // Only a masked select's options leave the page text.
    EXPECT_NE(results[7].at("value").at("text").get<std::string>().find("\nSmall\nMedium"), std::string::npos);
    // The value a field holds is the secret, not the first letters typed on the way to it.
    const auto echo = std::ranges::find_if(cases, [](const Case& c) { return c.html.find("id=\"echo\"") != std::string::npos; });
    // markers and cases run in parallel, so the distance from the first case is the index of the
    // marker.
    const std::string echoMarker = markers[static_cast<std::size_t>(echo - std::begin(cases))];
    EXPECT_NE(results[7].at("value").at("text").get<std::string>().find("You typed •••• here, starting with " +
                                                                         echoMarker.substr(0, 5)),
              std::string::npos)
        << results[7].dump();
}

// Secrets that leave a secret field other than by a snapshot of it: typed in one window and
// shown in another of the page (a frame, a popup), typed after document.open() replaced the
// document, typed in a root the markup declares (a closed one handed over by the host), set or moved by the page's own script, kept
// in a field that replaced the password, drawn hidden in a text field, carried in the URL or
// upper-cased by the page's style. The page runs as a host runs it: the watchers added to every
// target, the popup's too, before the page's scripts. No step may give back any marker, nor
// its first letters, in any case.
TEST(WebPageAgentScriptsInChromium, NoSecretLeavesTheWindowsOfThePage) {
    // act and then run in the main page, one step apart. A case that needs only one of them leaves
    // the other empty.
    struct Case {
        const char* name;
        std::string html;  // "$" stands for the case's marker
        std::string act;   // a step after the page and its popup loaded
        std::string then;  // a later step, once the page's observers have had their turn
    };
    // Beside typed passwords the cases cover values set by setRangeText or in the markup, copied
    // into text and cleared at once, or drawn hidden by style in an ordinary text field. Where a
    // case reads in one window and shows in another, the snapshot in the first comes before the
    // copy into the second, so what was learnt has to reach the other window.
    const Case cases[] = {
        {"typed and read in a frame, shown by the page",
         R"(<iframe id="shared-frame" srcdoc="<input type=password aria-label=Framed>"></iframe><p id="from-frame"></p>)",
         "const frame = frameWindow('shared-frame'); const field = frame.document.querySelector('input');"
         " typeInto(field, '$'); frame.eval(SNAPSHOT);"
         " document.getElementById('from-frame').textContent = 'The frame said ' + field.value;"},
        {"typed and read in a popup, shown by its opener", R"(<p id="from-popup"></p>)",
         "const field = popup.document.getElementById('popup-secret'); typeInto(field, '$'); popup.eval(SNAPSHOT);"
         " document.getElementById('from-popup').textContent = 'The popup said ' + field.value;"},
        {"echoed and cleared by the popup before any read", "",
         "typeInto(popup.document.getElementById('echoed'), '$');"},
        {"echoed and cleared after document.open()",
         R"(<iframe id="reopened" srcdoc="<p>Before</p>"></iframe>)", "reopen(frameWindow('reopened'));",
         "typeInto(frameWindow('reopened').document.querySelector('input'), '$');"},
        {"root declared in the page's markup",
         // The script runs the watcher's callback for the host before the parser attaches its root.
         R"(<div id="declared"><script>0</script><template shadowrootmode="open"><input type="password" aria-label="Declared">)"
         R"(<button type="button" onclick="this.getRootNode().querySelector('input').type = 'text'">Show declared</button>)"
         R"(</template></div>)",
         "const root = document.getElementById('declared').shadowRoot; const field = root.querySelector('input');"
         " field.setRangeText('$'); field.dispatchEvent(new Event('input', {bubbles: true})); root.querySelector('button').click();"},
        {"closed root declared in the page's markup, echoed and cleared",
         R"(<x-closed-login id="closed-login"><template shadowrootmode="closed"><input type="password" aria-label="Closed">)"
         R"(</template></x-closed-login><p id="closed-shown"></p>)",
         "typeInto(document.getElementById('closed-login').internals.shadowRoot.querySelector('input'), '$');"},
        {"generated, copied to text, the field cleared",
         R"(<input type="password" id="generated" aria-label="Generated"><p id="generated-shown"></p>)",
         "const field = document.getElementById('generated'); field.value = '$';"
         " document.getElementById('generated-shown').textContent = 'Your new password: ' + field.value; field.value = '';"},
        {"value in the markup moved before any read",
         R"(<input type="password" id="filled" aria-label="Filled" value="$"><p id="filled-shown"></p>)"
         R"(<script>{ const field = document.getElementById('filled');)"
         R"( document.getElementById('filled-shown').textContent = 'Saved: ' + field.value; field.value = ''; }</script>)",
         ""},
        {"typed, moved, then another typed",
         R"(<input type="password" id="twice" aria-label="Twice"><p id="twice-shown"></p>)",
         "const field = document.getElementById('twice'); typeInto(field, '$');"
         " document.getElementById('twice-shown').textContent = 'First: ' + field.value;"
         " field.select(); document.execCommand('insertText', false, 'another value');"},
        {"show replaced the field, one letter corrected",
         R"(<div id="corrected"><span><input type="password" aria-label="Corrected"></span><button>Show corrected</button></div>)",
         "const box = document.getElementById('corrected'); const field = box.querySelector('input'); typeInto(field, '$');"
         " const shown = document.createElement('input'); shown.type = 'text'; shown.setAttribute('aria-label', 'Corrected');"
         " shown.value = field.value; field.replaceWith(shown);",
         "const field = document.querySelector('#corrected input'); typeInto(field, '');"
         " document.execCommand('delete'); document.execCommand('insertText', false, 'X');"},
        {"text field drawn as a secret",
         R"(<input type="text" aria-label="Drawn" style="-webkit-text-security: disc" value="$">)", ""},
        {"with a space, percent-encoded in the URL",
         R"(<input type="password" id="spaced" aria-label="Spaced">)",
         "const field = document.getElementById('spaced'); typeInto(field, '$ two');"
         " location.hash = 'a=' + encodeURIComponent(field.value) + '&' + new URLSearchParams({b: field.value});"},
        {"upper-cased by the page's style",
         R"(<input type="password" id="upper" aria-label="Upper"><p id="upper-shown" style="text-transform: uppercase"></p>)",
         "const field = document.getElementById('upper'); typeInto(field, '$');"
         " document.getElementById('upper-shown').textContent = 'You typed ' + field.value;"},
    };
    // Here all three members of a case may hold "$", and all three pass through this function.
    const auto marked = [](std::string text, const std::string& marker) {
        for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + marker.size()))
            text.replace(at, 1, marker);
        return text;
    };
    // Kept in a variable because it is used twice: as a step of the agent, and embedded in the
    // page as SNAPSHOT, which some cases run inside a frame or popup in the middle of their act.
    const std::string snapshot = Page::snapshotScript(200, 16000, "all", false);
    const std::string extract = Page::extractTextScript(20000);
    std::vector<std::string> markers;
    std::string body, acts, thens;
    for (const Case& c : cases) {
        // The markers start at zq50mark, so the corrected password of the tenth case is zq59mark.
        markers.push_back("zq" + std::to_string(50 + markers.size()) + "mark");
        body += marked(c.html, markers.back()) + "\n";
        acts += "{ " + marked(c.act, markers.back()) + " }\n";
        thens += "{ " + marked(c.then, markers.back()) + " }\n";
    }
    // typeInto uses an editing command so that the browser changes the field and fires its input
    // events as for real typing, and it throws when the command has no effect. popup is declared
    // at the top level because the first step assigns it and later steps read it.
    body += R"(<script>
const SNAPSHOT = )" + Page::jsonStringLiteral(snapshot) + R"(;
function frameWindow(id) { return document.getElementById(id).contentWindow; }
// Typed as a person types: an editing command at the end of the field, no script setting its value.
function typeInto(field, text) {
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  if (text && !field.ownerDocument.execCommand('insertText', false, text)) throw new Error('not typed: ' + field.outerHTML);
}
// The frame's document written anew after its load; the new field's text is echoed and cleared.
function reopen(frame) {
  const doc = frame.document;
  doc.open();
  doc.write('<!DOCTYPE html><input type="password" aria-label="Reopened"><p id="echo"></p>');
  doc.close();
  doc.querySelector('input').addEventListener('input', function () {
    doc.getElementById('echo').textContent = 'Reopened got ' + this.value;
    this.setRangeText('', 0, this.value.length);
  });
}
let popup = null;
// A component that reaches its own closed root, echoes what is typed there and clears it.
customElements.define('x-closed-login', class extends HTMLElement {
  constructor() { super(); this.internals = this.attachInternals(); }
  connectedCallback() {
    const field = this.internals.shadowRoot.querySelector('input');
    field.addEventListener('input', () => {
      document.getElementById('closed-shown').textContent = 'Closed got ' + field.value;
      field.setRangeText('', 0, field.value.length);
    });
  }
});
</script>)";
    // The popup tells its opener when it has loaded. Its second field copies what is typed into a
    // paragraph and empties itself inside the input event, so the value is gone before any step
    // could read it there.
    const std::string popupPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Popup</title></head><body>
<input type="password" id="popup-secret" aria-label="Popup secret">
<input type="password" id="echoed" aria-label="Echoed"><p id="moved"></p>
<script>
document.getElementById('echoed').addEventListener('input', function () {
  document.getElementById('moved').textContent = 'The popup got ' + this.value;
  this.setRangeText('', 0, this.value.length);
});
window.addEventListener('load', () => window.opener.popupLoaded());
</script></body></html>)";
    // Like the frame helper of the test above, but for any expression that yields a window,
    // whether the popup or a frame found by id.
    const auto inWindow = [](const std::string& window, const std::string& script) {
        return window + ".eval(" + Page::jsonStringLiteral(script) + ")";
    };
    // popupLoaded is set before the window opens, so the call from the popup cannot come too
    // early, and the step ends only once the promise is resolved with JSON text. The two steps
    // that follow rely on the popup's fields being there. After them come the reads: the page,
    // then the popup, the reopened frame and the shared frame.
    const json results = runHosted("", {
        "new Promise((resolve) => { window.popupLoaded = resolve; popup = window.open('popup.html', 'popup'); })"
        ".then(() => '{}')",
        probe("(() => { " + acts + " return {}; })()"),
        probe("(() => { " + thens + " return {}; })()"),
        snapshot,
        extract,
        Page::inspectTargetScript("#upper-shown"),
        inWindow("popup", snapshot),
        inWindow("popup", extract),
        inWindow("frameWindow('reopened')", snapshot),
        inWindow("frameWindow('shared-frame')", extract),
    }, body, {{"popup.html", popupPage}});
    ASSERT_EQ(results.size(), 10u);
    for (std::size_t index = 0; index < markers.size(); ++index) {
        // The corrected password shows why the last letter is left out: zq59mark ends as zq59marX,
        // which holds "zq59mar" but no longer the full marker. That remainder must be masked as
        // well.
        SCOPED_TRACE(cases[index].name);
        // The marker less its last letter: a corrected letter, a space and more, or a case changed.
        const std::string leaked = markers[index].substr(0, markers[index].size() - 1);
        // Folding the reply to lower case finds the copy that the page's style turns into
        // capitals; the markers are in lower case already.
        for (const json& result : results)
            EXPECT_EQ(lowercased(result.dump()).find(leaked), std::string::npos) << result.dump();
    }
    // "Closed" and "Twice" are still password fields, the first one emptied by its component and
    // so without a value. "Drawn" was never a password; its style alone makes it one that must be
    // masked.
    for (const char* line : {"[input:password] \"Closed\"", "[input:text] \"Drawn\" val=\"••••\"", "[input:text] \"Corrected\" val=\"••••\"",
                             "[input:text] \"Declared\" val=\"••••\"", "[input:password] \"Twice\" val=\"••••\""})
        expectElementLine(results[3], line);
    // The texts the page moved the secrets into are there, each with its secret masked.
    const std::string text = results[4].at("value").at("text");
    // The upper-case line expects the text as it is drawn, after the page's text-transform was
    // applied.
    for (const char* shown : {"The frame said ••••", "The popup said ••••", "Closed got ••••", "Your new password: ••••",
                              "Saved: ••••", "First: ••••", "YOU TYPED ••••"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
    // The same value is written in two ways, with %20 for the space by encodeURIComponent and with
    // "+" by URLSearchParams. Both must be masked to their end, with the separator and the
    // parameter names left readable.
    EXPECT_NE(results[4].at("value").at("url").get<std::string>().find("#a=••••&b=••••"), std::string::npos);
    // The label keeps the letters as the document holds them, while the extracted text above
    // follows the style and is in capitals.
    EXPECT_EQ(results[5].at("value").at("label"), "You typed ••••");
    EXPECT_NE(results[7].at("value").at("text").get<std::string>().find("The popup got ••••"), std::string::npos);
    // document.open() replaced the frame's first document after its load, so this shows that the
    // new one is watched too.
    EXPECT_EQ(results[8].at("value").at("text"), "Reopened got ••••");
}

// Secrets a page draws hidden (in a root among many, slotted, in a frame), spells another way
// (escaped, decoded, in other letters), or moves by a way other than the value setter; secrets in
// shadow roots the page attaches after a read; and a page's copy of a secret the agent happened
// to fill elsewhere, which reads as a copy of a wrong guess does. Each case's secret holds its own tag ("zq" and 70 plus
// the case's place), which no step may give back in any ASCII case, in the page's world and in an isolated one,
// hosted as the agent README says; only the field the agent filled shows what it typed.
TEST(WebPageAgentScriptsInChromium, NoSecretLeavesDrawnSpelledOrMovedAnotherWay) {
    // A password field with an id, and a paragraph "<id>-shown" where the page shows it.
    const auto secretShownIn = [](const std::string& id) {
        // Gives a password field the label and the id passed in, and a paragraph whose id ends in
        // "-shown", the target that the cases hand to show().
        return "<input type=\"password\" id=\"" + id + "\" aria-label=\"" + id + "\"><p id=\"" + id + "-shown\"></p>";
    };
    struct Case {
        const char* name;
        std::string secret;
        std::string html;  // "$" stands for the secret, as do the steps'
        std::string act;   // in the page's world, after the first read
        std::string then;  // in the page's world, a step later
        // Moved by a call only the page's world sees, with no event or change of the document
        // while the value is there: an isolated world cannot tell (the agent README).
        bool pageWorldOnly = false;
    };
    // A secret contains "zq" and 70 plus the index of its case, and the check works the number out
    // again. Inserting or moving a case therefore means renumbering the secrets behind it, and the
    // steps further down repeat zq80own, zq97echo and zq98upper literally. Secrets keep capitals,
    // spaces and punctuation where the spelling is what the case is about.
    const Case cases[] = {
        {"key in a settings row drawn hidden", "sk-live-zq70key",
         R"(<div role="row" id="key-row">API key <span style="-webkit-text-security: disc">$</span> <button>Copy</button></div>)",
         ""},
        {"PIN typed into an editable box drawn hidden, moved and cleared", "zq71pin",
         R"(<div contenteditable="true" id="pin" aria-label="PIN" style="-webkit-text-security: square"></div><p id="pin-shown"></p>)",
         "const pin = document.getElementById('pin'); typeInto(pin, '$');"
         " document.getElementById('pin-shown').textContent = 'PIN was ' + pin.textContent; pin.textContent = '';"},
        {"escapes of URLSearchParams and of the URL parser", "Zq72 mark!'(x)~",
         R"(<input type="password" id="escaped" aria-label="Escaped">)",
         "const field = document.getElementById('escaped'); typeInto(field, \"$\");"
         " history.replaceState(null, '', '?u=u&pw=' + field.value + '#' + new URLSearchParams({pw: field.value}));"},
        {"upper case under lang=tr, dotted and dotless i", "gizl\u0131zq73",
         R"(<input type="password" id="turkish" aria-label="Turkish"><p lang="tr" id="turkish-shown" style="text-transform: uppercase"></p>)",
         "const field = document.getElementById('turkish'); typeInto(field, '$');"
         " document.getElementById('turkish-shown').textContent = 'Şifre ' + field.value;"},
        {"key shown in chunks joined by invisible characters", "zq74chunkykey",
         R"(<input type="password" id="chunked" aria-label="Chunked"><p id="chunked-shown"></p>)",
         "const field = document.getElementById('chunked'); typeInto(field, '$');"
         " document.getElementById('chunked-shown').textContent = 'Key: zq74\u200bchu\u00adnky\u2060k\ufeffe\u200dy';"},
        {"setRangeText into a field that held a value", "zq75ranged",
         R"(<input type="password" id="ranged" aria-label="Ranged" value="held before"><p id="ranged-shown"></p>)",
         "const field = document.getElementById('ranged'); field.setRangeText('$', 0, field.value.length);"
         " document.getElementById('ranged-shown').textContent = 'Now ' + field.value;"
         " field.setRangeText('', 0, field.value.length);",
         "", true},
        {"paste the page refuses and shows", "zq76pasted",
         R"(<input type="password" id="no-paste" aria-label="No paste"><p id="paste-shown"></p>)",
         "const field = document.getElementById('no-paste'); field.addEventListener('paste', (event) => {"
         " event.preventDefault(); document.getElementById('paste-shown').textContent ="
         " 'Please type, do not paste: ' + event.clipboardData.getData('text/plain'); });"
         " const data = new DataTransfer(); data.setData('text/plain', '$');"
         " field.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true, cancelable: true}));"},
        {"root attached after the read, value set and Show clicked", "zq77late",
         R"(<div id="late-host"></div>)",
         "const root = document.getElementById('late-host').attachShadow({mode: 'open'}); root.innerHTML = loginMarkup('Late');"
         " root.querySelector('input').value = '$'; root.querySelector('button').click();"},
        {"root attached in a frame after the read, typed, then a value set and shown", "zq78framed",
         R"(<iframe id="late-frame" srcdoc="<div id=h></div>"></iframe><p id="late-frame-shown"></p>)",
         "const frame = document.getElementById('late-frame').contentWindow; const root = frame.document.getElementById('h')"
         ".attachShadow({mode: 'open'}); root.innerHTML = loginMarkup('Framed late'); const field = root.querySelector('input');"
         " typeInto(field, 'typed first'); field.value = '$'; field.type = 'text';"
         " document.getElementById('late-frame-shown').textContent = 'Frame root: ' + field.value;"},
        {"root attached a step before its value is set and shown by script", "zq79handed",
         R"(<div id="handed-host"></div>)",
         "document.getElementById('handed-host').attachShadow({mode: 'open'}).innerHTML = loginMarkup('Handed');",
         "const field = document.getElementById('handed-host').shadowRoot.querySelector('input');"
         " field.value = '$'; field.type = 'text';"},
        {"the page's echo of a password the agent filled elsewhere", "zq80own",
         R"(<input type="password" id="own-secret" aria-label="Own secret"><p id="own-echo"></p>)"
         R"(<input id="own-guess" aria-label="Guess">)",
         "const field = document.getElementById('own-secret'); typeInto(field, '$');"
         " document.getElementById('own-echo').textContent = 'Your password is ' + field.value;"},
        {"field typed, taken out, many others churned, shown later", "zq81churned",
         R"(<input type="password" id="churned" aria-label="Churned"><p id="churned-shown"></p>)",
         "const field = document.getElementById('churned'); typeInto(field, '$'); field.remove(); window.churned = field;"
         " for (let index = 0; index < 300; index++) { const other = document.createElement('input'); other.type = 'password';"
         " document.body.append(other); other.value = 'churn value ' + index; other.remove(); }",
         "document.getElementById('churned-shown').textContent = 'Was ' + window.churned.value;"},
        // Written into a URL by the page: a "+" of the secret's own, separators beside spaces.
        {"query from a secret with a plus and a space", "zq82-1+C rocks", secretShownIn("plus"),
         "const field = document.getElementById('plus'); typeInto(field, '$');"
         " show('plus-shown', 'Query: ' + new URL('?q=' + field.value, location.href).search);"},
        {"fragment from a secret with a comma and a space", "zq83-1, horse battery", secretShownIn("hash"),
         "const field = document.getElementById('hash'); typeInto(field, '$');"
         " const url = new URL(location.href); url.hash = field.value; show('hash-shown', 'Fragment: ' + url.hash);"},
        {"encodeURI of a path with a colon and a space", "zq84-1:my key", secretShownIn("path"),
         "const field = document.getElementById('path'); typeInto(field, '$');"
         " show('path-shown', 'Path: ' + encodeURI('/vault/' + field.value));"},
        {"URL inside a URL, escaped twice", "zq85key@x", secretShownIn("next"),
         "const field = document.getElementById('next'); typeInto(field, '$');"
         " show('next-shown', 'Next: ?next=' + encodeURIComponent('/cb?pw=' + encodeURIComponent(field.value)));"},
        {"legacy escape() of letters beyond ASCII", "zq86-gr\u00fc\u00dfe-\u015fifre", secretShownIn("escape"),
         "const field = document.getElementById('escape'); typeInto(field, '$');"
         " show('escape-shown', 'Escaped: ?k=' + escape(field.value));"},
        {"form data written as windows-1252", "zq87-na\u00efve\u20ac", secretShownIn("form"),
         "typeInto(document.getElementById('form'), '$'); show('form-shown', 'Form: q=zq87-na%EFve%80');"},
        {"full-width letters", "zq88SEKm", secretShownIn("wide"),
         "const field = document.getElementById('wide'); typeInto(field, '$'); show('wide-shown', 'Wide: ' +"
         " field.value.replace(/[!-~]/g, (letter) => String.fromCharCode(letter.charCodeAt(0) + 0xfee0)));"},
        {"ffi ligature", "zq89-officer", secretShownIn("ligature"),
         "const field = document.getElementById('ligature'); typeInto(field, '$');"
         " show('ligature-shown', 'Ligature: ' + field.value.replace('ffi', '\\ufb03'));"},
        {"accents decomposed", "zq90-caf\u00e9-\u00c5ngstr\u00f6m", secretShownIn("nfd"),
         "const field = document.getElementById('nfd'); typeInto(field, '$');"
         " show('nfd-shown', 'Decomposed: ' + field.value.normalize('NFD'));"},
        {"Greek upper-cased by the style", "zq91-\u03ac\u03bb\u03c6\u03b1",
         R"(<input type="password" id="greek" aria-label="Greek"><p lang="el" id="greek-shown" style="text-transform: uppercase"></p>)",
         "const field = document.getElementById('greek'); typeInto(field, '$'); show('greek-shown', 'Greek ' + field.value);"},
        {"dotted capital I lower-cased by the page", "zq92-\u0130STANBUL", secretShownIn("lower"),
         "const field = document.getElementById('lower'); typeInto(field, '$');"
         " show('lower-shown', 'Lower: ' + field.value.toLowerCase());"},
        // Hidden text beyond the first 40 roots, slotted into a hidden wrapper, or in a frame.
        {"key drawn hidden in a root inside a root, past 45 others", "sk-zq93-nested",
         R"(<div id="many-roots"></div><p id="nested-shown"></p>)",
         "const holder = document.getElementById('many-roots'); for (let index = 0; index < 45; index++) {"
         " const part = document.createElement('span'); part.attachShadow({mode: 'open'}).innerHTML = '<b>part</b>';"
         " holder.append(part); } const shell = document.createElement('div'); holder.append(shell);"
         " const inner = document.createElement('section'); shell.attachShadow({mode: 'open'}).append(inner);"
         " inner.attachShadow({mode: 'open'}).innerHTML = '<span style=\"-webkit-text-security: disc\">$</span>';"
         " show('nested-shown', 'Nested key: ' + inner.shadowRoot.querySelector('span').textContent);"},
        {"slotted key drawn hidden by its component's wrapper", "sk-zq94slotted",
         R"(<div role="row" id="slot-row">Slot key <masked-key id="slotted">$</masked-key></div><p id="slotted-shown"></p>)",
         "show('slotted-shown', 'Slotted: ' + document.getElementById('slotted').textContent);"},
        {"key drawn hidden in a same-origin frame", "sk-zq95-framed",
         R"(<iframe id="settings-frame" srcdoc="<p>Key <span style=&quot;-webkit-text-security: disc&quot;>$</span></p>"></iframe>)"
         R"(<p id="framed-key-shown"></p>)",
         "show('framed-key-shown', 'Frame key: ' +"
         " document.getElementById('settings-frame').contentDocument.querySelector('span').textContent);"},
        {"drop the page refuses and shows", "zq96dropped", secretShownIn("no-drop"),
         "const field = document.getElementById('no-drop'); field.addEventListener('drop', (event) => {"
         " event.preventDefault(); show('no-drop-shown', 'Please type, do not drop: ' + event.dataTransfer.getData('text/plain')); });"
         " const data = new DataTransfer(); data.setData('text/plain', '$');"
         " field.dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));"},
        // The agent fills a secret into one search box and a wrong guess into another: the page's
        // echoes, and boxes that upper-case what is filled, read the same either way.
        {"page's echo of the agent's fill", "zq97echo",
         R"(<input type="password" id="echo-secret" aria-label="Echo secret">)"
         R"x(<input id="echo-right" aria-label="Echo right" oninput="show('echo-right-shown', 'Right results for ' + this.value)">)x"
         R"(<p id="echo-right-shown"></p><input id="echo-wrong" aria-label="Echo wrong")"
         R"x( oninput="show('echo-wrong-shown', 'Wrong results for ' + this.value)"><p id="echo-wrong-shown"></p>)x",
         "typeInto(document.getElementById('echo-secret'), '$');"},
        {"agent's fill upper-cased in its own field", "zq98upper",
         R"(<input type="password" id="upper-secret" aria-label="Upper secret">)"
         R"x(<input id="upper-right" aria-label="Upper right" oninput="this.value = this.value.toUpperCase()">)x"
         R"x(<input id="upper-wrong" aria-label="Upper wrong" oninput="this.value = this.value.toUpperCase()">)x",
         "typeInto(document.getElementById('upper-secret'), '$');"},
    };
    // A secret here may hold any character, and skipping over the inserted text keeps it from
    // being scanned again.
    const auto marked = [](std::string text, const std::string& secret) {
        for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + secret.size()))
            text.replace(at, 1, secret);
        return text;
    };
    std::string body, acts, thens;
    // Act and then are collected over all cases into one script each, with braces round a case so
    // that names such as field can repeat.
    for (const Case& c : cases) {
        body += marked(c.html, c.secret) + "\n";
        acts += "{ " + marked(c.act, c.secret) + " }\n";
        thens += "{ " + marked(c.then, c.secret) + " }\n";
    }
    // The wrapper inside masked-key draws its slotted text hidden, so the secret stands in the
    // page's own tree while the style that hides it belongs to the component's shadow root.
    body += R"(<script>
function loginMarkup(label) {
  return '<input type="password" aria-label="' + label + '"><button type="button"' +
    ' onclick="this.getRootNode().querySelector(\'input\').type = \'text\'">Show ' + label + '</button>';
}
function show(id, text) {
  document.getElementById(id).textContent = text;
}
customElements.define('masked-key', class extends HTMLElement {
  constructor() {
    super();
    this.attachShadow({mode: 'open'}).innerHTML = '<span style="-webkit-text-security: disc"><slot></slot></span>';
  }
});
// Typed as a person types: an editing command at the end of the field.
function typeInto(field, text) {
  field.focus();
  if (field.setSelectionRange) field.setSelectionRange(field.value.length, field.value.length);
  if (!field.ownerDocument.execCommand('insertText', false, text)) throw new Error('not typed: ' + field.outerHTML);
}
</script>)";
    const std::string snapshot = Page::snapshotScript(200, 16000, "all", false);
    // A step with this prefix runs in the page's own world even when the agent's scripts are
    // isolated. The cases need that, since they stand for the page's code and call functions it
    // defined.
    const std::string page(ZembTestPageHarness::pageWorldStep);
    // The first snapshot comes before any secret is typed. After the page's two steps the agent
    // fills its boxes, once with the right secret and once with a wrong guess, and only then come
    // the reads, from index 8 on. The last step reads the frame whose shadow root was attached
    // after the first snapshot.
    const std::vector<std::string> steps = {
        snapshot,
        page + probe("(() => { " + acts + " return {}; })()"),
        page + probe("(() => { " + thens + " return {}; })()"),
        Page::fillScript("#own-guess", "zq80own", std::nullopt),
        Page::fillScript("#echo-right", "zq97echo", std::nullopt),
        Page::fillScript("#echo-wrong", "Summer2024", std::nullopt),
        Page::fillScript("#upper-right", "zq98upper", std::nullopt),
        Page::fillScript("#upper-wrong", "Winter2024", std::nullopt),
        snapshot,
        Page::extractTextScript(20000),
        Page::inspectTargetScript("#key-row"),
        Page::clickScript("#key-row", std::nullopt),
        "document.getElementById('late-frame').contentWindow.eval(" + Page::jsonStringLiteral(snapshot) + ")",
    };
    // Checked here because this test calls the harness directly, to choose the world, and does not
    // pass through runHosted.
    if (!ZembTestPageHarness::chromium())
        throw std::runtime_error("chromium is not installed (scripts/setup.sh --tests installs it)");
    // The same page and steps run twice. The expectations are shared, apart from the cases marked
    // pageWorldOnly.
    for (const std::string world : {"", "zemb-agent"}) {
        SCOPED_TRACE(world.empty() ? "the page's world" : "an isolated world");
        const json results = checkedResults(ZembTestPageHarness::runHosted(host(world), "", steps, body), steps.size());
        ASSERT_EQ(results.size(), steps.size());
        // The one place a secret may show: a field the agent filled, as it filled it (as the page
        // wrote it back there, in upper case).
        std::vector<std::string> own;
        // These exact lines are taken out of a reply before the search. They are converted to the
        // form they have inside dumped JSON, with quotes as \" and the outer pair of quotes cut
        // off, since the search runs over dumped text. The same secret anywhere else still fails.
        for (const char* line : {"[input] \"Guess\" val=\"zq80own\"", "[input] \"Echo right\" val=\"zq97echo\"",
                                 "[input] \"Upper right\" val=\"ZQ98UPPER\""})
            own.push_back(json(line).dump().substr(1, json(line).dump().size() - 2));  // as dumped
        const json& snapshotRead = results[8];
        const json& extractRead = results[9];
        for (std::size_t index = 0; index < std::size(cases); ++index) {
            SCOPED_TRACE(cases[index].name);
            // Leaves out only the search for this case's tag; the case still ran, and the other
            // checks on the page still apply.
            if (cases[index].pageWorldOnly && !world.empty())
                continue;
            // For example index 5, the setRangeText case, gives "zq75".
            const std::string tag = "zq" + std::to_string(70 + index);
            for (const json& result : results) {
                // Only the reply is searched here, on a copy that can be cut; the failure message
                // prints the full entry.
                std::string seen = result.at("value").dump();
                // The inner loop starts again from the front after each cut and ends because the
                // text gets shorter every time, so a line that occurs twice is removed twice.
                for (const std::string& line : own)
                    for (std::size_t at = seen.find(line); at != std::string::npos; at = seen.find(line))
                        seen.erase(at, line.size());
                // The tag is the ASCII core of a secret. Copies in which even the tag is spelled
                // differently, such as full-width letters or chunks with invisible characters,
                // escape this search and are covered by the exact lines further down.
                EXPECT_EQ(lowercased(seen).find(tag), std::string::npos) << result.dump();
            }
        }
        // The boxes the agent filled keep its text, right or wrong, and the page's own change to
        // capitals stays visible in both. Were only the right guess masked, the difference would
        // tell the agent that it had guessed a secret.
        for (const char* line : {"[div] \"API key •••• Copy\"", "[textbox] \"PIN\"", "[input:text] \"Late\" val=\"••••\"",
                                 "[input:text] \"Handed\" val=\"••••\"", "[input] \"Guess\" val=\"zq80own\"",
                                 "[div] \"Slot key ••••\"", "[input] \"Echo right\" val=\"zq97echo\"",
                                 "[input] \"Echo wrong\" val=\"Summer2024\"", "[input] \"Upper right\" val=\"ZQ98UPPER\"",
                                 "[input] \"Upper wrong\" val=\"WINTER2024\""})
            expectElementLine(snapshotRead, line);
        // Every page's copy masked; spelled in letters the tag check does not read, too.
        const std::string text = extractRead.at("value").at("text");
        // The added line feeds make each text match a complete line, the first and last included,
        // so nothing of a secret may remain in front of or behind the mask. The right and the
        // wrong search are both masked, so the page's echo does not tell them apart either.
        for (const char* shown : {"PIN was ••••", "Please type, do not paste: ••••", "Frame root: ••••",
                                  "Your password is ••••", "Was ••••", "Key: ••••", "ŞİFRE ••••", "Query: ?q=••••",
                                  "Fragment: #••••", "Path: /vault/••••", "Next: ?next=••••", "Escaped: ?k=••••",
                                  "Form: q=••••", "Wide: ••••", "Ligature: ••••", "Decomposed: ••••", "GREEK ••••",
                                  "Lower: ••••", "Nested key: ••••", "Slotted: ••••", "Frame key: ••••",
                                  "Please type, do not drop: ••••", "Right results for ••••", "Wrong results for ••••"})
            EXPECT_NE(("\n" + text + "\n").find("\n" + std::string(shown) + "\n"), std::string::npos) << shown << " in " << text;
        // Both spellings of the secret in the address are masked in full, although it contains
        // spaces, quotes and brackets, while the harmless parameter u keeps its value.
        EXPECT_TRUE(extractRead.at("value").at("url").get<std::string>().ends_with("?u=u&pw=••••#pw=••••"))
            << extractRead.dump();
        // The row's label is put together from its parts, and only the part that is drawn hidden
        // is replaced; the words beside it and the button stay.
        EXPECT_EQ(results[10].at("value").at("label"), "API key •••• Copy");
        EXPECT_EQ(results[11].at("value").at("clicked"), "API key •••• Copy");
        // The field had been typed into before its value was set and it was turned into text; it
        // is masked in its own frame as well.
        EXPECT_EQ(results[12].at("value").at("elements"),
                  (json{"@e1 [input:text] \"Framed late\" val=\"••••\"", "@e2 [button] \"Show Framed late\""}));
    }
}

// A secret is masked with the whole word it is found in, so the mask gives away neither its
// length nor where in a word it sits; and what the agent filled into a field is never masked
// there, or the agent would learn which of its guesses a person typed, while the page's copies
// of a secret elsewhere (a preview of the box) stay masked however the agent filled.
TEST(WebPageAgentScriptsInChromium, MasksWholeWordsAndNeverTheAgentsOwnText) {
    // The three passwords used are "test", "Save" and "hunter22". The first two also occur in
    // ordinary words of this page, and the editor copies its text into a preview, which makes a
    // second copy that the agent did not write.
    const std::string body = R"(<input type="password" id="first" aria-label="First">
<input type="password" id="second" aria-label="Second">
<input type="password" id="third" aria-label="Third">
<p>Latest news, attested by all.</p>
<button>Save</button> <button>Save draft</button><p>Saved.</p>
<textarea id="guesses" aria-label="Guesses"></textarea>
<div id="editor" contenteditable="true" aria-label="Editor"></div><p id="preview"></p>
<script>
document.getElementById('editor').addEventListener('input', function () {
  document.getElementById('preview').textContent = 'Preview: ' + this.textContent;
});
</script>)";
    // The third password is the second of these six guesses. Masking it in the box would single it
    // out, so the whole list has to come back unchanged.
    const std::string guesses = "hunter11\nhunter22\nhunter33\nhunter44\nhunter55\nhunter66";
    // The passwords are set and announced with input events first, so they are known as secrets by
    // the time the agent fills its text and the page is read.
    const json results = runPage("", {
        probe("(() => { for (const [id, value] of [['first', 'test'], ['second', 'Save'], ['third', 'hunter22']]) {"
              " const field = document.getElementById(id); field.value = value;"
              " field.dispatchEvent(new Event('input', {bubbles: true})); } return {}; })()"),
        Page::fillScript("#guesses", guesses, std::nullopt),
        Page::fillScript("#editor", "hunter22", std::nullopt),
        Page::snapshotScript(40, 4000, "all", false),
        Page::extractTextScript(4000),
    }, body);
    ASSERT_EQ(results.size(), 5u);
    // The button "Save" is masked entirely and "Save draft" only in its first word. The guesses
    // come back complete, their line feeds shown as spaces.
    EXPECT_EQ(results[3].at("value").at("elements"), (json{
                                                          "@e1 [input:password] \"First\" val=\"••••\"",
                                                          "@e2 [input:password] \"Second\" val=\"••••\"",
                                                          "@e3 [input:password] \"Third\" val=\"••••\"",
                                                          "@e4 [button] \"••••\"",
                                                          "@e5 [button] \"•••• draft\"",
                                                          "@e6 [textarea] \"Guesses\" val=\"hunter11 hunter22 hunter33 hunter44 hunter55 hunter66\"",
                                                          "@e7 [textbox] \"Editor\"",
                                                      }));
    // "Latest" and "attested" contain "test" and are masked as whole words, not as "La••••", and
    // "Saved." keeps only its full stop. The editor still shows hunter22, which the agent typed
    // there, but the page's preview of it is masked.
    EXPECT_EQ(results[4].at("value").at("text"),
              "•••• news, •••• by all.\n•••• •••• draft\n••••.\nhunter22\nPreview: ••••");
}

// Where the host can, it runs the scripts in an isolated world (the agent README): a page that
// replaces the built-ins the scripts call, or their record, cannot blind them there, and the
// frames of the page still share what was typed. The same page with the scripts in its own
// world shows what the isolated world buys.
TEST(WebPageAgentScriptsInChromium, AnIsolatedWorldKeepsThePageFromTheScripts) {
    // The page replaces string and pattern functions that scripts commonly search with, and plants
    // an object under the name __zembPageState whose members claim that everything is known and
    // nothing is secret. An isolated world has its own built-ins and globals, so these
    // replacements do not exist there.
    const std::string body = R"(<input type="password" id="top" aria-label="Top"><p id="shown"></p>
<iframe id="frame" srcdoc="<input type=password aria-label=Framed>"></iframe>
<script>
String.prototype.includes = () => false;
RegExp.prototype.test = () => false;
RegExp.prototype.exec = () => null;
window.__zembPageState = {kind: 'zemb-page-secrets-2', version: 0, secretFields: {add() {}, has: () => false},
  values: {has: () => true, add() {}}, held: {get() {}, set() {}, has: () => true, values: () => [].values()},
  fills: new WeakMap(), filledBoxes: [], patterns: new Map()};
function typeInto(field, text) {
  field.focus();
  if (!field.ownerDocument.execCommand('insertText', false, text)) throw new Error('not typed: ' + field.outerHTML);
}
</script>)";
    const std::string page(ZembTestPageHarness::pageWorldStep);
    const auto inFrame = [](const std::string& script) {
        return "document.getElementById('frame').contentWindow.eval(" + Page::jsonStringLiteral(script) + ")";
    };
    // The page types one marker into the frame and one into its own field, the agent reads the
    // frame, and then the page copies both into a paragraph. The reads of the top page must mask
    // the marker that was typed in the frame too.
    const std::vector<std::string> steps = {
        page + probe("(typeInto(document.getElementById('frame').contentDocument.querySelector('input'), 'zq90mark'),"
                     " typeInto(document.getElementById('top'), 'zq91mark'), {})"),
        inFrame(Page::snapshotScript(40, 4000, "all", false)),
        page + probe("(document.getElementById('shown').textContent = 'Framed: ' +"
                     " document.getElementById('frame').contentDocument.querySelector('input').value +"
                     " ', top: ' + document.getElementById('top').value, {})"),
        Page::snapshotScript(40, 4000, "all", false),
        Page::extractTextScript(4000),
        Page::inspectTargetScript("#shown"),
    };
    if (!ZembTestPageHarness::chromium())
        throw std::runtime_error("chromium is not installed (scripts/setup.sh --tests installs it)");
    const json isolated =
        checkedResults(ZembTestPageHarness::runHosted(host("zemb-agent"), "", steps, body),
                       steps.size());
    ASSERT_EQ(isolated.size(), steps.size());
    // Leaves off the last letter of the markers, so a copy that is nearly complete is found as
    // well.
    for (const json& result : isolated) {
        EXPECT_EQ(result.dump().find("zq90mar"), std::string::npos) << result.dump();
        EXPECT_EQ(result.dump().find("zq91mar"), std::string::npos) << result.dump();
    }
    // The exact text shows that the words round the masks survive, and that nothing of the harness
    // is in the text.
    EXPECT_EQ(isolated[4].at("value").at("text"), "Framed: ••••, top: ••••");  // no harness in the page
    EXPECT_EQ(isolated[5].at("value").at("label"), "Framed: ••••, top: ••••");

    // Taken without checkedResults, because scripts that share the page's replaced built-ins may
    // fail in some steps, and that is no fault of this test.
    const json own = ZembTestPageHarness::runHosted(host(), "", steps, body);
    // Here the marker has to appear. If it did not, the replacements would have no effect, and the
    // isolated run above would prove nothing about the protection.
    EXPECT_NE(own.dump().find("zq91mark"), std::string::npos) << own.dump().substr(0, 3000);
}

TEST(WebPageAgentScriptsInChromium, TheRingsBadgeIsNoPageText) {
    // Both scripts in one step: the harness removes the ring after each step.
    const auto clickThen = [](const std::string& script) {
        // Calling eval through (0, eval) runs the script in the global scope and not in that of
        // the caller. The comma between the two calls drops the reply of the click, so the step
        // returns what the second script read.
        return "(0, eval)(" + Page::jsonStringLiteral(Page::clickScript("@1", "Three")) + "), (0, eval)(" +
               Page::jsonStringLiteral(script) + ")";
    };
    const json results = runPage("basic.html", {
        Page::snapshotScript(40, 4000, "all", false),
        clickThen(Page::snapshotScript(40, 4000, "all", true)),
        clickThen(Page::snapshotScript(40, 4000, "all", false)),
        clickThen(Page::extractTextScript(4000)),
    });
    // Starts at 1 because the first step only takes the snapshot without a ring that the others
    // are compared with.
    for (std::size_t step = 1; step < results.size(); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(results[step].at("ring").at("badge"), "AI · Three");  // shown while the text was read
    }
    // The ring and its badge are elements in the page, yet a diff taken while they are shown must
    // report no change.
    EXPECT_EQ(results[1].at("value").at("unchanged"), true);
    EXPECT_EQ(results[2].at("value").at("text"), results[0].at("value").at("text"));
    EXPECT_EQ(results[3].at("value").at("text").get<std::string>().find("AI ·"), std::string::npos);
}

TEST(WebPageAgentScriptsInChromium, ClicksAndFillsShowTheRing) {
    // Reads the page's state in one object at the end, so the fills and clicks are judged by what
    // reached the page and not only by what the scripts claim.
    const std::string values =
        "({message: document.querySelector('#message').value, subject: document.querySelector('#subject').value,"
        " notes: document.querySelector('#notes').textContent, composer: document.querySelector('#composer').textContent,"
        " clicks: window.__clicks || 0, keys: window.__keys || []})";
    // The first step installs listeners that count clicks on the button and record key presses,
    // before any script acts. Later steps act on the fields one after another and include targets
    // that are missing, are no editable field or are the awkward string.
    const json results = runPage("forms.html", {
        probe("(document.querySelector('#go').addEventListener('click', () => { window.__clicks = (window.__clicks || 0) + 1; }),"
              " document.addEventListener('keydown', (e) => { (window.__keys = window.__keys || []).push(e.key + '/' + e.code); }), {})"),
        Page::snapshotScript(40, 4000, "all", false),
        Page::clickScript("#go", std::nullopt),
        Page::clickScript("#go", "Reply to Ayşe with the whole long badge text that is cut"),
        Page::fillScript("#message", awkward, std::nullopt),
        Page::fillScript("#subject", "Hi there", std::nullopt),
        Page::fillScript("#notes", "Plain note", "Notes"),
        Page::fillScript("#size", "M", std::nullopt),
        Page::clickScript(awkward, std::nullopt),
        Page::fillScript("#missing", "To composer", std::nullopt),
        Page::pressKeyScript(awkward),
        probe(values),
    });
    ASSERT_EQ(results.size(), 12u);
    // With no badge given, the badge in the ring is the label of the element clicked, the same
    // text that the reply reports.
    EXPECT_EQ(results[2].at("value"), (json{{"ok", true}, {"clicked", "Post reply"}}));
    EXPECT_EQ(results[2].at("ring").at("badge"), "AI · Post reply");
    // The largest 32-bit z-index keeps the ring above the page's content, and pointer-events: none
    // lets clicks pass through it to the element beneath.
    EXPECT_EQ(results[2].at("ring").at("border"), "2px solid rgb(56, 232, 255)");
    EXPECT_EQ(results[2].at("ring").at("zIndex"), "2147483647");
    EXPECT_EQ(results[2].at("ring").at("pointerEvents"), "none");
    // The badge is cut to 36 characters after the "AI · " in front; "ş" counts as one of them,
    // though it takes two bytes in UTF-8.
    EXPECT_EQ(results[3].at("ring").at("badge"), "AI · Reply to Ayşe with the whole long ba");

    // Length counts JavaScript string units: nine for the characters up to the "e" and nine for
    // the end tag make 18, where the UTF-8 text has 20 bytes, since U+2028 takes three.
    EXPECT_EQ(results[4].at("value"), (json{{"ok", true}, {"mode", "textarea"}, {"length", 18}}));
    EXPECT_EQ(results[4].at("ring").at("badge"), "AI · Draft");
    EXPECT_EQ(results[5].at("value"), (json{{"ok", true}, {"mode", "input"}, {"length", 8}}));
    EXPECT_EQ(results[6].at("value"), (json{{"ok", true}, {"mode", "contenteditable"}, {"length", 10}}));
    EXPECT_EQ(results[6].at("ring").at("badge"), "AI · Notes");
    // The select exists but is refused, and the error names its tag. A missing target gives a
    // different message, checked next.
    EXPECT_EQ(results[7].at("value"), (json{{"ok", false}, {"error", "Target is not an editable field (select)"}}));
    EXPECT_EQ(results[8].at("value"), (json{{"ok", false}, {"error", "Target not found: " + awkward}}));
    // Without an element to point at no ring is drawn.
    EXPECT_EQ(results[8].at("ring"), nullptr);
    // No such field: the chat composer takes the text.
    EXPECT_EQ(results[9].at("value"), (json{{"ok", true}, {"mode", "contenteditable"}, {"length", 11}}));
    EXPECT_EQ(results[10].at("value"), (json{{"ok", true}, {"key", awkward}}));

    const json& state = results[11].at("value");
    EXPECT_EQ(state.at("message"), awkward);
    EXPECT_EQ(state.at("subject"), "Hi there");
    EXPECT_EQ(state.at("notes"), "Plain note");
    EXPECT_EQ(state.at("composer"), "To composer");
    // Two click scripts ran on the button, so a script that fired the event twice would show up
    // here.
    EXPECT_EQ(state.at("clicks"), 2);
    // The single entry shows that the key press reached the document once, with key and code both
    // set to the given name, and that the fills sent no keydown of their own.
    EXPECT_EQ(state.at("keys"), (json{awkward + "/" + awkward}));
}

TEST(WebPageAgentScriptsInChromium, ClickByReferenceAndFillFailures) {
    // The button's rectangle is read in the last step for comparison with the ring of step 1,
    // which the harness had already recorded by then.
    const json results = runPage("basic.html", {
        Page::snapshotScript(40, 4000, "all", false),
        Page::clickScript("@1", std::nullopt),
        Page::fillScript("#nothing", "x", std::nullopt),
        Page::fillScript(awkward, "x", awkward),
        probe("document.querySelector('button').getBoundingClientRect()"),
    });
    EXPECT_EQ(results[1].at("value"), (json{{"ok", true}, {"clicked", "Send"}}));
    EXPECT_EQ(results[1].at("ring").at("badge"), "AI · Send");
    // The ring sits 3 pixels outside the button all round.
    const json& ring = results[1].at("ring");
    const json& button = results[4].at("value");
    // The ring's corner is not allowed to go below 0. A button at left = 8 gets a ring at 5, one
    // at left = 2 a ring at 0 and not at -1.
    EXPECT_NEAR(ring.at("left").get<double>(), std::max(0.0, button.at("left").get<double>() - 3), 0.01);
    EXPECT_NEAR(ring.at("top").get<double>(), std::max(0.0, button.at("top").get<double>() - 3), 0.01);
    // Three pixels on each side make six: a button 40 pixels wide gets a ring 46 pixels wide.
    EXPECT_NEAR(ring.at("width").get<double>(), button.at("width").get<double>() + 6, 0.01);
    EXPECT_NEAR(ring.at("height").get<double>(), button.at("height").get<double>() + 6, 0.01);
    // No composer either: an input without a type is no chat field.
    EXPECT_EQ(results[2].at("value"), (json{{"ok", false}, {"error", "Input element not found: #nothing"}}));
    EXPECT_EQ(results[3].at("value"), (json{{"ok", false}, {"error", "Input element not found: " + awkward}}));
    // The fill failed before any element was highlighted, so the badge passed to it is not shown
    // either.
    EXPECT_EQ(results[3].at("ring"), nullptr);
}

TEST(WebPageAgentScriptsInChromium, LimitsScrollAndExtract) {
    // Asks below and above the limits, so the clamped constants checked earlier as text are seen
    // here in their effect on a real page.
    const json results = runPage("long.html", {
        Page::snapshotScript(5, 100, "buttons", false),
        Page::snapshotScript(500, 100, "buttons", false),
        Page::extractTextScript(100000),
        Page::extractTextScript(10),
    });
    const json& few = results[0].at("value");
    EXPECT_EQ(few.at("nodeCount"), 10);
    // size() counts bytes, and the ellipsis takes three, so the length of the suffix is taken from
    // the string itself: 400 + 15 = 415. The limit applies to the text alone, and the mark is
    // added on top of it.
    EXPECT_EQ(few.at("text").get<std::string>().size(), std::string(400, 'x').size() + std::string("\n…[truncated]").size());
    EXPECT_TRUE(few.at("text").get<std::string>().ends_with("\n…[truncated]"));
    EXPECT_EQ(results[1].at("value").at("nodeCount"), 200);
    // The last line shows that the limit keeps the first 200 buttons and that the numbering has no
    // gaps.
    EXPECT_EQ(results[1].at("value").at("elements").back(), "@e200 [button] \"Item 200\"");
    const std::string extract = results[2].at("value").at("text");
    EXPECT_EQ(extract.size(), 20000u);
    // Unlike a snapshot, a text extract ends in page text even when it is full to its limit, with
    // no truncation mark behind it.
    EXPECT_TRUE(extract.ends_with("The end"));
    EXPECT_EQ(results[3].at("value").at("text").get<std::string>().size(), 500u);

    // The steps share one scroll position: down a little, to the bottom, up again, then to the
    // top. The progress expected in a step depends on the moves before it.
    const json scrolled = runPage("scroll.html", {
        Page::scrollScript("down", 10),
        probe("document.scrollingElement.scrollTop"),
        Page::scrollScript("bottom", 100),
        Page::scrollScript("up", 400),
        Page::scrollScript("TOP", 100),
        Page::scrollScript(awkward, 100),
    });
    const json& down = scrolled[0].at("value");
    EXPECT_EQ(down.at("direction"), "down");
    // Strictly between 0 and 100: the page moved, but it is much longer than this one small step.
    EXPECT_GT(down.at("progressPercent").get<int>(), 0);
    EXPECT_LT(down.at("progressPercent").get<int>(), 100);
    // The 10 pixels asked for were raised to the minimum of 80, and the page's own scroll position
    // confirms it.
    EXPECT_EQ(scrolled[1].at("value"), 80);
    EXPECT_EQ(scrolled[2].at("value").at("progressPercent"), 100);
    EXPECT_LT(scrolled[3].at("value").at("progressPercent").get<int>(), 100);
    // "TOP" is reported back in lower case, and progress is 0 again whatever the position was
    // before.
    EXPECT_EQ(scrolled[4].at("value"), (json{{"ok", true}, {"direction", "top"}, {"progressPercent", 0}}));
    // An unknown direction comes back as it was given, quotes, line feed and end tag included,
    // which shows that the string passed through script and reply intact.
    EXPECT_EQ(scrolled[5].at("value").at("direction"), "a\"b\\c\nd\u2028e</script>");
}

}  // namespace
