/*
 * Reads a catalogue file by plain formatted extraction, as a second opinion on how it should load.
 * loadByStreamExtraction takes record after record until none follows or one fails, and noteEnding
 * then turns the stream's state into an ending. Line numbers come from a separate copy of the
 * file's bytes, in which lineAt counts line breaks up to the stream's position.
 */
#include "StreamCatalogueReference.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr double mostDollars = 1e9;

void readRecord(std::istream &in, int textsAfterPrice, LoadedProduct &product) {
    product.texts.resize(2 + static_cast<std::size_t>(textsAfterPrice));
    double dollars = 0;
    in >> product.texts[0] >> product.texts[1] >> dollars;
    // An amount beyond the limit, on either side of zero, fails the stream like an unreadable one,
    // so the texts after it are not read.
    if (in && !(std::isfinite(dollars) && std::fabs(dollars) <= mostDollars)) {
        in.setstate(std::ios::failbit);
    }
    // Rounded, since 19.99 has no exact binary form and cutting off could give 1998.
    product.cents = in ? std::llroundl(static_cast<long double>(dollars) * 100.0L) : 0;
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
        // Asks the buffer, as tellg returns -1 on a failed stream, and the line where a record
        // stopped is needed just then.
        auto position = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        return static_cast<int>(lineAt(contents, static_cast<std::size_t>(position)));
    }

  private:
    std::string contents;
};

void noteEnding(const std::istream &in, StreamLoad &load) {
    // Tested first because fail() is true here too. errno must still be that of the failed read.
    if (in.bad()) {
        load.ending = StreamLoad::Ending::cannotRead;
        load.systemError = std::strerror(errno);
    } else if (in.fail()) {
        load.ending =
            in.eof() ? StreamLoad::Ending::incompleteRecord : StreamLoad::Ending::badPrice;
    }
}

}  // namespace

// The index is the load order, by which compareLoads pairs the results.
const CatalogueFileKind catalogueFileKinds[3] = {
    {"clothing.dat", 2}, {"weapon.dat", 1}, {"survivalgear.dat", 2}};

std::string StreamLoad::problem() const {
    if (ending == Ending::cannotOpen) {
        return fileName + ": cannot be opened: " + systemError;
    }
    if (ending == Ending::cannotRead) {
        return fileName + ": cannot be read: " + systemError;
    }
    std::ostringstream text;
    text << fileName << ':' << stopLine << ": record " << record;
    if (recordLine != stopLine) {
        text << " (from line " << recordLine << ')';
    }
    text << (ending == Ending::incompleteRecord ? " is incomplete"
                                                : " has a price that is not a valid amount")
         << "; the rest of the file is skipped";
    return text.str();
}

LoadedFile loadByStreamExtraction(const std::string &path, int textsAfterPrice) {
    LoadedFile file;
    file.load.fileName = path;
    std::ifstream in(path);
    if (!in.is_open()) {
        file.load.ending = StreamLoad::Ending::cannotOpen;
        file.load.systemError = std::strerror(errno);
        return file;
    }
    PositionedLines lines(path);
    while (streamRecordFollows(in)) {
        LoadedProduct product;
        // Whitespace is already skipped, so this is the line of the record's first character.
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
    // Drops the failure but keeps end of file, so that noteEnding leaves the ending alone; a read
    // error stays.
    if (!skipped && in.eof() && !in.bad()) {
        in.clear(std::ios::eofbit);
    }
    return static_cast<bool>(skipped);
}

long lineAt(std::string_view contents, std::size_t position) {
    std::string_view before = contents.substr(0, position);
    bool pastFinalLineBreak =
        position == contents.size() && !before.empty() && before.back() == '\n';
    return 1 + static_cast<long>(std::count(before.begin(), before.end(), '\n')) -
           static_cast<long>(pastFinalLineBreak);
}
