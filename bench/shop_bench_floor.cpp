// The floor of the catalogue load: reads the three catalogue files with
// read() in blocks of 64 KiB and counts their tokens, keeping nothing. No
// loader can be faster than reading the bytes, so the load's ratio to this
// says how far it is from that.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <iostream>

namespace {

bool isSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The tokens of the file, as runs of bytes other than whitespace; a run
// that straddles two blocks counts once.
long countTokens(const char *fileName) {
    int file = open(fileName, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return 0;
    }
    static unsigned char block[64 * 1024];
    long tokens = 0;
    bool inToken = false;
    for (ssize_t got = 0; (got = read(file, block, sizeof block)) > 0;) {
        for (ssize_t i = 0; i < got; ++i) {
            bool space = isSpace(block[i]);
            tokens += !space && !inToken;
            inToken = !space;
        }
    }
    close(file);
    return tokens;
}

}  // namespace

int main() {
    // A clothing and a survival gear record have five tokens, a weapon four.
    long records = countTokens("clothing.dat") / 5 + countTokens("weapon.dat") / 4 +
                   countTokens("survivalgear.dat") / 5;
    std::cout << records << " records\n";
    return 0;
}
