/*
 * Assembles page scripts from an embedded JavaScript text cut into named sections, and reads what
 * they send back. buildScript() puts the call's arguments in front as constants, then adds the
 * shared helpers, the wanted section and a closing call whose result becomes JSON text; texts from
 * the caller go through jsonStringLiteral(), numbers are clamped first. On the way back
 * formatCompactSnapshot() turns a reply into lines, and isRiskyAction() judges an action by its
 * words alone. The only state is the section table, built on first use.
 */
#include "ZembKit/core/AI/Agent/ZembWebPageAgentBridge.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// An include directive needs a line to itself, so the included file supplies just the string
// literal and the semicolon follows after it.
constexpr std::string_view embeddedScripts =
#include "ZembKit/core/AI/Agent/ZembWebPageAgentScripts.inc"
    ;

// The embedded file's sections by name, each "// @section NAME" line up to the next.
const std::map<std::string, std::string, std::less<>>& sections() {
    // Built by the first call; concurrent first calls wait for it. The map never changes
    // afterwards, so references into it stay valid.
    static const std::map<std::string, std::string, std::less<>> parsed = [] {
        constexpr std::string_view marker = "// @section ";
        std::map<std::string, std::string, std::less<>> result;
        std::size_t start = embeddedScripts.find(marker);
        while (start != std::string_view::npos) {
            const std::size_t nameEnd = embeddedScripts.find('\n', start);
            // For "// @section root" at position 0 the marker takes 12 characters and the line
            // break is at 16, which leaves the 4 characters from 12 on. A trailing blank would
            // become part of the name.
            const std::string name(embeddedScripts.substr(start + marker.size(), nameEnd - start - marker.size()));
            const std::size_t next = embeddedScripts.find(marker, nameEnd);
            // The body starts after the name's line and keeps its own last line break; the last
            // section finds no further marker and takes the rest. A repeated name would replace
            // the earlier body.
            result[name] = std::string(embeddedScripts.substr(nameEnd + 1, next == std::string_view::npos
                                                                                 ? std::string_view::npos
                                                                                 : next - nameEnd - 1));
            start = next;
        }
        return result;
    }();
    return parsed;
}

using Constant = std::pair<const char*, std::string>;

// Values are pasted in as they come, so each must already be JavaScript source: a number, true or
// false, or a literal() text. The enclosing function keeps the names out of the page's global
// scope and gives the return statement a place to stand. Constants go first because a const cannot
// be read before its line has run.
std::string buildScript(std::initializer_list<Constant> constants, std::string_view section,
                        std::string_view function) {
    std::string script = "(function() {\n";
    for (const auto& [name, value] : constants)
        script.append("  const ").append(name).append(" = ").append(value).append(";\n");
    script.append(sections().at("helpers"));
    script.append(sections().find(section)->second);
    script.append("  return JSON.stringify(").append(function).append("());\n})();\n");
    return script;
}

std::string literal(std::string_view text) {
    return ZembWebPageAgentBridge::jsonStringLiteral(text);
}

std::string number(int value) {
    return std::to_string(value);
}

// A whole count: negative ones read as 0, ones beyond the 64-bit range as its largest value.
std::optional<long long> integerOf(const nlohmann::json& object, const char* key) {
    constexpr long long largest = std::numeric_limits<long long>::max();
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    // Tested before is_number_integer(), which is true for unsigned values as well: one above the
    // signed range would wrap to a negative there and end up as 0.
    if (found->is_number_unsigned()) {
        const std::uint64_t value = found->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(largest) ? largest : static_cast<long long>(value);
    }
    if (found->is_number_integer())
        return std::max(found->get<long long>(), 0LL);
    const double value = found->get<double>();
    // 2.0 counts as 2, while 2.5 is no count at all.
    if (!std::isfinite(value) || value != std::trunc(value))
        return std::nullopt;
    // 2^63 is the first double past the range; every whole double below it converts exactly.
    if (value >= 9223372036854775808.0)
        return largest;
    // Checking the sign before the cast also keeps doubles far below the 64-bit range away from a
    // conversion without a defined result.
    return value <= 0 ? 0 : static_cast<long long>(value);
}

// A value of another type reads like a missing key, so callers need one fallback for both.
std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A list of texts, or nothing when the value is missing or holds anything else.
std::optional<std::vector<std::string>> textsOf(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : *found) {
        if (!item.is_string())
            return std::nullopt;
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index)
        text.append(index == 0 ? "" : "\n").append(lines[index]);
    return text;
}

// Compared with lowercased text, so entries must be lower case. The size must match the number of
// entries: a spare slot would be an empty word, and its "=" test would hit every attribute
// selector with a value.
constexpr std::array<std::string_view, 27> riskyButtonPatterns = {
    "send",     "gönder",    "gonder",   "reply",   "yanıtla",  "pay",     "öde",
    "ode",      "checkout",  "buy",      "satın al", "satin al", "purchase", "order",
    "sipariş",  "delete",    "sil",      "remove",  "kaldır",   "kaldir",  "block",
    "engelle",  "report",    "şikayet",  "transfer", "confirm payment", "onayla ve öde"};

// Matched anywhere in the lowercased text, without regard to word limits. The closing quote
// belongs to the marker: data-icon="sender" does not hit data-icon="send".
constexpr std::array<std::string_view, 6> sendMarkers = {
    "data-testid=\"send\"", "data-icon=\"send\"", "aria-label=\"send\"", "aria-label=\"gönder\"", "send-button",
    "message-send"};

}  // namespace

namespace ZembWebPageAgentBridge {

// Dumps the text as the only element of an array and cuts off the brackets: say becomes ["say"], 7
// characters, of which the middle 5 are the quoted literal. The compact form matters, since an
// indented dump would leave blanks and line breaks inside the cut.
std::string jsonStringLiteral(std::string_view text) {
    std::string written;
    try {
        written = nlohmann::json::array({std::string(text)}).dump(-1, ' ', false);
    } catch (const nlohmann::json::exception&) {
        // The default error handling of dump() throws on invalid UTF-8; the empty literal keeps
        // the surrounding script well formed.
        return "\"\"";
    }
    if (written.size() <= 1)
        return "\"\"";
    return written.substr(1, written.size() - 2);
}

std::string documentStartScript() {
    return buildScript({}, "watch", "startWatching");
}

// Does not use buildScript(), whose program calls itself at once: this one has to stay an uncalled
// function so that the host can bind `this`. The root is passed on as an argument because a plain
// inner call would not inherit `this`.
std::string shadowRootFunction() {
    std::string function = "function() {\n";
    function.append(sections().at("helpers"));
    function.append(sections().at("root"));
    function.append("  return JSON.stringify(adoptShadowRoot(this));\n}\n");
    return function;
}

// Limits are applied before the numbers are written: 5 nodes and 100000 characters become 10 and
// 16000. The mode is passed on unchecked, as a literal.
std::string snapshotScript(int maxNodes, int maxTextChars, std::string_view mode, bool diff) {
    return buildScript({{"MAX_NODES", number(std::clamp(maxNodes, 10, 200))},
                        {"MAX_TEXT", number(std::clamp(maxTextChars, 400, 16000))},
                        {"MODE", literal(mode)},
                        {"DIFF", diff ? "true" : "false"}},
                       "snapshot", "snapshotPage");
}

std::string extractTextScript(int maxChars) {
    return buildScript({{"MAX", number(std::clamp(maxChars, 500, 20000))}}, "extract", "extractText");
}

std::string inspectTargetScript(std::string_view target) {
    return buildScript({{"TARGET", literal(target)}}, "inspect", "inspectTarget");
}

std::string clickScript(std::string_view target, const std::optional<std::string>& label) {
    // A missing label is sent as an empty text, so that BADGE is defined in either case.
    return buildScript({{"TARGET", literal(target)}, {"BADGE", literal(label.value_or(""))}}, "click", "clickTarget");
}

std::string fillScript(std::string_view target, std::string_view value, const std::optional<std::string>& label) {
    // "Draft" stands in only for a missing label; one given as empty stays empty.
    return buildScript({{"TARGET", literal(target)}, {"VALUE", literal(value)}, {"BADGE", literal(label.value_or("Draft"))}},
                       "fill", "fillTarget");
}

std::string pressKeyScript(std::string_view key) {
    return buildScript({{"KEY", literal(key)}}, "press", "pressKey");
}

std::string scrollScript(std::string_view direction, int amount) {
    // The direction matches in any letter case. A negative amount is raised to 80, so its sign
    // cannot reverse the direction.
    return buildScript({{"DIR", literal(ZembUnicode::lowercased(direction))}, {"PX", number(std::clamp(amount, 80, 3000))}},
                       "scroll", "scrollPage");
}

// Chooses among three layouts: an unchanged diff, a diff with additions, or the full page. Members
// that are missing or of the wrong type fall back to a default and do not fail the reply.
std::string formatCompactSnapshot(std::string_view json) {
    // Page text: nesting is bounded, a snapshot reply nests two levels.
    const std::optional<nlohmann::json> parsed = ZembJSON::parse(json, 64);
    if (!parsed || !parsed->is_object())
        return std::string(json);
    const nlohmann::json& reply = *parsed;
    const std::optional<std::string> title = textOf(reply, "title");
    const std::string page = (title && !title->empty() ? *title : "(untitled)") + " | " + textOf(reply, "url").value_or("");
    const auto isDiff = reply.find("isDiff");
    const auto unchanged = reply.find("unchanged");
    // The type is checked first because get<bool>() throws on anything but a boolean; a reply
    // without a true isDiff is laid out as a full page.
    const bool diff = isDiff != reply.end() && isDiff->is_boolean() && isDiff->get<bool>();
    if (diff && unchanged != reply.end() && unchanged->is_boolean() && unchanged->get<bool>())
        return "PAGE (DIFF · UNCHANGED): " + page + "\nNo changes since previous snapshot.";

    std::vector<std::string> lines;
    if (diff) {
        const std::vector<std::string> added = textsOf(reply, "addedElements").value_or(std::vector<std::string>{});
        // Without a usable nodeCount the number of added elements stands in. With 3 added,
        // nodeCount 40 and removedCount 2 the heading ends in "[total refs: 40, +3/-2]".
        const long long nodeCount = integerOf(reply, "nodeCount").value_or(static_cast<long long>(added.size()));
        const long long removed = integerOf(reply, "removedCount").value_or(0);
        lines.push_back("PAGE (DIFF): " + page + " [total refs: " + std::to_string(nodeCount) + ", +" +
                        std::to_string(added.size()) + "/-" + std::to_string(removed) + "]");
        if (!added.empty()) {
            lines.push_back("NEW REFS (" + std::to_string(added.size()) + "):");
            lines.insert(lines.end(), added.begin(), added.end());
        }
        if (const auto text = textOf(reply, "addedText"); text && !text->empty()) {
            lines.push_back("NEW CONTENT:");
            lines.push_back(*text);
        }
    } else {
        lines.push_back("PAGE: " + page);
        const std::vector<std::string> elements = textsOf(reply, "elements").value_or(std::vector<std::string>{});
        if (!elements.empty()) {
            lines.push_back("REFS (" + std::to_string(elements.size()) + "):");
            lines.insert(lines.end(), elements.begin(), elements.end());
        }
        if (const auto text = textOf(reply, "text"); text && !text->empty()) {
            lines.push_back("CONTENT:");
            lines.push_back(*text);
        }
    }
    return joinedLines(lines);
}

bool isRiskyAction(std::string_view target, const std::optional<std::string>& label,
                   const std::optional<std::string>& resolvedElementText) {
    std::string joined(target);
    joined.append(" ").append(label.value_or("")).append(" ").append(resolvedElementText.value_or(""));
    // Trimming has to follow the joining: a missing label or element text leaves blanks at the
    // end, which would defeat the ends_with test below. "@e3" with label "Send" becomes "@e3
    // send".
    const std::string text = ZembUnicode::trimmingWhitespaceAndNewlines(ZembUnicode::lowercased(joined));
    if (text.empty())
        return false;
    const auto contains = [&text](std::string_view part) { return text.find(part) != std::string::npos; };
    if (std::any_of(sendMarkers.begin(), sendMarkers.end(), contains))
        return true;
    // A word counts when it is the whole text or is set off by blanks or the text's ends: "pay
    // now" hits "pay", "display" does not. The last two tests reach into selectors; after "=" only
    // the word's start is fixed, so [name=order-now] hits "order".
    return std::any_of(riskyButtonPatterns.begin(), riskyButtonPatterns.end(), [&](std::string_view word) {
        const std::string w(word);
        return text == w || contains(" " + w + " ") || text.starts_with(w + " ") || text.ends_with(" " + w) ||
               contains("=" + w) || contains("\"" + w + "\"");
    });
}

}  // namespace ZembWebPageAgentBridge
