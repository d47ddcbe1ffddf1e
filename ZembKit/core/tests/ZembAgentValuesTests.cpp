/*
 * Pins down how an agent's JSON-like value, tool definition and chat records behave when they are
 * read, written, compared and turned into text. Tables of inputs go through the value's accessors;
 * values then pass through two separate JSON shapes, plain JSON by fromFoundation and
 * toFoundation, and a case-tagged form by the nlohmann conversions. The tool test compares the
 * dictionary built from such values. The record tests build a message with fixed ids and times,
 * send it to JSON and back, then damage copies of that JSON in one place each and expect the whole
 * read to fail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Agent/AnySendableValue.hpp"
#include "ZembKit/core/AI/Agent/ZembAgentChatMessage.hpp"
#include "ZembKit/core/AI/Agent/ZembAgentTool.hpp"

namespace {

using json = nlohmann::json;
using Value = AnySendableValue;
using Role = ZembAgentChatMessage::Role;

// NaN compares unequal even to itself, which is why the equality test below expects two NaN values
// to differ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Returns the error text of a failed read, or nullopt when the read succeeds. Just json::exception
// is caught, so a reader that throws another type does not count as a refusal: the exception
// leaves this helper and fails the test.
std::optional<std::string> readFailure(const json& form) {
    try {
        (void)form.get<Value>();
    } catch (const json::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

TEST(AgentValue, StringValue) {
    struct Case {
        Value value;
        std::optional<std::string> expected;
    };
    // A whole number that fits a signed 64-bit integer is written as plain digits, and -0.0 loses
    // its sign. The two rows at 2^63 mark the edge: -9223372036854775808 still fits, while
    // 9223372036854775808 is one past the maximum and takes the exponent form, as 1e20 does. Small
    // fractions change form between 0.0001 and 0.00001, which becomes 1e-05. Arrays, objects and
    // null have no text.
    const std::vector<Case> cases = {
        {Value::number(3.0), "3"},
        {Value::number(-0.0), "0"},
        {Value::number(-42), "-42"},
        {Value::number(2.5), "2.5"},
        {Value::number(-0.25), "-0.25"},
        {Value::number(0.1), "0.1"},
        {Value::number(0.0001), "0.0001"},
        {Value::number(0.000123), "0.000123"},
        {Value::number(0.00001), "1e-05"},
        {Value::number(1.5e-07), "1.5e-07"},
        {Value::number(1e20), "1e+20"},
        {Value::number(-9223372036854775808.0), "-9223372036854775808"},
        {Value::number(9223372036854775808.0), "9.223372036854776e+18"},
        {Value::number(nan), "nan"},
        {Value::number(inf), "inf"},
        {Value::number(-inf), "-inf"},
        {Value::boolean(true), "true"},
        {Value::boolean(false), "false"},
        {Value::string("hi"), "hi"},
        {Value::array({}), std::nullopt},
        {Value::object({}), std::nullopt},
        {Value::null(), std::nullopt},
    };
    for (const auto& c : cases) {
        // The rows carry no name, so the expected text labels a failure, with "(absent)" where
        // none is expected.
        SCOPED_TRACE(c.expected.value_or("(absent)"));
        EXPECT_EQ(c.value.stringValue(), c.expected);
    }
}

TEST(AgentValue, BoolAndIntValues) {
    struct Case {
        const char* name;
        Value value;
        std::optional<bool> boolean;
        std::optional<std::int64_t> integer;
    };
    // A string gives a bool in every row: true for yes, true or 1, false for the rest, even for
    // "+42". A number gives none, not even 1. An integer read from a string takes one optional
    // sign and digits, with no blank and no fraction; 9223372036854775808 is refused while the
    // smallest value is accepted. Numbers are cut toward zero, -3.9 to -3, and 1e19 or NaN yields
    // nothing because no 64-bit signed integer can hold it.
    const std::vector<Case> cases = {
        {"YES", Value::string("YES"), true, std::nullopt},
        {"True", Value::string("True"), true, std::nullopt},
        {"1", Value::string("1"), true, 1},
        {"leading blank", Value::string(" yes"), false, std::nullopt},
        {"0", Value::string("0"), false, 0},
        {"no", Value::string("no"), false, std::nullopt},
        {"empty", Value::string(""), false, std::nullopt},
        {"number 1", Value::number(1), std::nullopt, 1},
        {"bool", Value::boolean(true), true, std::nullopt},
        {"+42", Value::string("+42"), false, 42},
        {"-7", Value::string("-7"), false, -7},
        {" 42", Value::string(" 42"), false, std::nullopt},
        {"4.0", Value::string("4.0"), false, std::nullopt},
        {"sign alone", Value::string("+"), false, std::nullopt},
        {"two signs", Value::string("+-1"), false, std::nullopt},
        {"one past the largest", Value::string("9223372036854775808"), false, std::nullopt},
        {"the smallest", Value::string("-9223372036854775808"), false, std::numeric_limits<std::int64_t>::min()},
        {"-3.9", Value::number(-3.9), std::nullopt, -3},
        {"3.9", Value::number(3.9), std::nullopt, 3},
        {"beyond the range", Value::number(1e19), std::nullopt, std::nullopt},
        {"nan", Value::number(nan), std::nullopt, std::nullopt},
        {"null", Value::null(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.boolValue(), c.boolean);
        EXPECT_EQ(c.value.intValue(), c.integer);
    }
}

TEST(AgentValue, FoundationConversionAndEquality) {
    // Covers each kind of JSON value, with nesting. 18446744073709551615 is 2^64 - 1, which a
    // double cannot hold; it rounds to 2^64, and so does the literal in the expected value, which
    // is why the two compare equal.
    const json read = json::parse(R"({"two": 2, "half": 1.5, "yes": true, "no": false, "none": null,
        "text": "t", "list": [1, "a"], "nested": {"k": [null]}, "big": 18446744073709551615})");
    const Value value = Value::fromFoundation(read);
    const Value expected = Value::object({
        {"two", Value::number(2)},
        {"half", Value::number(1.5)},
        {"yes", Value::boolean(true)},
        {"no", Value::boolean(false)},
        {"none", Value::null()},
        {"text", Value::string("t")},
        {"list", Value::array({Value::number(1), Value::string("a")})},
        {"nested", Value::object({{"k", Value::array({Value::null()})}})},
        {"big", Value::number(18446744073709551615.0)},
    });
    EXPECT_EQ(value, expected);
    // nlohmann::json treats 2 and 2.0 as equal, so comparing values would not notice a change of
    // type. The type is therefore checked on both sides: the trip through Value turns the integer
    // 2 into the float 2.0.
    EXPECT_TRUE(read["two"].is_number_integer());
    const json back = value.toFoundation();
    EXPECT_TRUE(back["two"].is_number_float());
    EXPECT_EQ(back["two"].get<double>(), 2.0);
    EXPECT_TRUE(back["yes"].is_boolean());
    EXPECT_TRUE(back["none"].is_null());
    // Reading the converted JSON again gives the same value, so the step from integer to float
    // loses nothing here.
    EXPECT_EQ(Value::fromFoundation(back), expected);

    // Numbers follow the comparison of doubles, hence 0.0 equals -0.0. Values of different kinds
    // differ even when they would read alike, such as the number 1 and true, and arrays compare by
    // position.
    EXPECT_EQ(Value::number(0.0), Value::number(-0.0));
    EXPECT_NE(Value::number(nan), Value::number(nan));
    EXPECT_NE(Value::number(1), Value::boolean(true));
    EXPECT_NE(Value::string("1"), Value::number(1));
    EXPECT_NE(Value::array({Value::number(1), Value::number(2)}), Value::array({Value::number(2), Value::number(1)}));
    // Both members are null, so the keys alone have to make the objects differ.
    EXPECT_NE(Value::object({{"a", Value::null()}}), Value::object({{"b", Value::null()}}));
}

TEST(AgentValue, CaseTaggedJSONForm) {
    // In the tagged form a key names the kind and "_0" below it holds the payload. The unknown key
    // "other" is passed over, so the rule of exactly one key counts known kinds, as the "two
    // cases" row below shows.
    EXPECT_EQ(json::parse(R"({"string":{"_0":"hi"},"other":1})").get<Value>(), Value::string("hi"));
    // Null has nothing to carry, so its payload is an empty object without "_0".
    EXPECT_EQ(json::parse(R"({"null":{}})").get<Value>(), Value::null());
    EXPECT_EQ(json::parse(R"({"number":{"_0":3}})").get<Value>(), Value::number(3));

    // `levels` arrays, each inside the next, around a null.
    const auto nested = [](std::size_t levels) {
        // With levels = 1 the text is {"array":{"_0":[{"null":{}}]}}. An opening leaves one
        // bracket and two braces to close, hence the same number of "]}}" at the end. The null
        // adds one value, so the depth is levels + 1.
        std::string form;
        for (std::size_t level = 0; level < levels; ++level)
            form += R"({"array":{"_0":[)";
        form += R"({"null":{}})";
        for (std::size_t level = 0; level < levels; ++level)
            form += "]}}";
        return form;
    };
    EXPECT_NO_THROW(json::parse(nested(63)).get<Value>());  // 64 values deep, the limit

    struct Failure {
        const char* name;
        std::string form;
        const char* message;  // a part of the error's text
    };
    // Here 64 arrays around a null make 65 values, one more than allowed. With 20000 levels the
    // depth has to be checked on the way down, because a reader that recursed to the bottom first
    // would use stack for each level.
    const std::vector<Failure> failures = {
        {"one level too deep", nested(64), "nests deeper than 64 levels"},
        {"deep enough to end the stack", nested(20000), "nests deeper than 64 levels"},
        {"no case", R"({})", "Invalid number of keys found, expected one."},
        {"two cases", R"({"string":{"_0":"a"},"bool":{"_0":true}})", "Invalid number of keys found, expected one."},
        {"null holding null", R"({"null":null})", ""},
        {"number holding a text", R"({"number":{"_0":"1"}})", ""},
        {"no payload", R"({"bool":{}})", ""},
        {"not an object", R"("hi")", ""},
        {"bad element deep inside", R"({"array":{"_0":[{"string":{"_0":"a"}},{"bool":{"_0":1}}]}})", ""},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        const auto failure = readFailure(json::parse(f.form));
        // The text is read through the optional below, so a read that wrongly succeeds must stop
        // the test here.
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find(f.message), std::string::npos) << *failure;
    }

    const Value rich = Value::object({
        {"a", Value::array({Value::string("x"), Value::number(-0.5), Value::boolean(false), Value::null()})},
        {"b", Value::object({{"c", Value::number(1e-7)}})},
    });
    const json written = rich;
    // The tags repeat at each level: the path goes through "object" and "_0" to the key "a", then
    // through "array" and "_0" to the fourth element.
    EXPECT_EQ(written["object"]["_0"]["a"]["array"]["_0"][3], json::parse(R"({"null":{}})"));
    EXPECT_EQ(written.get<Value>(), rich);
    // nlohmann::json can hold a NaN and would dump it as null, so the refusal has to come from the
    // conversion, also for a number inside an array.
    EXPECT_THROW((void)json(Value::array({Value::number(nan)})), json::exception);
}

TEST(AgentTool, OpenAIEntry) {
    // A definition without parameters still writes an empty object, neither null nor a missing
    // key.
    const ZembAgentToolDefinition empty("noop", "Does nothing", {});
    EXPECT_EQ(empty.toOpenAIDictionary(),
              json::parse(R"({"type":"function","function":{"name":"noop","description":"Does nothing",
                              "parameters":{}}})"));
    const ZembAgentToolDefinition schema(
        "search", "Finds",
        {{"type", Value::string("object")},
         {"required", Value::array({Value::string("query")})},
         {"default", Value::null()}});
    // Parameters come out as plain JSON: "type" is the text "object" and not the tagged
    // {"string":{"_0":"object"}}. A null member is kept.
    const json parameters = schema.toOpenAIDictionary()["function"]["parameters"];
    EXPECT_EQ(parameters, json::parse(R"({"type":"object","required":["query"],"default":null})"));
}

// ---- Records ------------------------------------------------------------------------------

const auto when = std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000));

// Id, texts and time are the same at each call, so two steps from here can differ in ok alone.
ZembAgentStepRecord step(bool ok) {
    return ZembAgentStepRecord("5F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", "search", "search(query=maps)", ok, when);
}

// Everything but the steps is fixed, so two messages can differ through their steps alone. The
// time, 1,800,000,000 seconds after the epoch, is the 2027-01-15T08:00:00Z expected in the written
// form.
ZembAgentChatMessage message(std::vector<ZembAgentStepRecord> steps) {
    return ZembAgentChatMessage("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9", Role::assistant, "Found it.",
                                std::move(steps), false, when);
}

TEST(AgentRecords, RoundTripAndEquality) {
    const ZembAgentChatMessage original = message({step(true), step(false)});
    const json written = original;
    EXPECT_EQ(written["role"], "assistant");
    EXPECT_EQ(written["timestamp"], "2027-01-15T08:00:00Z");
    EXPECT_EQ(written["steps"][0]["id"], "5F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    EXPECT_EQ(written.get<ZembAgentChatMessage>(), original);
    // A message without steps still writes an empty array. The reader refuses a message whose
    // "steps" key is missing, so leaving the key out would make such a message unreadable.
    EXPECT_EQ(json(message({})).at("steps"), json::array());
    EXPECT_EQ(json(Role::user), "user");

    // A UUID in lower case reads as the same id as the upper-case one, so ids match whichever
    // spelling a writer used.
    json lowerCase = written;
    lowerCase["id"] = "0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9";
    EXPECT_EQ(lowerCase.get<ZembAgentChatMessage>().id, original.id);

    // Equality reaches into the steps: one flag in one step is enough to make two messages differ.
    EXPECT_NE(message({step(true)}), message({step(false)}));
    ZembAgentStepRecord later = step(true);
    later.timestamp += std::chrono::seconds(1);
    EXPECT_NE(later, step(true));
}

TEST(AgentRecords, AReadThatFailsAnywhereFailsWhole) {
    const json good = message({step(true)});
    struct Case {
        const char* name;
        json form;
    };
    // Works on a copy, so good stays intact for the next case. erase removes a member of the top
    // object, which is why the missing summary, inside a step, gets its own lambda below.
    auto without = [&](const char* key) {
        json copy = good;
        copy.erase(key);
        return copy;
    };
    // The pointer reaches nested members: "/steps/0/ok" is the flag of the first step. The paths
    // used below exist in good, so the assignment replaces a value and adds none.
    auto with = [&](const json::json_pointer& at, json value) {
        json copy = good;
        copy[at] = std::move(value);
        return copy;
    };
    // Roles match by exact case, a time with a fraction is refused, and the text "true" does not
    // pass for a boolean. The last two rows damage a step and not the message around it, yet the
    // message must fail: a reader that skipped a bad step would return a shorter history without a
    // sign.
    const std::vector<Case> cases = {
        {"no steps", without("steps")},
        {"no isError", without("isError")},
        {"role User", with("/role"_json_pointer, "User")},
        {"bad UUID", with("/id"_json_pointer, "not-a-uuid")},
        {"text not a string", with("/text"_json_pointer, 5)},
        {"timestamp with a fraction", with("/timestamp"_json_pointer, "2027-01-15T08:00:00.5Z")},
        {"a failing step", with("/steps/0/ok"_json_pointer, "true")},
        {"a step without summary", [&] {
             json copy = good;
             copy["steps"][0].erase("summary");
             return copy;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The type matters: a bad UUID or time has to surface as json::exception, just like a
        // missing key, so that one handler covers these failures.
        EXPECT_THROW((void)c.form.get<ZembAgentChatMessage>(), json::exception);
    }
}

}  // namespace
