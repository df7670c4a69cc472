#pragma once

#include <map>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "Subprocess.h"

// A scripted dialogue with the shop, as a folder under tests/shop/dialogues
// holds it. The folder is named after the behaviour it guards and holds:
//   input                 the bytes typed on standard input
//   expected              the whole standard output, byte for byte
//   expected-stderr       (optional) the whole standard error; when absent,
//                         standard error must be empty
//   clothing.dat, weapon.dat, survivalgear.dat
//                         the catalogue files in the working directory; a
//                         file that is not there is missing for the shop too
//   use-sample-catalogue  (empty) use the bundled catalogue in data/ instead
//   env                   (optional) VAR=value lines for the shop's environment
//   also-without-final-line-break
//                         (empty) run once more with the input's last line
//                         break removed, expecting the very same output
// Replaces every `from` in `text` by `to`, and returns how many it replaced.
int replaceAll(std::string &text, const std::string &from, const std::string &to);

struct Dialogue {
    std::string name;
    std::string input;
    std::string expectedOutput;
    std::string expectedErrors;
    subprocess::Environment environment;
    // The catalogue files by name, each with its contents.
    std::map<std::string, std::string> catalogue;
    bool alsoWithoutFinalLineBreak = false;

    // The names of all dialogue folders, sorted.
    static std::vector<std::string> names();

    // Reads the folder `name`. A file that a folder cannot hold, such as a
    // misspelt one that would silently be left out, fails the current test.
    static Dialogue read(const std::string &name);

    // Replaces every `from` by `to` in the input, the expected texts and the
    // catalogue files, and returns how many it replaced.
    int replace(const std::string &from, const std::string &to);

    // Writes the catalogue files into `directory`.
    void layOut(const ScratchDirectory &directory) const;

    // Runs the shop in `directory` on the input, and checks that it ends
    // with status 0 after printing exactly the expected texts.
    void expectSpokenIn(const ScratchDirectory &directory) const;
};
