/*
 * Runs RecordScanner over small files and writes down what each read gives, as one line of text
 * that is compared with the expected transcript. A case's letters choose the reads; readResult
 * performs one and transcript repeats them until the end of the file, clearing failures on the
 * way. Every case runs with several block sizes and must give the same line each time. The tests
 * after the table cover very long tokens, the text kept of the last number, and files that can't
 * be read or opened.
 */
#include "catalogue/RecordScanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "ScratchDirectory.h"

namespace {

struct Scan {
    const char *label;
    // A std::string, not a char pointer, because some contents hold NUL bytes; those cases pass
    // the length explicitly.
    std::string contents;
    // s: skip to a token, t: read a token, n: read a number, in turn.
    const char *reads;
    // Each read's result: "+" or "-" for a token found or not, the token,
    // the number, or "fail"; "$" after the read that reached the end of the
    // file. A failed read that is not at the end is followed by a clear.
    // Then the line the scanner stopped on.
    const char *transcript;
};

void PrintTo(const Scan &scan, std::ostream *out) {
    *out << scan.label;
}

std::string readResult(RecordScanner &scanner, char kind) {
    if (kind == 's') {
        return scanner.skipToToken() ? "+" : "-";
    }
    std::string token;
    double number = 0;
    if (kind == 't') {
        scanner.readToken(token);
    } else {
        scanner.readNumber(number);
    }
    // Checked before token and number are looked at, so whatever a failed read left in them never
    // gets into the transcript.
    if (!scanner) {
        return "fail";
    }
    if (kind == 'n') {
        char text[32];
        // 17 significant digits tell any two doubles apart, so a result that is off by the last
        // bit shows: 49.99 must come out as 49.990000000000002. The longest such text, about 24
        // characters, fits the buffer.
        std::snprintf(text, sizeof text, "%.17g", number);
        return text;
    }
    std::string shown;
    for (char c : token) {
        // A NUL is spelled out as \0 because the expected transcript is a C string, which would
        // end at a real one.
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    }
    return shown;
}

std::string transcript(const std::string &path, const std::string &reads, std::size_t blockSize) {
    RecordScanner scanner(blockSize);
    if (!scanner.open(path.c_str())) {
        return "cannot open";
    }
    std::string result;
    // The limit ends the loop even if a scanner never reports the end of the file.
    for (std::size_t done = 0; done < 100; ++done) {
        // The letters start over when they run out, so "n" alone reads numbers throughout: "- . 5"
        // gives fail, fail, 5. An empty `reads` would divide by zero.
        result += readResult(scanner, reads[done % reads.size()]);
        if (scanner.endReached()) {
            result += "$ ";
            break;
        }
        result += " ";
        // Lets the next read go on from where a failed one stopped: with "nt", "inf nan" gives
        // fail, inf, fail, nan.
        scanner.clear();
    }
    return result + "line " + std::to_string(scanner.line());
}

class ScannerReads : public testing::TestWithParam<Scan> {};

// Tiny blocks make every token and number cross from one block to the next.
TEST_P(ScannerReads, AsFormattedExtractionInEveryBlockSize) {
    const Scan &scan = GetParam();
    ScratchDirectory directory;
    directory.writeFile("scanned.dat", scan.contents);
    std::string path = directory.path() + "/scanned.dat";
    for (std::size_t blockSize :
         {std::size_t{1}, std::size_t{3}, RecordScanner::defaultBlockSize}) {
        EXPECT_EQ(transcript(path, scan.reads, blockSize), scan.transcript)
            << "block size " << blockSize;
    }
}

// What a failed number consumes differs: "inf" is left for the next token, but "1e" and "1e400"
// are used up, so x follows. A number ends at the first character that can't continue it, so 0x10
// reads as 0 and then x10. Underflow gives 0 and is no failure; overflow is one. Some literals are
// split after \xff because a following b would be taken as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Files, ScannerReads,
    testing::Values(
        Scan{"Record", "Jacket JK-200 49.99 L Outerwear\n", "sttnttt",
             "+ Jacket JK-200 49.990000000000002 L Outerwear fail$ line 1"},
        Scan{"AnyWhitespace", " \t\n\v\f\rCap\r\nHat", "tt", "Cap Hat$ line 3"},
        Scan{"OnlyWhitespace", "  \n \n", "s", "-$ line 2"}, Scan{"Empty", "", "t", "fail$ line 1"},
        Scan{"NulAndHighBytesAreTokenBytes", std::string("a\0b \xff\xa0", 6), "tt",
             "a\\0b \xff\xa0$ line 1"},
        Scan{"ControlAndHighBytesInLongTokens",
             std::string("\x01long\x1ftoken\x7fof\x80\xa0\xff"
                         "bytes\x0e\x1b\0nul eightchr\vnine\n",
                         43),
             "t",
             "\x01long\x1ftoken\x7fof\x80\xa0\xff"
             "bytes\x0e\x1b\\0nul eightchr nine fail$ line 1"},
        Scan{"PlusSign", "+5 x", "nt", "5 x$ line 1"},
        Scan{"InfinityAndNanAreNotNumbers", "inf nan", "nt", "fail inf fail nan$ line 1"},
        Scan{"ExponentWithoutDigits", "1e x 2E+ y", "nt", "fail x fail y$ line 1"},
        Scan{"ExponentAtTheEnd", "1e", "n", "fail$ line 1"},
        Scan{"Underflow", "1e-400 x", "nt", "0 x$ line 1"},
        Scan{"Overflow", "1e400 x", "nt", "fail x$ line 1"},
        Scan{"DigitsThenLetters", "12abc", "nt", "12 abc$ line 1"},
        Scan{"Hexadecimal", "0x10", "nt", "0 x10$ line 1"},
        Scan{"SecondPoint", "1.5.5", "nt", "1.5 .5$ line 1"},
        Scan{"LoneSignAndPoint", "- . 5", "n", "fail fail 5$ line 1"},
        Scan{"DigitsBeyondExactDoubles",
             "9007199254740993 900719925474099.3 1.0000000000000000000001 0.3 -1.005", "n",
             "9007199254740992 900719925474099.25 1 0.29999999999999999 -1.0049999999999999$ "
             "line 1"},
        // Few digits after many zeros: 22 decimals still divide exactly by
        // a power of ten, 23 need another way.
        Scan{"TwentyTwoAndTwentyThreeDecimals",
             "0.0000000000000000000001 0.00000000000000000000001 -0.00000000000000000000003", "n",
             "1e-22 9.9999999999999996e-24 -3e-23$ line 1"},
        Scan{"NumberAcrossLines", "\n\n123.25e1\nx", "nt", "1232.5 x$ line 4"}),
    [](const testing::TestParamInfo<Scan> &info) { return std::string(info.param.label); });

TEST(ScannerReads, TokenLongerThanManyBlocks) {
    ScratchDirectory directory;
    // 100000 is 6250 blocks of 16 exactly, so the token ends on a block's edge and the blank after
    // it comes with the next block.
    std::string token(100000, 'x');
    directory.writeFile("long.dat", token + " 7");
    RecordScanner scanner(16);
    ASSERT_TRUE(scanner.open((directory.path() + "/long.dat").c_str()));
    std::string read;
    double number = 0;
    scanner.readToken(read);
    scanner.readNumber(number);
    EXPECT_TRUE(scanner);
    EXPECT_EQ(read, token);
    EXPECT_EQ(number, 7);
}

// The blocks read after a number must not take its text with them.
TEST(ScannerReads, NumberTextOutlivesTheBlocksReadAfterIt) {
    ScratchDirectory directory;
    // The number stops at k, the first token read is "kg" and the second is the long run of x,
    // which spans many blocks even at size 64.
    directory.writeFile("price.dat", "7.50kg " + std::string(1000, 'x'));
    for (std::size_t blockSize : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        RecordScanner scanner(blockSize);
        ASSERT_TRUE(scanner.open((directory.path() + "/price.dat").c_str()));
        std::string token;
        double number = 0;
        scanner.readNumber(number);
        scanner.readToken(token);
        scanner.readToken(token);
        // The text stays as written, trailing zero included, where the double would only give 7.5.
        EXPECT_EQ(scanner.lastNumberText(), "7.50") << "block size " << blockSize;
        // True because "kg" follows the number without whitespace, and still so after two more
        // reads.
        EXPECT_TRUE(scanner.lastNumberRunsOn()) << "block size " << blockSize;
    }
}

TEST(ScannerReads, DirectoryIsAReadError) {
    ScratchDirectory directory;
    RecordScanner scanner;
    // Opening a directory succeeds; the error comes only with the first read.
    ASSERT_TRUE(scanner.open(directory.path().c_str()));
    EXPECT_FALSE(scanner.skipToToken());
    EXPECT_TRUE(scanner.readError());
    // A read error must not pass for the end of the file, or an unreadable file would look like an
    // empty one.
    EXPECT_FALSE(scanner.endReached());
    EXPECT_STREQ(std::strerror(scanner.errorNumber()), "Is a directory");
}

TEST(ScannerReads, MissingFileCannotBeOpened) {
    ScratchDirectory directory;
    RecordScanner scanner;
    EXPECT_FALSE(scanner.open((directory.path() + "/missing.dat").c_str()));
    // The error number is set by a failed open as well as by a failed read.
    EXPECT_STREQ(std::strerror(scanner.errorNumber()), "No such file or directory");
}

}  // namespace
