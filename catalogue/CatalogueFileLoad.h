#pragma once

#include <string>

// How the loading of one catalogue file went: how many products it gave and,
// when it stopped early, why and where.
struct CatalogueFileLoad {
    enum class Ending { whole, cannotOpen, cannotRead, incompleteRecord, badPrice };

    // The file as the messages name it: the path that was opened.
    std::string fileName;
    int products = 0;
    Ending ending = Ending::whole;
    // The system's reason, when the file cannot be opened or read.
    std::string systemError;
    // The record that stopped the file, counted from 1, the line where its
    // first token is and the line where reading stopped.
    int record = 0;
    int recordLine = 0;
    int stopLine = 0;

    bool isWhole() const { return ending == Ending::whole; }

    // Returns what went wrong, beginning with the file and, for a record, its
    // line: "clothing.dat:14: record 4 (from line 13) has a price that is not
    // a valid amount; the rest of the file is skipped".
    // REQUIRES: !isWhole()
    std::string problem() const;
};
