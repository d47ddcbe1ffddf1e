/*
 * Pins the raw strings, the titles in two languages and the JSON form of the sinkhole modes by
 * walking one table in step with SinkholeMode::allCases, then checks what must be refused and the
 * default.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dns-core/rules/SinkholeMode.hpp"

namespace {

using nlohmann::json;

TEST(SinkholeMode, RawValuesTitlesAndCoding) {
    struct Case {
        SinkholeMode mode;
        const char* raw;
        const char* english;
        const char* turkish;
    };
    const std::vector<Case> table = {
        {SinkholeMode::zeroIP, "zero_ip", "0.0.0.0 / :: Sinkhole (Fastest)",
         "0.0.0.0 / :: Kara Delik (En Hızlı)"},
        {SinkholeMode::nxdomain, "nxdomain", "NXDOMAIN (Non-Existent Domain)", "NXDOMAIN (Alan Adı Yok)"},
    };
    const auto& all = SinkholeMode::allCases;
    // Stops the test on a mismatch, since the loop uses the table's positions to index allCases; a
    // mode added there without a row here fails at this line.
    ASSERT_EQ(all.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& entry = table[i];
        SCOPED_TRACE(entry.raw);
        EXPECT_EQ(all[i], entry.mode);
        EXPECT_EQ(entry.mode.rawValue(), entry.raw);
        EXPECT_EQ(entry.mode.id(), entry.raw);
        EXPECT_EQ(SinkholeMode::fromRaw(entry.raw), entry.mode);
        EXPECT_EQ(entry.mode.localizedTitle(ZembLanguage::en), entry.english);
        EXPECT_EQ(entry.mode.localizedTitle(ZembLanguage::tr), entry.turkish);
        EXPECT_EQ(json(entry.mode), json(entry.raw));
        EXPECT_EQ(json(entry.raw).get<SinkholeMode>(), entry.mode);
    }
    // Matching is exact: other capitals, the enumerator's own spelling or a trailing space leave
    // fromRaw empty and make the JSON conversion throw.
    for (const char* raw : {"NXDOMAIN", "zeroIP", "zero_ip ", ""}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(SinkholeMode::fromRaw(raw));
        EXPECT_THROW(json(raw).get<SinkholeMode>(), std::exception);
    }
    EXPECT_THROW(json(0).get<SinkholeMode>(), std::exception);
    EXPECT_EQ(SinkholeMode(), SinkholeMode::zeroIP);
}

}  // namespace
