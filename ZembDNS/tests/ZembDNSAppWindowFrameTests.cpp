// The studio window's saved frame as the window takes it back.
#include <gtest/gtest.h>

#include "ZembDNS/App/VEZIzarevWindowController.hpp"

namespace {

TEST(ZembDNSAppWindowFrame, NarrowFramesWidenTo1140KeepingOriginAndHeight) {
    struct Case {
        const char* name;
        std::optional<std::string> saved;
        std::optional<QRect> expected;
    };
    // Saved text reads as x, y, width, height. Only a width under 1100 is replaced, and by 1140
    // rather than 1100: 1099 becomes 1140 while 1100 stays. A negative x is kept, and text without
    // four numbers or with a zero width gives nullopt.
    const Case cases[] = {
        {"none saved: centred by the caller", std::nullopt, std::nullopt},
        {"narrow", "40 60 900 700", QRect(40, 60, 1140, 700)},
        {"just under the minimum", "0 0 1099 680", QRect(0, 0, 1140, 680)},
        {"at the minimum", "0 0 1100 680", QRect(0, 0, 1100, 680)},
        {"wide", "-20 30 1200 800", QRect(-20, 30, 1200, 800)},
        {"damaged text", "wide and tall", std::nullopt},
        {"too few numbers", "1 2 3", std::nullopt},
        {"empty size", "10 10 0 700", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VEZIzarevWindowController::restoredFrame(c.saved), c.expected);
    }
    // A width of 1180 is above the minimum, so widening cannot hide a mismatch between writing and
    // reading.
    const QRect frame(12, 34, 1180, 760);
    EXPECT_EQ(VEZIzarevWindowController::restoredFrame(VEZIzarevWindowController::frameText(frame)), frame);
}

}  // namespace
