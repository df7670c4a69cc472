// Reads the same file through the catalogue's record scanner and through
// formatted extraction from a std::ifstream, the same reads in the same order,
// and aborts at the first read where the two differ: in the token, the number
// (bit for bit), the failed, end-of-file and read-error states, or the line.
// Then loads the same bytes as each of the three catalogue files, through the
// catalogue's loader and through stream extraction, and aborts when the
// products, their lines, the count, the stop or the diagnostic differ.
//
// The first byte of the input picks the scanner's block size (tiny ones make
// every token cross blocks) or opens it whole, its tokens then read as views
// of its bytes; the second the pattern of reads; the rest is the file. After a failed read that is
// not at the end both sides are cleared and read on, so that where a failed number leaves the rest
// is compared too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "FuzzWorkspace.h"
#include "LoadComparison.h"
#include "StreamCatalogueReference.h"
#include "catalogue/RecordScanner.h"

namespace {

const char *const fileName = "scanned.dat";

// s: skip to the next record, t: a token, n: a number. The first three are
// the records of the three catalogue files.
const char *const readPatterns[] = {"sttntt", "sttnt", "sttntt", "n",  "t",
                                    "tn",     "nnt",   "sn",     "stn"};

struct Reading {
    std::string token;
    double number = -12345.678;
    bool found = false;
    bool failed = false;
    bool end = false;
    bool readError = false;
    long line = 0;
};

const FuzzWorkspace &workspace() {
    static const FuzzWorkspace theWorkspace;
    return theWorkspace;
}

long streamLine(std::ifstream &in, std::string_view contents) {
    auto position = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    return lineAt(contents, static_cast<std::size_t>(position));
}

Reading readStream(std::ifstream &in, char kind, std::string_view contents) {
    Reading reading;
    if (kind == 's') {
        reading.found = streamRecordFollows(in);
    } else if (kind == 't') {
        in >> reading.token;
    } else {
        in >> reading.number;
    }
    reading.failed = in.fail();
    reading.end = in.eof();
    reading.readError = in.bad();
    reading.line = streamLine(in, contents);
    return reading;
}

Reading readScanner(RecordScanner &scanner, char kind, bool whole) {
    Reading reading;
    if (kind == 's') {
        reading.found = scanner.skipToToken();
    } else if (kind == 't' && whole) {
        std::string_view token;
        scanner.readToken(token);
        reading.token = token;
    } else if (kind == 't') {
        scanner.readToken(reading.token);
    } else {
        scanner.readNumber(reading.number);
    }
    reading.failed = !scanner;
    reading.end = scanner.endReached();
    reading.readError = scanner.readError();
    reading.line = scanner.line();
    return reading;
}

void print(const char *side, const Reading &reading) {
    std::fprintf(stderr, "%s: found %d token \"%s\" number %a failed %d end %d error %d line %ld\n",
                 side, reading.found, reading.token.c_str(), reading.number, reading.failed,
                 reading.end, reading.readError, reading.line);
}

// Tells -0 from 0 and one NaN from another, as == does not.
std::uint64_t bitsOf(double number) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return bits;
}

void compare(const Reading &stream, const Reading &scanner, std::size_t readNumber) {
    if (stream.token == scanner.token && bitsOf(stream.number) == bitsOf(scanner.number) &&
        stream.found == scanner.found && stream.failed == scanner.failed &&
        stream.end == scanner.end && stream.readError == scanner.readError &&
        stream.line == scanner.line) {
        return;
    }
    std::fprintf(stderr, "read %zu differs\n", readNumber);
    print("stream ", stream);
    print("scanner", scanner);
    std::abort();
}

std::size_t blockSizeFrom(std::uint8_t choice) {
    return choice >= 0x80 ? RecordScanner::defaultBlockSize : 1 + choice % 16;
}

bool opensWhole(std::uint8_t choice) {
    return choice >= 0xc0;
}

void compareReads(const std::string &contents, std::uint8_t blockChoice, std::string_view pattern) {
    workspace().writeFile(fileName, contents);
    std::ifstream stream(fileName);
    RecordScanner scanner(blockSizeFrom(blockChoice));
    bool whole = opensWhole(blockChoice);
    if (!stream.is_open() || !(whole ? scanner.openWhole(fileName) : scanner.open(fileName))) {
        std::abort();
    }
    // Every read but a failed one takes a byte, and a failed one is followed
    // by a clear, so this many reads always get to the end.
    std::size_t reads = 4 * contents.size() + 16;
    for (std::size_t done = 0; done < reads; ++done) {
        char kind = pattern[done % pattern.size()];
        Reading fromStream = readStream(stream, kind, contents);
        compare(fromStream, readScanner(scanner, kind, whole), done);
        if (fromStream.end) {
            break;
        }
        if (fromStream.failed) {
            stream.clear();
            scanner.clear();
        }
    }
}

}  // namespace

// libFuzzer calls its two entry points by these fixed names.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    workspace();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::string contents(reinterpret_cast<const char *>(data) + 2, size - 2);
    compareReads(contents, data[0], readPatterns[data[1] % std::size(readPatterns)]);
    compareLoads(workspace(), contents);
    return 0;
}
