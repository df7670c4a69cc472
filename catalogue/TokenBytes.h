#pragma once

#include <cstdint>
#include <cstring>

// The bytes of a catalogue file as tokens: a token is a maximal run of bytes
// other than the whitespace of the classic "C" locale (space, \t, \n, \v, \f
// and \r). The record scanner finds tokens with these, and the catalogue
// finds them again, in the bytes it keeps, when it prints a product.
namespace token_bytes {

// The whitespace as a table: one load a byte.
struct SpaceTable {
    bool space[256] = {};
    constexpr SpaceTable() {
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            space[static_cast<unsigned char>(c)] = true;
        }
    }
};
inline constexpr SpaceTable spaceTable;

inline bool isSpace(char c) {
    return spaceTable.space[static_cast<unsigned char>(c)];
}

// Sets the high bit of each byte of `word` that is below 0x21, as every
// whitespace byte is: exactly so up to the first such byte from the lowest,
// while the borrow may flag a byte above it too. A byte of 0x80 or above is
// never flagged.
constexpr std::uint64_t lowBytesFlagged(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    return (word - ones * 0x21) & ~word & highBits;
}

// The first byte from `at` on that is below 0x21, or `last`. Where a word
// holds its bytes in memory order from the lowest, it looks at eight bytes in
// one go, which spares the branch at each byte that the end of a token,
// different every time, would mispredict.
inline const char *lowByte(const char *at, const char *last) {
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; last - at >= 8; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if (std::uint64_t flagged = lowBytesFlagged(word)) {
            return at + __builtin_ctzll(flagged) / 8;
        }
    }
#endif
    while (at != last && static_cast<unsigned char>(*at) > 0x20) {
        ++at;
    }
    return at;
}

// The end of the token that starts at `at`: its first whitespace byte, or
// `last`. The position goes by value, so that it stays in a register.
inline const char *tokenEnd(const char *at, const char *last) {
    at = lowByte(at, last);
    while (at != last && !isSpace(*at)) {
        at = lowByte(at + 1, last);
    }
    return at;
}

// The first byte from `at` on that is not whitespace, or `last`.
inline const char *spaceEnd(const char *at, const char *last) {
    while (at != last && isSpace(*at)) {
        ++at;
    }
    return at;
}

}  // namespace token_bytes
