// Runs every scripted dialogue under dialogues/ against the real shop program.
//
// A dialogue is a folder named after the behaviour it guards, holding:
//   input                 the bytes typed on standard input
//   expected              the whole standard output, byte for byte
//   clothing.dat, weapon.dat, survivalgear.dat
//                         the catalogue files in the working directory (each optional)
//   use-sample-catalogue  (empty) use the bundled catalogue in data/ instead
//   env                   (optional) VAR=value lines for the shop's environment
//   expected-stderr       (optional) the whole standard error; when absent,
//                         standard error must be empty
//   also-without-final-line-break
//                         (empty) run once more with the input's last line break
//                         removed, expecting the very same output
// Adding a dialogue means adding a folder; the test finds it by itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

namespace fs = std::filesystem;

const char *const catalogueFiles[] = {"clothing.dat", "weapon.dat", "survivalgear.dat"};

struct Dialogue {
    std::string name;
    bool withoutFinalLineBreak = false;

    fs::path folder() const { return fs::path(SHOP_DIALOGUES_DIR) / name; }
};

void PrintTo(const Dialogue &dialogue, std::ostream *out) {
    *out << dialogue.name << (dialogue.withoutFinalLineBreak ? " (without final line break)" : "");
}

std::string readFile(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<Dialogue> allDialogues() {
    std::vector<Dialogue> dialogues;
    for (const auto &entry : fs::directory_iterator(SHOP_DIALOGUES_DIR)) {
        if (!entry.is_directory()) {
            continue;
        }
        std::string name = entry.path().filename().string();
        dialogues.push_back({name, false});
        if (fs::exists(entry.path() / "also-without-final-line-break")) {
            dialogues.push_back({name, true});
        }
    }
    std::sort(dialogues.begin(), dialogues.end(), [](const Dialogue &a, const Dialogue &b) {
        return std::tie(a.name, a.withoutFinalLineBreak) <
               std::tie(b.name, b.withoutFinalLineBreak);
    });
    return dialogues;
}

std::string testName(const testing::TestParamInfo<Dialogue> &info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return info.param.withoutFinalLineBreak ? name + "_without_final_line_break" : name;
}

// A misspelt file name would otherwise be silently left out of the check.
void expectOnlyKnownFiles(const fs::path &folder) {
    static const std::set<std::string> known = {"input",
                                                "expected",
                                                "expected-stderr",
                                                "env",
                                                "use-sample-catalogue",
                                                "also-without-final-line-break",
                                                "clothing.dat",
                                                "weapon.dat",
                                                "survivalgear.dat"};
    for (const auto &entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(known.count(entry.path().filename().string()), 1u)
            << "unknown file in the dialogue: " << entry.path();
    }
}

void copyCatalogue(const fs::path &folder, const ScratchDirectory &directory) {
    bool useSample = fs::exists(folder / "use-sample-catalogue");
    fs::path source = useSample ? fs::path(SHOP_SAMPLE_CATALOGUE_DIR) : folder;
    for (const char *file : catalogueFiles) {
        if (useSample) {
            EXPECT_FALSE(fs::exists(folder / file)) << file << " beside use-sample-catalogue";
        }
        if (fs::exists(source / file)) {
            directory.writeFile(file, readFile(source / file));
        }
    }
}

subprocess::Environment readEnvironment(const fs::path &folder) {
    subprocess::Environment environment;
    if (!fs::exists(folder / "env")) {
        return environment;
    }
    std::ifstream file(folder / "env");
    std::string line;
    while (std::getline(file, line)) {
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            ADD_FAILURE() << "env line without '=': " << line;
            continue;
        }
        environment.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return environment;
}

class DialogueTest : public testing::TestWithParam<Dialogue> {};

TEST_P(DialogueTest, PrintsExactlyTheExpectedOutput) {
    const Dialogue &dialogue = GetParam();
    const fs::path folder = dialogue.folder();
    expectOnlyKnownFiles(folder);
    std::string input = readFile(folder / "input");
    if (dialogue.withoutFinalLineBreak) {
        ASSERT_FALSE(input.empty() || input.back() != '\n') << "input lacks a final line break";
        input.pop_back();
    }
    ScratchDirectory directory;
    copyCatalogue(folder, directory);

    subprocess::Outcome outcome =
        shop_program::run(directory.path(), input, readEnvironment(folder));

    ASSERT_FALSE(outcome.timedOut) << "the shop did not end";
    EXPECT_EQ(outcome.killedBySignal, 0);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput, readFile(folder / "expected"));
    // A stray diagnostic is a fault too, so no file means no standard error.
    bool errorsExpected = fs::exists(folder / "expected-stderr");
    EXPECT_EQ(outcome.standardError, errorsExpected ? readFile(folder / "expected-stderr") : "");
}

INSTANTIATE_TEST_SUITE_P(Dialogues, DialogueTest, testing::ValuesIn(allDialogues()), testName);

}  // namespace
