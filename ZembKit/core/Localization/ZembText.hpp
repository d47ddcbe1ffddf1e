#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The text of every user-visible string: English and Turkish from the call site,
// every other language from the catalogs (by key, else by the English text),
// falling back to English.
std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZembLanguage language);

// A text built at run time from a template: each "{0}", "{1}", … takes the value of that
// number, in one pass. Call sites pass it as the English and the Turkish text, so that a
// catalog translates it through its "templates" entry of the same English template.
std::string zembTemplate(std::string_view pattern, std::initializer_list<std::string_view> values);
std::string zembTemplate(std::string_view pattern, const std::vector<std::string_view>& values);

// A value between a first-strong isolate (U+2068) and its pop (U+2069): it keeps its own
// direction inside right-to-left text and leaves its neighbours' order alone ("*.dev.local",
// "+2", "Cloudflare" in Arabic). Catalog languages isolate every value of a template; a view
// isolates a machine value it draws alone (a rule pattern, a path). Never for what is
// copied, exported or printed.
std::string zembIsolate(std::string_view value);
// A template filled in one pass like zembTemplate(), each value isolated: what a catalog
// language shows.
std::string zembIsolatedTemplate(std::string_view pattern, const std::vector<std::string_view>& values);
// The value without the isolates zembIsolate() put around it.
std::string_view zembUnisolated(std::string_view text);

// A translated text as it is copied, exported, written to a file or printed (a comment of a
// copied command): without the marks and isolates that lay it out on screen (U+200E, U+200F,
// U+061C, U+202A–U+202E, U+2066–U+2069), its Arabic-Indic and Persian digits as ASCII ones.
// Every other character stays, joiners (U+200C, U+200D) too.
std::string zembPlainText(std::string_view text);
// The same for a translated template, with each value put in as it is: the template's own
// words lose their marks and get ASCII digits, a value keeps its own (a connection named
// "واي فاي ٣" stays so, as the command beside the text quotes it). `translate` is given
// stand-ins for the values (characters of the private use area) and answers the translated
// text filled with them.
std::string zembPlainTemplate(const std::function<std::string(const std::vector<std::string_view>& standIns)>& translate,
                              const std::vector<std::string_view>& values);

// A shown text composed of whole texts, each translated on its own ("ZembDNS", the shield's
// state, an address; an application's name and a view's title), `separator` between them.
// In a right-to-left language with words of its own in it, it is a right-to-left paragraph
// wherever it is laid out (a label, a tooltip, the desktop's tray): each piece isolated, so
// that no piece takes its neighbours' order, and the whole led by a RIGHT-TO-LEFT MARK,
// whatever its first piece (a name, a figure). Other languages get the plain join. Never
// for what is copied, exported, written to a file or printed: those join plainly.
std::string zembJoined(std::initializer_list<std::string_view> pieces, std::string_view separator,
                       ZembLanguage language);
std::string zembJoined(const std::vector<std::string>& pieces, std::string_view separator, ZembLanguage language);

// A text about a count, in the form the language's plural rules choose for it: English
// "{0} entry" or "{0} entries", Turkish's one form, and in other languages the catalog's
// form for the count's category (its "templates" entry under zembPluralKey(enOne, enOther)).
// "{0}", "{1}", … take `values` (isolated in catalog languages); without values "{0}" is the
// count in the language's digits (ZembNumberText::count).
std::string zembPlural(double count, std::string_view enOne, std::string_view enOther, std::string_view tr,
                       std::initializer_list<std::string_view> values, ZembLanguage language);
std::string zembPlural(double count, std::string_view enOne, std::string_view enOther, std::string_view tr,
                       ZembLanguage language);
// "one {<enOne>} other {<enOther>}": the catalogs' key of a count's text.
std::string zembPluralKey(std::string_view enOne, std::string_view enOther);
