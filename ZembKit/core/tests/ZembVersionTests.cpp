/*
 * Pins down how version numbers are read, compared, serialized and stepped from one release to the
 * next. Text passes through parsing, which returns nothing on bad input, or parse, which throws;
 * the resulting ZembSemVer values then go to validateTransition, which accepts a step or throws an
 * error carrying its kind and both versions. The app version tests sit on top: they choose between
 * bundle keys and fallbacks and hand the result to the same parser. Several cases sit at the ends
 * of the 64-bit range, where simple arithmetic would overflow.
 */
#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "ZembBuildInfo.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "ZembKit/core/Versioning/ZembSemVer.hpp"

namespace {

// The highest value a version part can hold; one more is refused when parsing and throws when
// bumping.
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

}  // namespace

TEST(ZembAppVersion, TrimsKeysAndFallsBack) {
    struct Case {
        std::optional<std::string> shortVersion, bundleVersion;
        std::string expectedVersion, expectedBuild;
    };
    // The two keys fall back separately, and a key that is blank after trimming counts as absent:
    // a blank version with build "77" gives "1.0.0" and "77". Trimming covers Unicode spaces such
    // as U+00A0, U+2028 and U+3000 too.
    const Case cases[] = {
        {" 2.3.1\n", std::nullopt, "2.3.1", "100"}, {"   ", "77", "1.0.0", "77"},
        {"2.3.1", "\t77 ", "2.3.1", "77"},          {"\u00A02.0.0\u2028", "\u3000", "2.0.0", "100"},
        {std::nullopt, "", "1.0.0", "100"},
    };
    for (const Case& c : cases) {
        ZembAppVersion version = ZembAppVersion::current({c.shortVersion, c.bundleVersion}, "1.0.0", "100");
        EXPECT_EQ(version, (ZembAppVersion{c.expectedVersion, c.expectedBuild}))
            << c.shortVersion.value_or("-");
    }
    EXPECT_EQ(ZembAppVersion::current({}, " 9 ", " x ").shortVersion, " 9 ")
        << "fallbacks are used unchanged";

    // Reads the running program's own keys, which have to agree with the generated build
    // information.
    ZembAppVersion running = ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100");
    EXPECT_EQ(running.shortVersion, zemb::buildinfo::version);
    EXPECT_EQ(running.buildNumber, zemb::buildinfo::build);
    EXPECT_TRUE(running.semVer().has_value()) << "the project version is a plain three-part version";
}

TEST(ZembAppVersion, DisplayForms) {
    ZembAppVersion version{"2.3.1", "77"};
    EXPECT_EQ(version.tag(), "v2.3.1");
    EXPECT_EQ(version.detailedDisplay(), "v2.3.1 (77)");
    EXPECT_EQ(version.semVer(), ZembSemVer(2, 3, 1));
    // Two parts are enough to hold as an app version but not to form a ZembSemVer, so the result
    // is empty instead of being padded to 2.3.0.
    EXPECT_EQ((ZembAppVersion{"2.3", "1"}).semVer(), std::nullopt);
}

TEST(ZembSemVer, ParsesOnlyPlainThreePartVersions) {
    struct Case {
        std::string text;
        std::optional<ZembSemVer> expected;
    };
    // Surrounding whitespace and a single leading v or V are dropped. Signs and leading zeros are
    // tolerated where the number stays non-negative, so "1.02.3" is 1.2.3 and "-0.0.1" is 0.0.1,
    // while "1.-2.3" is refused. Pre-release and build suffixes are refused, not ignored.
    const Case cases[] = {
        {"1.2.3", ZembSemVer(1, 2, 3)},
        {"v1.2.3", ZembSemVer(1, 2, 3)},
        {"V1.2.3", ZembSemVer(1, 2, 3)},
        {"  1.2.3\n", ZembSemVer(1, 2, 3)},
        {"1.02.3", ZembSemVer(1, 2, 3)},
        {"+1.2.3", ZembSemVer(1, 2, 3)},
        {"-0.0.1", ZembSemVer(0, 0, 1)},
        {"9223372036854775807.0.0", ZembSemVer(largest, 0, 0)},
        {"vv1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"1.2.3-rc1", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1.2.3+7", std::nullopt},
        {"1.2. 3", std::nullopt},
        {"1.2.+", std::nullopt},
        {"1.2.++3", std::nullopt},
        {"9223372036854775808.0.0", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZembSemVer::parsing(c.text), c.expected) << "'" << c.text << "'";

    try {
        ZembSemVer::parse(" x ");
        FAIL() << "expected invalidFormat";
    } catch (const ZembSemVerError& error) {
        // The error keeps the input untrimmed, so the message shows exactly what was passed.
        EXPECT_EQ(error, ZembSemVerError::invalidFormat(" x "));
        EXPECT_EQ(error.description(), "Invalid SemVer 2.0.0 string: ' x ' (expected MAJOR.MINOR.PATCH).");
    }
    // The leading v is not kept, so the description is the normalized form.
    EXPECT_EQ(ZembSemVer::parse("v1.4.0").description(), "1.4.0");
}

TEST(ZembSemVer, ClampsNegativesOrdersAndHashes) {
    // The constructor raises negative parts to 0 and leaves the others alone. Decoding from JSON
    // does not, as a later test shows.
    EXPECT_EQ(ZembSemVer(-1, 5, -7), ZembSemVer(0, 5, 0));
    // A higher major wins although the other version's minor and patch are larger; lower parts
    // decide on a tie.
    EXPECT_LT(ZembSemVer(1, 9, 9), ZembSemVer(2, 0, 0));
    EXPECT_LT(ZembSemVer(1, 2, 9), ZembSemVer(1, 3, 0));
    EXPECT_LT(ZembSemVer(1, 2, 3), ZembSemVer(1, 2, 4));
    std::unordered_set<ZembSemVer> set = {ZembSemVer(1, 2, 3), ZembSemVer(1, 2, 3), ZembSemVer(3, 2, 1)};
    // The repeated 1.2.3 collapses, which needs equal versions to have equal hashes.
    EXPECT_EQ(set.size(), 2u);
}

TEST(ZembSemVer, ReleasePolicy) {
    using Kind = ZembSemVerError::Kind;
    struct Case {
        std::string from, to;
        ZembVersionBumpKind kind;
        std::optional<Kind> error;  // nothing: accepted
    };
    // A downgrade is reported whichever kind was requested, even build. Going from 1.2.3 to 1.2.5
    // as a patch skips a number and counts as a jump, while 1.3.1 as a minor is a mismatch because
    // the patch was not reset to 0. An unchanged version passes as build but not as patch.
    const Case cases[] = {
        {"1.2.3", "1.2.4", ZembVersionBumpKind::patch, std::nullopt},
        {"1.2.3", "1.3.0", ZembVersionBumpKind::minor, std::nullopt},
        {"1.2.3", "2.0.0", ZembVersionBumpKind::major, std::nullopt},
        {"1.2.3", "1.2.3", ZembVersionBumpKind::build, std::nullopt},
        {"1.2.3", "1.2.2", ZembVersionBumpKind::patch, Kind::downgradeNotAllowed},
        {"1.2.3", "1.2.2", ZembVersionBumpKind::build, Kind::downgradeNotAllowed},
        {"1.2.3", "0.9.9", ZembVersionBumpKind::major, Kind::downgradeNotAllowed},
        {"1.2.3", "1.2.5", ZembVersionBumpKind::patch, Kind::multiStepJumpBlocked},
        {"1.2.3", "1.4.0", ZembVersionBumpKind::minor, Kind::multiStepJumpBlocked},
        {"1.2.3", "3.0.0", ZembVersionBumpKind::major, Kind::multiStepJumpBlocked},
        {"1.2.3", "1.2.4", ZembVersionBumpKind::minor, Kind::unexpectedBumpKind},
        {"1.2.3", "1.3.1", ZembVersionBumpKind::minor, Kind::unexpectedBumpKind},
        {"1.2.3", "2.1.0", ZembVersionBumpKind::major, Kind::unexpectedBumpKind},
        {"1.2.3", "1.2.3", ZembVersionBumpKind::patch, Kind::unexpectedBumpKind},
        {"1.2.3", "1.2.4", ZembVersionBumpKind::build, Kind::unexpectedBumpKind},
        // At the top of the range no successor exists; the step is judged, never overflowed.
        {"9223372036854775807.0.0", "9223372036854775807.0.0", ZembVersionBumpKind::major,
         Kind::unexpectedBumpKind},
        {"9223372036854775807.0.0", "9223372036854775807.0.1", ZembVersionBumpKind::patch, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to + " " + std::string(c.kind.rawValue()));
        ZembSemVer from = ZembSemVer::parse(c.from), to = ZembSemVer::parse(c.to);
        if (!c.error) {
            EXPECT_NO_THROW(ZembSemVer::validateTransition(from, to, c.kind));
            // Accepted steps must not reach the block below, which treats a normal return as a
            // failure.
            continue;
        }
        try {
            ZembSemVer::validateTransition(from, to, c.kind);
            ADD_FAILURE() << "accepted";
        } catch (const ZembSemVerError& error) {
            EXPECT_EQ(error.kind(), *c.error);
            // Compared as text, which works because the table spells its versions in normalized
            // form, without a leading v.
            EXPECT_EQ(error.from(), c.from);
            EXPECT_EQ(error.to(), c.to);
        }
    }

    // Turns acceptance into a text as well, so a step that wrongly passes shows up as a plain
    // mismatch.
    auto descriptionOf = [](const char* from, const char* to, ZembVersionBumpKind kind) {
        try {
            ZembSemVer::validateTransition(ZembSemVer::parse(from), ZembSemVer::parse(to), kind);
        } catch (const ZembSemVerError& error) {
            return error.description();
        }
        return std::string("accepted");
    };
    EXPECT_EQ(descriptionOf("1.2.3", "1.2.2", ZembVersionBumpKind::patch),
              "Version downgrade blocked: 1.2.3 -> 1.2.2.");
    EXPECT_EQ(descriptionOf("1.2.3", "1.2.5", ZembVersionBumpKind::patch),
              "Multi-step version jump blocked by Zembrakor policy: 1.2.3 -> 1.2.5. Only +1 increments are "
              "permitted.");
    EXPECT_EQ(descriptionOf("1.2.3", "1.2.4", ZembVersionBumpKind::minor),
              "Transition 1.2.3 -> 1.2.4 does not match requested 'minor' bump.");
    EXPECT_EQ(ZembSemVerError::unexpectedBumpKind(ZembVersionBumpKind::minor, "a", "b"),
              ZembSemVerError::unexpectedBumpKind(ZembVersionBumpKind::minor, "a", "b"));
    // The texts are the same and just the requested kind differs, so the kind has to take part in
    // equality.
    EXPECT_FALSE(ZembSemVerError::unexpectedBumpKind(ZembVersionBumpKind::minor, "a", "b") ==
                 ZembSemVerError::unexpectedBumpKind(ZembVersionBumpKind::major, "a", "b"));

    // Asking for a successor that does not exist throws, whereas validating a step at the same
    // limit gives a verdict.
    EXPECT_THROW(ZembSemVer(largest, 0, 0).bumped(ZembVersionBumpKind::major), std::overflow_error);
    EXPECT_EQ(ZembSemVer(1, 2, 3).bumped(ZembVersionBumpKind::minor), ZembSemVer(1, 3, 0));
}

TEST(ZembSemVer, DecodedVersionsKeepTheirValues) {
    ZembSemVer version(1, 4, 0);
    EXPECT_EQ(nlohmann::json(version), nlohmann::json::parse(R"({"major":1,"minor":4,"patch":0})"));
    // Decoding keeps the stored -3, where the constructor would have made it 0.
    EXPECT_EQ(nlohmann::json::parse(R"({"major":-3,"minor":4,"patch":0})").get<ZembSemVer>().major, -3);

    // A missing part, a fraction, a number given as a string, and a value one above the 64-bit
    // maximum.
    const char* broken[] = {R"({"major":1,"minor":4})", R"({"major":1.5,"minor":4,"patch":0})",
                            R"({"major":"1","minor":4,"patch":0})",
                            R"({"major":9223372036854775808,"minor":0,"patch":0})"};
    for (const char* text : broken)
        EXPECT_THROW(nlohmann::json::parse(text).get<ZembSemVer>(), nlohmann::json::exception) << text;

    // A decoded version far below zero still gets a verdict, without overflow.
    ZembSemVer low =
        nlohmann::json::parse(R"({"major":-9223372036854775808,"minor":0,"patch":0})").get<ZembSemVer>();
    // The distance between these majors is 2^64 - 1, which a signed 64-bit subtraction cannot
    // hold.
    try {
        ZembSemVer::validateTransition(low, ZembSemVer(largest, 0, 0), ZembVersionBumpKind::major);
        ADD_FAILURE() << "accepted";
    } catch (const ZembSemVerError& error) {
        EXPECT_EQ(error.kind(), ZembSemVerError::Kind::multiStepJumpBlocked);
    }
}

TEST(ZembVersionBumpKind, RawValues) {
    std::vector<std::string> raws;
    for (ZembVersionBumpKind kind : ZembVersionBumpKind::allCases()) {
        raws.push_back(std::string(kind.rawValue()));
        EXPECT_EQ(nlohmann::json(kind).get<ZembVersionBumpKind>(), kind);
    }
    // Fixes the order of allCases as well as the spellings, from the smallest step to the largest.
    EXPECT_EQ(raws, (std::vector<std::string>{"build", "patch", "minor", "major"}));
    // Matching is case-sensitive. An unknown spelling gives an empty result here but an exception
    // when decoded from JSON.
    EXPECT_EQ(ZembVersionBumpKind::fromRaw("Patch"), std::nullopt);
    EXPECT_THROW(nlohmann::json("hotfix").get<ZembVersionBumpKind>(), nlohmann::json::exception);
}
