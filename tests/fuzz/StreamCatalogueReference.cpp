/*
 * Reads a catalogue file with operator>> and notes the products, their lines and how the load
 * ended. streamRecordFollows leaves the stream at a record's first byte, so the position taken
 * next gives its first line. PositionedLines turns positions into lines from its own copy of the
 * file, and noteEnding judges the state that the loop leaves.
 */
#include "StreamCatalogueReference.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "catalogue/Money.h"

namespace {

void readRecord(std::istream &in, int textsAfterPrice, LoadedProduct &product) {
    product.texts.resize(2 + static_cast<std::size_t>(textsAfterPrice));
    double dollars = 0;
    in >> product.texts[0] >> product.texts[1] >> dollars;
    Money price;
    // The stream is tested first, so that only a price that was read is converted. One that
    // fromDollars refuses fails the stream, and the texts below are then not read.
    if (in && !Money::fromDollars(dollars, price)) {
        in.setstate(std::ios::failbit);
    }
    product.cents = price.cents();
    for (int text = 0; text < textsAfterPrice; ++text) {
        in >> product.texts[2 + static_cast<std::size_t>(text)];
    }
}

class PositionedLines {
  public:
    explicit PositionedLines(const std::string &path) {
        std::ifstream whole(path, std::ios::binary);
        contents.assign(std::istreambuf_iterator<char>(whole), std::istreambuf_iterator<char>());
    }

    int of(std::istream &in) const {
        // Asks the buffer and not the stream, because tellg() gives -1 once the stream has failed,
        // which is when the stop line is needed.
        auto position = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        return static_cast<int>(lineAt(contents, static_cast<std::size_t>(position)));
    }

  private:
    std::string contents;
};

void noteEnding(const std::istream &in, CatalogueFileLoad &load) {
    if (in.bad()) {
        load.ending = CatalogueFileLoad::Ending::cannotRead;
        load.systemError = std::strerror(errno);
    } else if (in.fail()) {
        // With bytes left over, only the price can have failed, since a text takes any token.
        load.ending = in.eof() ? CatalogueFileLoad::Ending::incompleteRecord
                               : CatalogueFileLoad::Ending::badPrice;
    }
}

}  // namespace

LoadedFile loadByStreamExtraction(const std::string &path, int textsAfterPrice) {
    LoadedFile file;
    file.load.fileName = path;
    std::ifstream in(path);
    if (!in.is_open()) {
        file.load.ending = CatalogueFileLoad::Ending::cannotOpen;
        file.load.systemError = std::strerror(errno);
        return file;
    }
    PositionedLines lines(path);
    while (streamRecordFollows(in)) {
        LoadedProduct product;
        product.firstLine = lines.of(in);
        readRecord(in, textsAfterPrice, product);
        if (!in) {
            file.load.record = file.load.products + 1;
            file.load.recordLine = product.firstLine;
            file.load.stopLine = lines.of(in);
            break;
        }
        product.lastLine = lines.of(in);
        file.products.push_back(product);
        ++file.load.products;
    }
    noteEnding(in, file.load);
    return file;
}

// Whitespace after the last record is not a record; at the end of the file
// the sentry fails the stream, which only means the file is done.
bool streamRecordFollows(std::istream &in) {
    std::istream::sentry skipped(in);
    if (!skipped && in.eof() && !in.bad()) {
        in.clear(std::ios::eofbit);
    }
    return static_cast<bool>(skipped);
}

long lineAt(std::string_view contents, std::size_t position) {
    std::string_view before = contents.substr(0, position);
    // For the four bytes "a\nb\n", position 4 gives 1 + 2 - 1 = 2, the last line, and position 2,
    // at the b, gives 1 + 1 - 0 = 2.
    bool pastFinalLineBreak =
        position == contents.size() && !before.empty() && before.back() == '\n';
    return 1 + static_cast<long>(std::count(before.begin(), before.end(), '\n')) -
           static_cast<long>(pastFinalLineBreak);
}
