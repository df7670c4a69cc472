// A standard output that cannot be written to is a failure: the shop stops at
// the first write that fails, says so in one line and exits with status 1,
// without waiting for input that it could never answer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

using subprocess::Output;

struct UnwritableOutputCase {
    const char *name;
    Output output;
    std::string input;
};

const std::string wholeVisit = "user\n123\nAnn\n1 Road\nb\na\n0\ns\nc\n";
const std::string browseVisit = "user\n123\nAnn\n1 Road\nb\n";

// Far more than a pipe holds, so that browsing it must write after the reader
// has gone.
std::string largeClothingFile() {
    std::string file;
    for (int item = 0; item < 2000; ++item) {
        file += "Jacket JK-" + std::to_string(item) + " 49.99 L Outerwear\n";
    }
    return file;
}

void PrintTo(const UnwritableOutputCase &unwritable, std::ostream *out) {
    *out << unwritable.name;
}

class UnwritableOutput : public testing::TestWithParam<UnwritableOutputCase> {};

TEST_P(UnwritableOutput, StopsAtOnceWithOneLineAndStatusOne) {
    ScratchDirectory directory;
    directory.writeFile("clothing.dat", largeClothingFile());
    directory.writeFile("weapon.dat", "");
    directory.writeFile("survivalgear.dat", "");
    // Standard input stays open: a shop that went on reading after its
    // output failed would wait for more input and time out.
    subprocess::Command shop = shop_program::command(directory.path(), GetParam().input);
    shop.inputStaysOpen = true;
    shop.output = GetParam().output;
    subprocess::Outcome outcome = subprocess::run(shop);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.killedBySignal, 0);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError, "shop: cannot write to standard output\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnwritableOutput,
    testing::Values(
        UnwritableOutputCase{"FullDeviceBeforeAnyInput", Output::fullDevice, ""},
        UnwritableOutputCase{"FullDeviceWithExitWaiting", Output::fullDevice, "exit\n"},
        UnwritableOutputCase{"FullDeviceWithAWholeVisitWaiting", Output::fullDevice, wholeVisit},
        UnwritableOutputCase{"ClosedPipeBeforeAnyInput", Output::closedPipe, ""},
        UnwritableOutputCase{"ClosedPipeWithExitWaiting", Output::closedPipe, "exit\n"},
        UnwritableOutputCase{"ClosedPipeWithAWholeVisitWaiting", Output::closedPipe, wholeVisit},
        UnwritableOutputCase{"ClosedDescriptorWithAWholeVisitWaiting", Output::closedDescriptor,
                             wholeVisit},
        UnwritableOutputCase{"ReaderLeavesAfterTheFirstBytes", Output::readerLeaves, browseVisit}),
    [](const testing::TestParamInfo<UnwritableOutputCase> &info) { return info.param.name; });

}  // namespace
