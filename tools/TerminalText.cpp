#include "tools/TerminalText.h"

#include <clocale>
#include <cwchar>

namespace {

// One character or stray byte of a text, as the terminal shows it.
struct Piece {
    std::size_t length = 1;  // bytes of the input it takes
    bool printable = false;
    int width = 1;
};

// The length of the UTF-8 sequence that `lead` starts and the smallest code
// point it may encode; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead, char32_t &smallest) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        smallest = 0x80;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        smallest = 0x800;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        smallest = 0x10000;
        return 4;
    }
    return 0;
}

// Decodes the character at `at`; false for bytes that are not valid UTF-8
// there (a stray continuation, a cut sequence, an overlong form, a
// surrogate, beyond U+10FFFF).
bool decode(const std::string &bytes, std::size_t at, char32_t &code, std::size_t &length) {
    char32_t smallest = 0;
    length = sequenceLength(static_cast<unsigned char>(bytes[at]), smallest);
    if (length == 0 || at + length > bytes.size()) {
        return false;
    }
    code = static_cast<unsigned char>(bytes[at]) & (0x7F >> length);
    for (std::size_t next = 1; next < length; ++next) {
        auto byte = static_cast<unsigned char>(bytes[at + next]);
        if ((byte & 0xC0) != 0x80) {
            return false;
        }
        code = (code << 6) | (byte & 0x3F);
    }
    return code >= smallest && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

bool steersTerminal(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// The width of `code` in the UTF-8 locale, or -1 where it cannot be printed.
int columns(char32_t code) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr) {
        return 1;
    }
    locale_t previous = uselocale(utf8);
    int width = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    return width;
}

Piece pieceAt(const std::string &bytes, std::size_t at) {
    Piece piece;
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
        piece.printable = !steersTerminal(byte);
        return piece;
    }
    char32_t code = 0;
    std::size_t length = 0;
    if (!decode(bytes, at, code, length)) {
        return piece;
    }
    piece.length = length;
    if (steersTerminal(code)) {
        return piece;
    }
    piece.width = columns(code);
    piece.printable = piece.width >= 0;
    piece.width = piece.printable ? piece.width : 1;
    return piece;
}

}  // namespace

TerminalText TerminalText::fitted(const std::string &bytes, std::size_t maxWidth) {
    TerminalText shown;
    // What is kept when the text turns out too wide: all that fits in one
    // column less, with the combining characters that follow it.
    std::size_t keptLength = 0;
    std::size_t keptWidth = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        Piece piece = pieceAt(bytes, at);
        auto width = static_cast<std::size_t>(piece.width);
        if (shown.width + width > maxWidth) {
            shown.text.resize(keptLength);
            shown.text += "\u2026";
            shown.width = keptWidth + 1;
            return shown;
        }
        if (piece.printable) {
            shown.text.append(bytes, at, piece.length);
        } else {
            shown.text += '?';
        }
        shown.width += width;
        if (shown.width < maxWidth) {
            keptLength = shown.text.size();
            keptWidth = shown.width;
        }
        at += piece.length;
    }
    return shown;
}
