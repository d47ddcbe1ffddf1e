// A test program without Qt whose tests lose nothing, and whose teardown loses one block
// as it exits: the check at exit must catch it (ZembLeakCheck.AtExitOfAProgramWithoutQt
// expects this program to fail under the sanitizers).
#include <gtest/gtest.h>

#include <cstring>

namespace {

void* volatile lastBlock = nullptr;

struct LosesABlockAtExit {
    ~LosesABlockAtExit() {
        lastBlock = std::malloc(64);
        std::memset(lastBlock, 1, 64);
        lastBlock = nullptr;
    }
};

TEST(ZembLeakAtExitProbe, TheTestsLoseNothing) {
    static LosesABlockAtExit atExit;
    EXPECT_EQ(lastBlock, nullptr);
}

}  // namespace
