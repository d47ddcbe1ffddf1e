/*
 * Checks the ZembUUID value type: default construction draws a random version 4 identifier, and
 * the text and JSON forms are written in upper case but read in either case, with malformed text
 * giving an empty optional from fromString and a JSON exception from get.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "ZembKit/core/Platform/ZembUUID.hpp"

namespace {

TEST(ZembUUID, RandomIdentifiersAreVersion4AndDistinct) {
    std::set<ZembUUID> seen;
    for (int i = 0; i < 100; ++i) {
        const ZembUUID uuid;
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

TEST(ZembUUID, TextFormInUpperCaseAndParsedInEitherCase) {
    const auto lower = ZembUUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(ZembUUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), lower);
    EXPECT_EQ(nlohmann::json(*lower), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(nlohmann::json("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").get<ZembUUID>(), *lower);
    // Covers missing hyphens, one digit too few or too many, a non-hex letter, a wrong separator
    // and braces; the parser takes the 36-character form alone.
    for (const char* bad :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
          "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", "{621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ZembUUID::fromString(bad));
    }
    EXPECT_THROW(nlohmann::json("nope").get<ZembUUID>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(5).get<ZembUUID>(), nlohmann::json::exception);
}

}  // namespace
