#pragma once

#include <cstddef>
#include <string>

// Text from the ledger made safe to print on the operator's terminal: valid
// UTF-8 with nothing in it that steers the terminal, and its width in
// terminal columns, so that a table of such texts lines up.
//
// Every C0 control, DEL, C1 control (U+0080 to U+009F), bidirectional
// control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), line
// or paragraph separator, character the terminal cannot print, and every
// byte that is not part of valid UTF-8 is shown as '?'. Widths are the C
// library's for the UTF-8 locale: 2 for wide characters, 0 for combining
// ones.
struct TerminalText {
    std::string text;
    std::size_t width = 0;

    // `bytes` made safe, cut to at most `maxWidth` columns: a text that is
    // wider keeps what fits in maxWidth - 1 columns and ends in "…".
    // REQUIRES: maxWidth >= 1
    static TerminalText fitted(const std::string &bytes, std::size_t maxWidth);
};
