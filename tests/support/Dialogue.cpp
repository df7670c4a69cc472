/*
 * Loads scripted conversations with the shop from folders and plays them against the real program.
 * A dialogue is read whole into memory, may have its texts altered there, has its catalogue
 * written to a scratch directory, and is then run in that directory and compared. The catalogue
 * must be laid out before the run, and any replacing must be done before that, or the shop would
 * see the old texts. A required file that cannot be read throws, while other mistakes in a folder
 * fail the current test and let the reading go on.
 */
#include "Dialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "ShopProgram.h"

namespace {

namespace fs = std::filesystem;

const char *const catalogueFiles[] = {"clothing.dat", "weapon.dat", "survivalgear.dat"};

// Throws where an empty result could pass for an empty file. Binary mode keeps every byte, line
// breaks included, as the comparison needs.
std::string readFile(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An absent file counts as empty, so a dialogue without `expected-stderr` demands that the shop
// write nothing to standard error.
std::string readIfThere(const fs::path &path) {
    return fs::exists(path) ? readFile(path) : std::string();
}

// Catches misspelt names. An `expected_stderr`, say, would otherwise be passed over as if the
// optional file were absent. The check does not stop at the first, so every unknown file is
// reported.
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

std::map<std::string, std::string> readCatalogue(const fs::path &folder) {
    bool useSample = fs::exists(folder / "use-sample-catalogue");
    fs::path source = useSample ? fs::path(SHOP_SAMPLE_CATALOGUE_DIR) : folder;
    std::map<std::string, std::string> catalogue;
    for (const char *file : catalogueFiles) {
        // A catalogue file of the dialogue's own would go unread beside the sample catalogue, so
        // having both fails the test.
        if (useSample) {
            EXPECT_FALSE(fs::exists(folder / file)) << file << " beside use-sample-catalogue";
        }
        // A file that is not there gets no entry, and layOut then writes none, which lets a
        // dialogue run the shop with part of its catalogue absent.
        if (fs::exists(source / file)) {
            catalogue[file] = readFile(source / file);
        }
    }
    return catalogue;
}

subprocess::Environment readEnvironment(const fs::path &folder) {
    subprocess::Environment environment;
    std::istringstream lines(readIfThere(folder / "env"));
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first '=' separates: "A=b=c" gives the name A and the value "b=c", and "A="
        // gives an empty value. A blank line has no '=' and fails the test.
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            ADD_FAILURE() << "env line without '=': " << line;
            continue;
        }
        environment.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return environment;
}

}  // namespace

// Counts the replacements made. Text just inserted is not searched again, and `from` must not be
// empty, or the loop would not end.
int replaceAll(std::string &text, const std::string &from, const std::string &to) {
    int replaced = 0;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        ++replaced;
    }
    return replaced;
}

std::vector<std::string> Dialogue::names() {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(SHOP_DIALOGUES_DIR)) {
        if (entry.is_directory()) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Directory iteration has no fixed order; sorting gives the same list on every run.
    std::sort(names.begin(), names.end());
    return names;
}

Dialogue Dialogue::read(const std::string &name) {
    const fs::path folder = fs::path(SHOP_DIALOGUES_DIR) / name;
    expectOnlyKnownFiles(folder);
    Dialogue dialogue;
    dialogue.name = name;
    dialogue.input = readFile(folder / "input");
    dialogue.expectedOutput = readFile(folder / "expected");
    dialogue.expectedErrors = readIfThere(folder / "expected-stderr");
    dialogue.environment = readEnvironment(folder);
    dialogue.catalogue = readCatalogue(folder);
    // Only the presence of this file counts; its contents are not read.
    dialogue.alsoWithoutFinalLineBreak = fs::exists(folder / "also-without-final-line-break");
    return dialogue;
}

// Covers the input, both expected outputs and the catalogue's contents, but not the environment or
// the file names. One match in the input and two in the expected output return 3; a result of 0
// tells the caller that nothing matched.
int Dialogue::replace(const std::string &from, const std::string &to) {
    int replaced = replaceAll(input, from, to) + replaceAll(expectedOutput, from, to) +
                   replaceAll(expectedErrors, from, to);
    for (auto &[file, contents] : catalogue) {
        replaced += replaceAll(contents, from, to);
    }
    return replaced;
}

void Dialogue::layOut(const ScratchDirectory &directory) const {
    for (const auto &[file, contents] : catalogue) {
        directory.writeFile(file, contents);
    }
}

void Dialogue::expectSpokenIn(const ScratchDirectory &directory) const {
    subprocess::Outcome outcome = shop_program::run(directory.path(), input, environment);
    // Ends the check here, since the status and output of a shop that was cut off would only add
    // misleading failures.
    ASSERT_FALSE(outcome.timedOut) << "the shop did not end";
    EXPECT_EQ(outcome.killedBySignal, 0);
    EXPECT_EQ(outcome.exitStatus, 0);
    // A mismatch in megabytes of output would bury the report, so the whole
    // comparison is one truth value when the texts are large.
    if (expectedOutput.size() < 100000) {
        EXPECT_EQ(outcome.standardOutput, expectedOutput);
    } else {
        EXPECT_TRUE(outcome.standardOutput == expectedOutput)
            << "standard output of " << outcome.standardOutput.size() << " bytes, expected "
            << expectedOutput.size();
    }
    EXPECT_EQ(outcome.standardError, expectedErrors);
}
