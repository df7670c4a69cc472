#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalogue/LargeMemory.h"

struct stat;

using Bytes = std::unique_ptr<char[], large_memory::Free>;

// The bytes of a whole file, as a scanner that read them hands them over.
struct FileBytes {
    Bytes data;
    std::size_t size = 0;
};

// Reads the tokens of a catalogue file in large blocks and hands them out one
// by one, exactly as formatted extraction from an input stream in the classic
// "C" locale hands them out: a token is a maximal run of bytes other than
// space, \t, \n, \v, \f and \r, and a number is taken as extraction of a
// double takes it, stopping, failing and reaching the end where that does.
// Like a stream it has a failed state, an end-of-file state and a read-error
// state; once failed or at the end, every read fails and reads nothing.
// Unlike a stream it knows the line it is on.
//
// Opened whole, it reads the whole file into one buffer before the first
// token, and its bytes never move: a token can then be read as a view of
// them, and the bytes taken over by whoever keeps such views. The file is
// read, not mapped, so that an operator rewriting it in place cannot change
// or take away bytes that a running shop holds.
class RecordScanner {
  public:
    // Bytes read from the file at a time. A token or number longer than a
    // block still comes out whole: the buffer grows to hold it.
    static constexpr std::size_t defaultBlockSize = std::size_t{64} * 1024;

    // REQUIRES: blockSize > 0
    explicit RecordScanner(std::size_t blockSize = defaultBlockSize);
    ~RecordScanner();
    RecordScanner(const RecordScanner &) = delete;
    RecordScanner &operator=(const RecordScanner &) = delete;

    // Opens `fileName` for reading. Returns false, with openProblem() telling
    // why, when it cannot be opened or is a FIFO, a device or a socket, which
    // would block, never end, or act on being opened. A directory opens, and
    // fails at its first read.
    bool open(const char *fileName);

    // Opens `fileName` as open does and reads all of it. A read error is
    // kept and shows when the reads get to where it happened, as it would
    // in blocks.
    bool openWhole(const char *fileName);

    // Why the last open failed: the system's reason, or the kind of file
    // that was refused.
    std::string openProblem() const;

    // Skips whitespace and returns true when a token follows it. At the end of
    // the file returns false and leaves only the end-of-file state set, as a
    // file that ends in whitespace, or with nothing, is simply done.
    bool skipToToken();

    // Reads the next token into `token`, as `stream >> token` does.
    void readToken(std::string &token);

    // Reads the next token as a view of the bytes.
    // REQUIRES: opened whole; the view lasts as long as the bytes.
    void readToken(std::string_view &token);

    // The next unread byte.
    const char *position() const { return next; }

    // Hands over the bytes of a scanner opened whole. They stay where they
    // are, and the scanner goes on reading them, so they must outlive it.
    FileBytes takeBytes() {
        auto size = static_cast<std::size_t>(end - buffer.get());
        return {std::move(buffer), size};
    }

    // Reads the next number into `number`, as `stream >> number` does: on a
    // number that is not one, `number` becomes 0; on one beyond the range of
    // a double, the largest double of its sign; both fail the scanner.
    void readNumber(double &number);

    // The last number read as the file spells it, and whether a token goes on
    // right after it: then the rest of that token is read as the next one.
    const std::string &lastNumberText() const;
    bool lastNumberRunsOn() const { return numberRunsOn; }

    // Returns true and sets `cents` when the last number read is a whole
    // number of cents as the file spells it: at most two decimals and no
    // exponent. Rounding its double to the cent gives exactly that.
    bool lastNumberInCents(std::int64_t &cents) const {
        cents = numberCents;
        return numberInCents;
    }

    // Puts the scanner in the failed state, as a bad field of a record does.
    void setFailed() { failedState = true; }

    // Leaves the failed and end-of-file states; a read error stays.
    void clear();

    // Returns true iff no read has failed.
    explicit operator bool() const { return !failedState && !readErrorState; }
    bool endReached() const { return endState; }
    bool readError() const { return readErrorState; }

    // The errno of the failed open or read, or 0.
    int errorNumber() const { return error; }

    // The line of the next unread byte, counted from 1. At the end of the
    // file that is the file's last line: a final line break ends a line and
    // starts none.
    long line() const { return pastFinalLineBreak() ? lineNumber - 1 : lineNumber; }

  private:
    bool good() const { return !failedState && !endState && !readErrorState; }
    bool pastFinalLineBreak() const { return fileDone && next == end && endsInLineBreak; }
    bool refuses(const struct stat &status);
    bool skipWhitespace();
    bool skipWhitespaceInNextBlocks();
    std::size_t readTokenLength();
    void readWhole();
    void keepNumberText() const;
    bool refill();
    void makeRoom();

    int descriptor = -1;
    std::size_t capacity;
    Bytes buffer;
    // The unread bytes are [next, end).
    const char *next = nullptr;
    const char *end = nullptr;
    bool fileDone = false;
    bool endsInLineBreak = false;
    bool failedState = false;
    bool endState = false;
    bool readErrorState = false;
    int error = 0;
    // The errno of a read error met while the whole file was read, until
    // the reads get there.
    int laterError = 0;
    // The kind of file that open refused, or null.
    const char *refusedKind = nullptr;
    off_t openedSize = 0;
    long lineNumber = 1;
    // The last number's text is copied only when it is asked for, or before
    // a refill moves it; until then it is the bytes from numberStart on.
    mutable std::string numberText;
    mutable const char *numberStart = nullptr;
    std::size_t numberLength = 0;
    bool numberRunsOn = false;
    bool numberInCents = false;
    std::int64_t numberCents = 0;
};
