#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"

// Runs a whole test program in one temporary home, so the standard user defaults (made
// once, at first use) are the program's own:
//   ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);
class ZembTemporaryHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { home_ = std::make_unique<ZembTemporaryHome>(); }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<ZembTemporaryHome> home_;
};
