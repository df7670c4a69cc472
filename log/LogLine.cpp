/*
 * Cleans a copy of the message byte by byte, then trims its end.
 */
#include "log/LogLine.h"

namespace log_line {

std::string flattened(const std::string &message) {
    std::string line = message;
    for (char &c : line) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        } else if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
            c = '?';
        }
    }
    // For all spaces, npos + 1 wraps to 0 and everything is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

}  // namespace log_line
