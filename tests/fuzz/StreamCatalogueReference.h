#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// What loading one catalogue file gives, field by field, for comparing two
// ways of loading it.
struct LoadedProduct {
    // The record's texts in file order: name, model, then the category's own.
    std::vector<std::string> texts;
    std::int64_t cents = 0;
    int firstLine = 0;
    int lastLine = 0;

    bool operator==(const LoadedProduct &other) const {
        return texts == other.texts && cents == other.cents && firstLine == other.firstLine &&
               lastLine == other.lastLine;
    }
};

// How loading one file by stream extraction went, in the terms of the
// shop's catalogue guide, kept apart from the shop's own catalogue code so
// that the two can be compared.
struct StreamLoad {
    enum class Ending { whole, cannotOpen, cannotRead, incompleteRecord, badPrice };

    std::string fileName;
    int products = 0;
    Ending ending = Ending::whole;
    std::string systemError;
    // The record that stopped the file, counted from 1, the line of its
    // first token and the line where reading stopped.
    int record = 0;
    int recordLine = 0;
    int stopLine = 0;

    bool operator==(const StreamLoad &other) const {
        return fileName == other.fileName && products == other.products && ending == other.ending &&
               systemError == other.systemError && record == other.record &&
               recordLine == other.recordLine && stopLine == other.stopLine;
    }

    // The line that says why the file stopped, as doc/catalogue.md spells
    // it: "clothing.dat:14: record 4 (from line 13) has a price that is not
    // a valid amount; the rest of the file is skipped".
    // REQUIRES: ending != Ending::whole
    std::string problem() const;
};

struct LoadedFile {
    std::vector<LoadedProduct> products;
    StreamLoad load;
};

// A catalogue file of the shop's, in load order, and how many texts each of
// its records holds after the price.
struct CatalogueFileKind {
    const char *name;
    int textsAfterPrice;
};

extern const CatalogueFileKind catalogueFileKinds[3];

// Loads `path` by formatted extraction from a std::ifstream, the way the shop
// read its catalogue before it had a scanner of its own: each record a name,
// a model, a price read as a double and `textsAfterPrice` texts, up to the
// first record that fails the stream or whose price is not a finite amount
// of at most a billion dollars, rounded to the cent half away from zero. The lines come from the
// stream's read position in the file's bytes, counted apart from any scanner.
LoadedFile loadByStreamExtraction(const std::string &path, int textsAfterPrice);

// Skips whitespace and returns true when a token follows, as the shop looked
// for the next record on a stream; at the end of the file only eofbit stays.
bool streamRecordFollows(std::istream &in);

// The line, counted from 1, of the byte at `position` in `contents`. At the
// end that is the last line: a final line break ends a line and starts none.
long lineAt(std::string_view contents, std::size_t position);
