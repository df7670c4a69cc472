#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/CatalogueFileLoad.h"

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

struct LoadedFile {
    std::vector<LoadedProduct> products;
    CatalogueFileLoad load;
};

// Loads `path` by formatted extraction from a std::ifstream, the way the shop
// read its catalogue before it had a scanner of its own: each record a name,
// a model, a price read as a double and `textsAfterPrice` texts, up to the
// first record that fails the stream. The lines come from the stream's read
// position in the file's bytes, counted apart from any scanner.
LoadedFile loadByStreamExtraction(const std::string &path, int textsAfterPrice);

// Skips whitespace and returns true when a token follows, as the shop looked
// for the next record on a stream; at the end of the file only eofbit stays.
bool streamRecordFollows(std::istream &in);

// The line, counted from 1, of the byte at `position` in `contents`. At the
// end that is the last line: a final line break ends a line and starts none.
long lineAt(std::string_view contents, std::size_t position);
