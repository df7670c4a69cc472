// Runs every scripted dialogue under dialogues/ against the real shop
// program; Dialogue.h tells what a dialogue folder holds. Adding a dialogue
// means adding a folder; the test finds it by itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "Dialogue.h"
#include "ScratchDirectory.h"

namespace {

// One test: a dialogue folder and whether its input is typed without the last line break.
struct DialogueRun {
    std::string name;
    bool withoutFinalLineBreak = false;
};

void PrintTo(const DialogueRun &run, std::ostream *out) {
    *out << run.name << (run.withoutFinalLineBreak ? " (without final line break)" : "");
}

// A dialogue that asks for it gives two runs, so one marked folder `x` yields {x, false} and {x,
// true}.
std::vector<DialogueRun> allRuns() {
    std::vector<DialogueRun> runs;
    for (const std::string &name : Dialogue::names()) {
        runs.push_back({name, false});
        if (Dialogue::read(name).alsoWithoutFinalLineBreak) {
            runs.push_back({name, true});
        }
    }
    return runs;
}

// Turns a folder's name into one GoogleTest accepts: "a-b" becomes "a_b". Folders that differ only
// in such characters would clash as duplicates.
std::string testName(const testing::TestParamInfo<DialogueRun> &info) {
    std::string name = info.param.name;
    // The parameter is unsigned char because std::isalnum is undefined for negative values.
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return info.param.withoutFinalLineBreak ? name + "_without_final_line_break" : name;
}

class DialogueTest : public testing::TestWithParam<DialogueRun> {};

TEST_P(DialogueTest, PrintsExactlyTheExpectedOutput) {
    Dialogue dialogue = Dialogue::read(GetParam().name);
    if (GetParam().withoutFinalLineBreak) {
        // Guards the pop_back below, which would be undefined on empty input and would otherwise
        // drop a typed character.
        ASSERT_FALSE(dialogue.input.empty() || dialogue.input.back() != '\n')
            << "input lacks a final line break";
        dialogue.input.pop_back();
    }
    ScratchDirectory directory;
    dialogue.layOut(directory);
    dialogue.expectSpokenIn(directory);
}

// The folders are read when the tests are registered, before the first one runs.
INSTANTIATE_TEST_SUITE_P(Dialogues, DialogueTest, testing::ValuesIn(allRuns()), testName);

}  // namespace
