/*
 * Checks the support helpers for identifiers, timestamps, number text, UTF-8, JSON and Unicode
 * text, largely by running small tables of inputs through them. The helpers answer bad input in
 * three ways that callers rely on: the timestamp and JSON parsers return an empty optional, the
 * text decoder substitutes U+FFFD, and the typed JSON readers throw a nlohmann::json::exception.
 * The tests share no fixture and can run in any order. The one piece of process-wide state touched
 * here is the C locale, which its test puts back at the end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <functional>
#include <regex>
#include <set>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

using namespace std::chrono;

TEST(ZembUUID, IsUpperCaseVersion4AndUnique) {
    // The fixed 4 is the version digit. The first digit of the fourth group carries the variant in
    // its top two bits, binary 10, which leaves just 8, 9, A or B.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string uuid = zembMakeUUID();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // The set drops duplicates, so a single repeated identifier would leave fewer than 1000
    // entries.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(ZembISO8601, FormatsAndParsesUtc) {
    // The milliseconds are there to be dropped by format and kept by formatWithFractionalSeconds.
    auto time = sys_days{2026y / December / 14} + 5h + 52min + 54s + 123ms;
    EXPECT_EQ(ZembISO8601::format(time), "2026-12-14T05:52:54Z");
    EXPECT_EQ(ZembISO8601::formatWithFractionalSeconds(time), "2026-12-14T05:52:54.123Z");

    struct Case {
        const char* text;
        std::optional<system_clock::time_point> expected;
    };
    auto whole = time_point_cast<system_clock::duration>(sys_days{2026y / December / 14} + 5h + 52min + 54s);
    // An offset is subtracted to reach UTC: 08:52:54+03:00 and 02:52:54-0300 both mean 05:52:54Z,
    // with or without the colon. A space for the T, a day the month lacks, a missing zone and
    // trailing text each give an empty result. Signed 64-bit nanoseconds reach about 292 years
    // either side of 1970, so the years 1 and 9999 have to be refused rather than wrapped.
    const Case cases[] = {
        {"2026-12-14T05:52:54Z", whole},
        {"2026-12-14T05:52:54.123Z", time},
        {"2026-12-14T08:52:54+03:00", whole},
        {"2026-12-14T02:52:54-0300", whole},
        {"2026-12-14 05:52:54Z", std::nullopt},
        {"2026-02-30T05:52:54Z", std::nullopt},
        {"2026-12-14T05:52:54", std::nullopt},
        {"2026-12-14T05:52:54Zjunk", std::nullopt},
        {"0001-01-01T00:00:00Z", std::nullopt},  // beyond the clock's 64-bit nanoseconds
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZembISO8601::parse(c.text), c.expected) << c.text;
}

// Both locales write a decimal comma, so a formatter built on printf would give "1,5" here. The
// expected texts have a point and no digit grouping whatever the process locale is.
TEST(ZembNumberFormat, IgnoresADecimalCommaLocale) {
    for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8"}) {
        // setlocale returns null and changes nothing when the locale is absent. That counts as a
        // failure, since the checks would otherwise pass under the old locale without testing
        // anything.
        if (std::setlocale(LC_ALL, name) == nullptr) {
            ADD_FAILURE() << name << " is not installed (scripts/setup.sh --tests generates it)";
            continue;
        }
        EXPECT_EQ(ZembNumberFormat::fixed(1.5, 1), "1.5") << name;
        EXPECT_EQ(ZembNumberFormat::fixed(1234567.891, 2), "1234567.89") << name;
        EXPECT_EQ(ZembNumberFormat::shortest(0.1), "0.1") << name;
        EXPECT_EQ(ZembNumberFormat::integer(-42), "-42") << name;
    }
    // The locale belongs to the whole process, so it is reset for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

TEST(ZembUTF8, ReplacesEachInvalidSequence) {
    struct Case {
        std::string input, expected;
    };
    // These three bytes are U+FFFD, the replacement character, in UTF-8.
    const std::string bad = "\xEF\xBF\xBD";
    // The number of replacements follows how far a sequence was still well formed. E2 82 is a good
    // start of a three-byte character, so it gives one mark and Z survives. C0 can never start a
    // character and AF is a stray continuation byte, which gives two. ED allows at most 9F next
    // and F4 at most 8F, so in the surrogate and past-the-end cases each byte is replaced by
    // itself. The literal "a\xFF" is split from "b" because a hex escape would otherwise swallow
    // the b as another digit.
    const Case cases[] = {
        {"plain", "plain"},
        {"T\xC3\xBCrk", "T\xC3\xBCrk"},
        {"a\xFF"
         "b",
         "a" + bad + "b"},
        {"\xC3", bad},             // truncated
        {"\xE2\x82Z", bad + "Z"},  // one replacement per maximal subpart
        {"\xF0\x9F\x98", bad},
        {"\xC0\xAF", bad + bad},                      // overlong
        {"\xED\xA0\x80", bad + bad + bad},            // surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // past U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZembUTF8::lossyDecode(c.input), c.expected);
        // Valid input is exactly what decoding leaves unchanged, so one table serves both
        // functions.
        EXPECT_EQ(ZembUTF8::isValid(c.input), c.input == c.expected);
    }
}

TEST(ZembJSON, SortsKeysAndNeverThrowsOnBadText) {
    // The keys are given out of order at both levels; nlohmann::json keeps objects sorted by key,
    // so the output does not depend on insertion order.
    nlohmann::json value = {{"z", 1}, {"a", {{"y", true}, {"b", "x"}}}};
    EXPECT_EQ(ZembJSON::compact(value), R"({"a":{"b":"x","y":true},"z":1})");
    EXPECT_EQ(ZembJSON::pretty(nlohmann::json{{"b", 1}, {"a", 2}}), "{\n  \"a\": 2,\n  \"b\": 1\n}");
    // By default the library's dump throws on invalid UTF-8. Here the stray byte becomes U+FFFD
    // and the text is still written.
    EXPECT_EQ(ZembJSON::compact(nlohmann::json("a\xFF")), "\"a\xEF\xBF\xBD\"");
    EXPECT_EQ(ZembJSON::parse("{\"a\":"), std::nullopt);
    EXPECT_EQ(ZembJSON::parse("[1]"), nlohmann::json::array({1}));
}

// Passes an explicit bound of 4 to see how depth is counted: arrays and objects add to the same
// count, closing brackets take away from it, and brackets inside strings are ignored.
TEST(ZembJSON, BoundedParseRefusesDeepNesting) {
    struct Case {
        std::string name;
        std::string text;
        bool parsed;
    };
    // The two escape cases differ in where the string ends. In \" the quote is part of the string,
    // so the brackets after it are text and the depth stays 2. In \\" the backslash is the escaped
    // character and the quote closes the string, so the four brackets that follow are real and,
    // with the outer array, reach depth 5. The last case stays within the bound and is refused
    // because it is incomplete.
    const std::vector<Case> cases = {
        {"at the bound", std::string(4, '[') + std::string(4, ']'), true},
        {"one deeper", std::string(5, '[') + std::string(5, ']'), false},
        {"objects count alike", R"({"a":{"b":{"c":{"d":{}}}}})", false},
        {"unclosed run of brackets", std::string(100000, '['), false},
        {"brackets inside a string", R"([["[[[[[{{{{"]])", true},
        {"escaped quote keeps the string open", R"([["\"[[[[["]])", true},
        {"escaped backslash ends before the quote", R"([["\\"],[[[[1]]]]])", false},
        {"siblings do not add up", "[[1],[2],[3],[4],[5],[6]]", true},
        {"still only JSON", "[[1]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZembJSON::parse(c.text, 4).has_value(), c.parsed) << c.name;
}

// Every file the programs read goes through parse(text): nesting past the limit is refused
// from the text alone.
TEST(ZembJSON, ParseRefusesNestingPastTheLimitOfEveryFile) {
    // Taken from the class, so the cases move along with the constant.
    const std::size_t limit = ZembJSON::maximumDepth;
    struct Case {
        std::string name;
        std::string text;
        bool parsed;
    };
    const std::vector<Case> cases = {
        {"arrays at the limit", std::string(limit, '[') + std::string(limit, ']'), true},
        {"arrays one deeper", std::string(limit + 1, '[') + std::string(limit + 1, ']'), false},
        {"objects one deeper", [&] {
             std::string text;
             // Runs limit + 1 times, one object past the limit. The text is otherwise well-formed
             // JSON, so nothing but its depth can get it refused.
             for (std::size_t i = 0; i <= limit; ++i)
                 text += "{\"a\":";
             return text + "1" + std::string(limit + 1, '}');
         }(), false},
        {"60 MB of [", std::string(60'000'000, '['), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZembJSON::parse(c.text).has_value(), c.parsed) << c.name;
}

// A value costs tens of bytes however short its text: a long flat array of tiny values is
// refused before it is built, while a file of that size with real values reads, and so
// does any small file.
TEST(ZembJSON, ParseRefusesFlatTextsThatWouldCostTooMuchMemory) {
    // Builds an array of equal items that is at most the given number of bytes long. The + 2 in
    // the loop leaves room for the next comma and the closing bracket: for "0" and 1,000,000 bytes
    // it stops at 499,999 zeros in 999,999 bytes.
    const auto flatArray = [](const std::string& item, std::size_t bytes) {
        std::string text = "[" + item;
        text.reserve(bytes + item.size() + 2);
        while (text.size() + item.size() + 2 <= bytes)
            text += "," + item;
        return text + "]";
    };
    constexpr std::size_t mb = 1'000'000;
    struct Case {
        std::string name;
        std::string text;
        bool parsed;
    };
    // Size alone does not decide. 12 MB of zeros holds about six million values, while the same
    // bytes of 21-byte host names hold about 545,000 and are read. The 1 MB array is as dense as
    // the refused one but small enough to pass.
    const std::vector<Case> cases = {
        {"12 MB of zeros", flatArray("0", 12 * mb), false},
        {"12 MB of empty objects", flatArray("{}", 12 * mb), false},
        {"12 MB of empty strings", flatArray("\"\"", 12 * mb), false},
        {"12 MB of empty arrays", flatArray("[]", 12 * mb), false},
        {"12 MB of host names", flatArray("\"name-000001.example\"", 12 * mb), true},
        {"1 MB of zeros", flatArray("0", mb), true},
    };
    for (const Case& c : cases) {
        // Checking the estimate beside parse shows that the refusal comes from the cost and not
        // from malformed text.
        EXPECT_EQ(ZembJSON::costsMoreThanAllowed(c.text), !c.parsed) << c.name;
        EXPECT_EQ(ZembJSON::parse(c.text).has_value(), c.parsed) << c.name;
    }
}

TEST(ZembJSONReader, ReadsStrictlyAndTolerantly) {
    // The limits need care because of how the library stores them. 2^63 does not fit a signed
    // integer and is kept as unsigned. -2^63-1 fits neither integer type and becomes a double,
    // which rounds to exactly -2^63, so it looks like the smallest allowed value and still has to
    // be refused.
    const nlohmann::json record = nlohmann::json::parse(R"({
        "int": 7, "whole": 3.0, "fraction": 1.5, "big": 3000000000, "negative": -1, "double": 2,
        "text": "x", "flag": true, "null": null, "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
        "date": "2026-12-14T05:52:54Z", "fractionalDate": "2026-12-14T05:52:54.123Z",
        "offsetDate": "2026-12-14T08:52:54+03:00", "zeroOffsetDate": "2026-12-14T05:52:54+00:00",
        "lowerT": "2026-12-14t05:52:54Z", "lowerZ": "2026-12-14T05:52:54z", "noZone": "2026-12-14T05:52:54",
        "texts": ["a", "b"], "empty": [], "mixed": ["a", 1], "ports": [53, 70000],
        "smallest": -9223372036854775808, "belowSmallest": -9223372036854775809,
        "aboveLargest": 9223372036854775808})");
    using namespace ZembJSONReader;
    EXPECT_EQ(required<std::int32_t>(record, "int"), 7);
    // 3.0 is stored as a floating-point number and accepted because it has no fraction; 1.5 is
    // refused below.
    EXPECT_EQ(required<std::int32_t>(record, "whole"), 3);
    EXPECT_EQ(required<double>(record, "double"), 2.0);
    EXPECT_EQ(required<std::int64_t>(record, "big"), 3000000000);
    EXPECT_EQ(required<std::int64_t>(record, "smallest"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(required<std::string>(record, "text"), "x");
    EXPECT_TRUE(required<bool>(record, "flag"));
    EXPECT_EQ(uuid(record.at("id")), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(ZembISO8601::format(required<TimePoint>(record, "date")), "2026-12-14T05:52:54Z");
    // The tolerant read treats null and a missing key alike: empty without a default, otherwise
    // the default.
    EXPECT_EQ(optional<std::string>(record, "null"), std::nullopt);
    EXPECT_EQ(optional<std::string>(record, "absent"), std::nullopt);
    EXPECT_EQ(optional<std::int32_t>(record, "absent", 5), 5);
    EXPECT_EQ(optional<std::int32_t>(record, "null", 5), 5);
    EXPECT_EQ(required<std::vector<std::string>>(record, "texts"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(required<std::vector<std::string>>(record, "empty").empty());
    // 70000 fits 32 bits; the same list is refused below for 16 bits, whose largest value is
    // 65535.
    EXPECT_EQ(required<std::vector<std::uint32_t>>(record, "ports"), (std::vector<std::uint32_t>{53, 70000}));

    struct Failure {
        const char* what;
        std::function<void()> read;
    };
    // The date cases accept one form, whole seconds with an upper-case T and Z. Even +00:00 is
    // refused although it names the same instant, which is stricter than ZembISO8601::parse. The
    // tolerant read forgives absence, not a wrong type.
    const std::vector<Failure> failures = {
        {"missing required key", [&] { required<std::string>(record, "absent"); }},
        {"null for a required key", [&] { required<std::string>(record, "null"); }},
        {"fraction for an integer", [&] { required<std::int64_t>(record, "fraction"); }},
        {"3e9 into 32 bits", [&] { required<std::int32_t>(record, "big"); }},
        {"-2^63-1 into 64 bits", [&] { required<std::int64_t>(record, "belowSmallest"); }},
        {"2^63 into 64 bits", [&] { required<std::int64_t>(record, "aboveLargest"); }},
        {"negative into unsigned", [&] { required<std::uint16_t>(record, "negative"); }},
        {"number for text", [&] { required<std::string>(record, "int"); }},
        {"text for a flag", [&] { required<bool>(record, "text"); }},
        {"integer for a flag", [&] { required<bool>(record, "int"); }},
        {"wrong type, tolerant read", [&] { optional<std::string>(record, "flag"); }},
        {"malformed UUID", [&] { uuid(record.at("text")); }},
        {"fractional seconds", [&] { required<TimePoint>(record, "fractionalDate"); }},
        {"zone offset", [&] { required<TimePoint>(record, "offsetDate"); }},
        {"zero zone offset", [&] { required<TimePoint>(record, "zeroOffsetDate"); }},
        {"lower-case t", [&] { required<TimePoint>(record, "lowerT"); }},
        {"lower-case z", [&] { required<TimePoint>(record, "lowerZ"); }},
        {"no zone", [&] { required<TimePoint>(record, "noZone"); }},
        {"not an object", [&] { required<std::string>(nlohmann::json::array(), "text"); }},
        {"text for a list", [&] { required<std::vector<std::string>>(record, "text"); }},
        {"a number in a list of text", [&] { required<std::vector<std::string>>(record, "mixed"); }},
        {"70000 in a list of ports", [&] { required<std::vector<std::uint16_t>>(record, "ports"); }},
    };
    // The library's base exception is expected throughout, so a caller needs one handler for
    // missing keys, wrong types and range errors.
    for (const Failure& failure : failures)
        EXPECT_THROW(failure.read(), nlohmann::json::exception) << failure.what;
}

TEST(ZembJSONReader, ReadsListsElementByElement) {
    const nlohmann::json record = nlohmann::json::parse(R"({
        "pids": [1, 2.0, -3], "names": [], "big": [1, 3000000000], "mixed": ["a", 1],
        "fraction": [1.5], "notList": 4, "null": null})");
    using namespace ZembJSONReader;
    EXPECT_EQ(required<std::vector<std::int32_t>>(record, "pids"), (std::vector<std::int32_t>{1, 2, -3}));
    EXPECT_TRUE(required<std::vector<std::string>>(record, "names").empty());
    EXPECT_EQ(optional<std::vector<std::string>>(record, "null"), std::nullopt);
    EXPECT_EQ(required<std::vector<std::int64_t>>(record, "big").back(), 3000000000);
    // One bad element fails the whole list: "big" holds 1, which fits, and 3000000000, which is
    // above the 32-bit maximum of 2147483647.
    for (const char* key : {"big", "mixed", "fraction", "notList", "null", "absent"})
        EXPECT_THROW(required<std::vector<std::int32_t>>(record, key), nlohmann::json::exception) << key;
    EXPECT_THROW(required<std::vector<std::string>>(record, "mixed"), nlohmann::json::exception);
    // A 32-bit float takes what fits and refuses what would become infinity.
    EXPECT_EQ(value<float>(nlohmann::json(0.25)), 0.25f);
    // The largest 32-bit float is about 3.4e38.
    EXPECT_THROW(value<float>(nlohmann::json(1e39)), nlohmann::json::exception);
}

TEST(ZembJSON, WritesInFieldOrderAndRefusesNumbersWithoutAJSONForm) {
    // Unlike nlohmann::json, ordered_json keeps insertion order, so z stays ahead of a.
    nlohmann::ordered_json record;
    record["z"] = 1;
    record["a"] = "T\xC3\xBC\xFF";
    EXPECT_EQ(ZembJSON::compact(record), "{\"z\":1,\"a\":\"T\xC3\xBC\xEF\xBF\xBD\"}");
    EXPECT_EQ(ZembJSON::finiteNumber(-0.5), -0.5);
    // Widening 0.1f to double would print as 0.10000000149011612; the helper must yield the double
    // whose shortest text is that of the float.
    EXPECT_EQ(nlohmann::json(ZembJSON::finiteFloat(0.1f)).dump(), "0.1");
    // JSON has no NaN or infinity and the library would write null for them, so the helper throws
    // before the value is lost.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(ZembJSON::finiteNumber(bad), nlohmann::json::exception);
}

TEST(ZembUnicode, TrimsUnicodeSpaceAndSplitsUserPerceivedCharacters) {
    struct Case {
        const char* input;
        const char* trimmed;
    };
    // No-break space, em space and next line (U+0085) are trimmed along with the ASCII ones. Space
    // inside the text stays, and text made of nothing but space becomes empty.
    const Case cases[] = {
        {"  a b\n", "a b"},
        {"\t\u00A0\u2003x\u0085\r\n", "x"},
        {"\u200Bx", "\u200Bx"},  // zero-width space is not white space
        {"", ""},
        {" \n ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZembUnicode::trimmingWhitespaceAndNewlines(c.input), c.trimmed) << c.input;

    // Five code points make three characters: the combining accent joins its e, and two regional
    // indicators form one flag.
    EXPECT_EQ(ZembUnicode::graphemes("ae\u0301\U0001F1F9\U0001F1F7"),
              (std::vector<std::string>{"a", "e\u0301", "\U0001F1F9\U0001F1F7"}));
    EXPECT_TRUE(ZembUnicode::isLetter("\u00E7"));
    // An Arabic-Indic digit, so the test for numbers is not limited to 0-9.
    EXPECT_TRUE(ZembUnicode::isNumber("\u0663"));
    EXPECT_FALSE(ZembUnicode::isLetter("!"));
    EXPECT_FALSE(ZembUnicode::isNumber("-"));
}
