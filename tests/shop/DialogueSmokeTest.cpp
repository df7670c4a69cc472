/*
 * Runs the shop in a fresh folder without catalogue files and expects just the first prompt and
 * status 0.
 */
#include <gtest/gtest.h>

#include "ScratchDirectory.h"
#include "ShopProcess.h"

TEST(Dialogue, ExitAtTheFirstLoginEndsTheShop) {
    ScratchDirectory directory;
    ShopOutcome outcome = ShopProcess::run(directory.path(), "exit\n");
    EXPECT_EQ(outcome.standardOutput,
              "Welcome To exit, type 'exit' as your username\n\nUsername > ");
    EXPECT_EQ(outcome.exitStatus, 0);
}
