#include "catalogue/LineCountingFileBuffer.h"

#include <cstddef>

namespace {

// Counts in blocks of a fixed size, which the compiler turns into vector
// compares; a catalogue holds a line break every few dozen bytes.
int countLineBreaks(const char *first, const char *last) {
    constexpr std::ptrdiff_t block = 32;
    int lineBreaks = 0;
    for (; last - first >= block; first += block) {
        unsigned char inBlock = 0;
        for (std::ptrdiff_t i = 0; i < block; ++i) {
            inBlock += static_cast<unsigned char>(first[i] == '\n');
        }
        lineBreaks += inBlock;
    }
    for (; first != last; ++first) {
        lineBreaks += static_cast<int>(*first == '\n');
    }
    return lineBreaks;
}

}  // namespace

int LineCountingFileBuffer::recordStartLine() {
    resolveMark();
    return markLine;
}

int LineCountingFileBuffer::line() {
    resolveMark();
    countUpTo(gptr());
    bool pastFinalLineBreak = atEnd && gptr() == egptr() && lastByteWasLineBreak;
    return lineBreaks + (pastFinalLineBreak ? 0 : 1);
}

LineCountingFileBuffer::int_type LineCountingFileBuffer::underflow() {
    if (gptr() < egptr()) {
        return std::filebuf::underflow();
    }
    resolveMark();
    countUpTo(egptr());
    if (eback() < egptr()) {
        lastByteWasLineBreak = egptr()[-1] == '\n';
    }
    int_type next = std::filebuf::underflow();
    counted = eback();
    atEnd = traits_type::eq_int_type(next, traits_type::eof());
    return next;
}

// The mark points into the get area, so its line is settled before the area
// is refilled or counted past it.
void LineCountingFileBuffer::resolveMark() {
    if (markPending) {
        countUpTo(mark);
        markLine = lineBreaks + 1;
        markPending = false;
    }
}

void LineCountingFileBuffer::countUpTo(const char *position) {
    if (counted == nullptr) {
        return;
    }
    lineBreaks += countLineBreaks(counted, position);
    counted = position;
}
