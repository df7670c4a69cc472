#include "catalogue/RecordScanner.h"

#include "catalogue/LargeMemory.h"
#include "catalogue/TokenBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

using token_bytes::isSpace;
using token_bytes::tokenEnd;

// Skips the whitespace from `at` on, adding its line breaks to `lines`.
const char *spaceEnd(const char *at, const char *last, long &lines) {
    long breaks = 0;
    while (at != last && isSpace(*at)) {
        breaks += *at == '\n';
        ++at;
    }
    lines += breaks;
    return at;
}

bool isDigit(char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c) - '0') <= 9;
}

bool isSign(char c) {
    return c == '+' || c == '-';
}

// Powers of ten that are doubles exactly.
constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t exactLimit = std::uint64_t{1} << 53;

// What extraction of a double takes from the front of some bytes.
struct NumberText {
    std::size_t length = 0;
    // It ran up to the end of the bytes, so more bytes could make it longer.
    bool cutOff = false;
    // It is a whole number: digits, maybe a point, maybe an exponent with
    // digits. Otherwise the extraction fails, having taken `length` bytes.
    bool complete = false;
    // Its digits without the point, while they stay below 2^53, and how
    // many of them follow the point.
    std::uint64_t digits = 0;
    std::size_t fractionDigits = 0;
    // It has no exponent, and every digit went into `digits`.
    bool plain = true;

    // Returns true and sets `value` when the number is at most 2^53 once its
    // point is taken away and has at most 22 digits after the point, without
    // an exponent, as prices are. Then both the digits and the power of ten
    // are doubles exactly, and IEEE division rounds their quotient correctly,
    // to the double that strtod gives.
    bool exactQuotient(bool negative, double &value) const {
        if (!plain || digits > exactLimit || fractionDigits >= std::size(powersOfTen)) {
            return false;
        }
        value = static_cast<double>(digits) / powersOfTen[fractionDigits];
        value = negative ? -value : value;
        return true;
    }

    // Returns true and sets `cents` when the number has at most two decimals
    // and no exponent, and every digit went into `digits`.
    bool wholeCents(bool negative, std::int64_t &cents) const {
        if (!plain || digits > exactLimit || fractionDigits > 2) {
            return false;
        }
        static constexpr std::int64_t centsPerDigit[] = {100, 10, 1};
        cents = static_cast<std::int64_t>(digits) * centsPerDigit[fractionDigits];
        cents = negative ? -cents : cents;
        return true;
    }

    // Takes one more digit, counting it as a decimal after `point`.
    void addDigit(char c, bool point) {
        if (digits < exactLimit) {
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            fractionDigits += point;
        } else {
            plain = false;
        }
    }
};

// Takes the longest front of [first, last) that the stream's number parser
// takes: a sign; digits with at most one point among them; once a digit is
// seen, an e or E, a sign and the exponent's digits. The parser takes these
// characters before it knows whether they make a number, so "1e", "+" and
// "." are taken and fail, and "12abc" gives 12 and leaves "abc". The digits
// are gathered on the way, so that a price needs no second pass.
NumberText scanNumber(const char *first, const char *last) {
    const char *at = first;
    if (at != last && isSign(*at)) {
        ++at;
    }
    bool point = false;
    bool exponent = false;
    bool mantissaDigits = false;
    bool exponentDigits = false;
    NumberText text;
    text.cutOff = true;
    while (at != last) {
        char c = *at;
        if (isDigit(c)) {
            if (exponent) {
                exponentDigits = true;
            } else {
                mantissaDigits = true;
                text.addDigit(c, point);
            }
        } else if (c == '.' && !point && !exponent) {
            point = true;
        } else if ((c == 'e' || c == 'E') && !exponent && mantissaDigits) {
            exponent = true;
            text.plain = false;
            if (++at != last && isSign(*at)) {
                ++at;
            }
            continue;
        } else {
            text.cutOff = false;
            break;
        }
        ++at;
    }
    text.length = static_cast<std::size_t>(at - first);
    text.complete = mantissaDigits && (!exponent || exponentDigits);
    return text;
}

// The value of a complete number text, correctly rounded as strtod rounds
// it; beyond the range of a double, an infinity.
double numberValue(const char *first, const char *last, const NumberText &text) {
    double value = 0;
    if (text.exactQuotient(*first == '-', value)) {
        return value;
    }
    if (*first == '+') {
        ++first;
    }
    auto [stop, problem] = std::from_chars(first, last, value);
    if (problem == std::errc() && stop == last) {
        return value;
    }
    // Beyond the range of a double, from_chars reports an error where strtod
    // gives an infinity, or a zero or subnormal when the number is tiny.
    std::string copy(first, last);
    return std::strtod(copy.c_str(), nullptr);
}

Bytes allocate(std::size_t size) {
    return Bytes(static_cast<char *>(large_memory::allocate(size)));
}

// The kind of a file that is no catalogue and is not even to be read, or
// null for a regular file or a directory.
const char *refusedKindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return S_ISSOCK(mode) ? "a socket" : nullptr;
}

}  // namespace

RecordScanner::RecordScanner(std::size_t blockSize)
    : capacity(blockSize), buffer(allocate(blockSize)) {
    next = end = buffer.get();
}

RecordScanner::~RecordScanner() {
    if (descriptor >= 0) {
        close(descriptor);
    }
}

bool RecordScanner::open(const char *fileName) {
    // The kind is looked at before opening, since opening a FIFO waits for a
    // writer and opening a device may act on it, and again after, in case the
    // name was given to another file in between.
    struct stat status {};
    if (stat(fileName, &status) == 0 && refuses(status)) {
        return false;
    }
    descriptor = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        error = errno;
        return false;
    }
    if (fstat(descriptor, &status) == 0 && refuses(status)) {
        close(descriptor);
        descriptor = -1;
        return false;
    }
    openedSize = status.st_size;
    return true;
}

bool RecordScanner::openWhole(const char *fileName) {
    if (!open(fileName)) {
        return false;
    }
    readWhole();
    return true;
}

// The buffer starts at the size the file had when opened, and one byte
// more, so that the read that finds the end needs no larger one; a file
// that grows meanwhile doubles it. Nothing has been handed out yet, so the
// bytes may still move.
void RecordScanner::readWhole() {
    capacity = static_cast<std::size_t>(std::max<off_t>(openedSize, 0)) + 1;
    buffer = allocate(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            Bytes larger = allocate(capacity * 2);
            std::memcpy(larger.get(), buffer.get(), used);
            buffer = std::move(larger);
            capacity *= 2;
        }
        ssize_t got = read(descriptor, buffer.get() + used, capacity - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            laterError = got < 0 ? errno : 0;
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    close(descriptor);
    descriptor = -1;
    large_memory::trim(buffer.get(), used, capacity);
    next = buffer.get();
    end = next + used;
    endsInLineBreak = used > 0 && end[-1] == '\n';
    fileDone = true;
}

bool RecordScanner::refuses(const struct stat &status) {
    refusedKind = refusedKindOf(status.st_mode);
    return refusedKind != nullptr;
}

std::string RecordScanner::openProblem() const {
    if (refusedKind != nullptr) {
        return std::string("it is ") + refusedKind + ", not a regular file";
    }
    return std::strerror(error);
}

// The sentry of every formatted read: a scanner that has failed, or is at
// the end, fails the read; otherwise whitespace is skipped, and the end of
// the file fails the read and sets the end-of-file state.
inline bool RecordScanner::skipWhitespace() {
    if (!good()) {
        failedState = true;
        return false;
    }
    next = spaceEnd(next, end, lineNumber);
    return next != end || skipWhitespaceInNextBlocks();
}

bool RecordScanner::skipToToken() {
    bool found = skipWhitespace();
    if (!found && endState && !readErrorState) {
        failedState = false;
    }
    return found;
}

void RecordScanner::readToken(std::string &token) {
    if (!skipWhitespace()) {
        return;
    }
    std::size_t length = readTokenLength();
    token.assign(next - length, length);
}

void RecordScanner::readToken(std::string_view &token) {
    if (!skipWhitespace()) {
        return;
    }
    std::size_t length = readTokenLength();
    token = std::string_view(next - length, length);
}

// The token stays unread until its end is found, so that a refill keeps it;
// its length counts from the unread bytes, which a refill may move. Returns
// its length, the token then just behind the unread bytes.
std::size_t RecordScanner::readTokenLength() {
    auto length = static_cast<std::size_t>(tokenEnd(next, end) - next);
    while (next + length == end && refill()) {
        length = static_cast<std::size_t>(tokenEnd(next + length, end) - next);
    }
    next += length;
    endState = next == end && !readErrorState;
    return length;
}

void RecordScanner::readNumber(double &number) {
    if (!skipWhitespace()) {
        return;
    }
    NumberText text;
    do {
        text = scanNumber(next, end);
    } while (text.cutOff && refill());
    const char *start = next;
    next = start + text.length;
    if (readErrorState) {
        return;
    }
    endState = text.cutOff;
    numberStart = start;
    numberLength = text.length;
    numberRunsOn = next != end && !isSpace(*next);
    number = text.complete ? numberValue(start, next, text) : 0;
    numberInCents = text.complete && text.wholeCents(*start == '-', numberCents);
    if (!text.complete || std::isinf(number)) {
        failedState = true;
        if (std::isinf(number)) {
            number = std::copysign(std::numeric_limits<double>::max(), number);
        }
    }
}

const std::string &RecordScanner::lastNumberText() const {
    keepNumberText();
    return numberText;
}

// A price is asked for its text only by shop check, so the shop's own load
// copies no text for it.
void RecordScanner::keepNumberText() const {
    if (numberStart != nullptr) {
        numberText.assign(numberStart, numberLength);
        numberStart = nullptr;
    }
}

void RecordScanner::clear() {
    failedState = false;
    endState = false;
}

// The whitespace that reaches the end of the buffer goes on in the blocks
// after it, in a function of its own, so that the usual sentry stays small
// enough to be inlined into the reads.
bool RecordScanner::skipWhitespaceInNextBlocks() {
    while (refill()) {
        next = spaceEnd(next, end, lineNumber);
        if (next != end) {
            return true;
        }
    }
    endState = !readErrorState;
    failedState = true;
    return false;
}

// Reads the next block behind the unread bytes, which stay, moved to the
// front of the buffer. Returns false, having read nothing, at the end of the
// file or on a read error, which sets the read-error state.
bool RecordScanner::refill() {
    if (fileDone || descriptor < 0) {
        if (laterError != 0) {
            readErrorState = true;
            error = laterError;
            laterError = 0;
        }
        return false;
    }
    keepNumberText();
    makeRoom();
    char *space = buffer.get() + (end - buffer.get());
    ssize_t got = 0;
    do {
        got = read(descriptor, space, capacity - static_cast<std::size_t>(space - buffer.get()));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        fileDone = true;
        if (got < 0) {
            readErrorState = true;
            error = errno;
        }
        return false;
    }
    end += got;
    endsInLineBreak = end[-1] == '\n';
    return true;
}

// Moves the unread bytes to the front, first doubling the buffer when they
// fill more than half of it, so that every read has at least half a buffer to
// fill and a long token is copied a number of times that grows only with the
// logarithm of its length.
void RecordScanner::makeRoom() {
    auto kept = static_cast<std::size_t>(end - next);
    if (kept > capacity / 2) {
        Bytes larger = allocate(capacity * 2);
        std::memcpy(larger.get(), next, kept);
        buffer = std::move(larger);
        capacity *= 2;
    } else if (kept > 0) {
        std::memmove(buffer.get(), next, kept);
    }
    next = buffer.get();
    end = next + kept;
}
