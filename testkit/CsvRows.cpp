/*
 * Splits CSV text in one pass, adding characters to the last field of the last row and switching a
 * quoted state at each lone quote.
 */
#include "CsvRows.h"

namespace csv_rows {

std::vector<std::vector<std::string>> read(const std::string &text, bool &whole) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        // A doubled quote is text just inside quotes: `"a""b"` gives a"b, while a bare `""` opens
        // and closes an empty field.
        if (quoted && c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
            rows.back().back() += '"';
            ++at;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            rows.back().emplace_back();
        } else if (!quoted && c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
            rows.emplace_back(1);
            ++at;
        } else {
            rows.back().back() += c;
        }
    }
    // What follows the last line end is an empty row of its own.
    whole = !quoted && rows.back().size() == 1 && rows.back()[0].empty();
    // Empty text therefore gives no rows, with `whole` true.
    rows.pop_back();
    return rows;
}

}  // namespace csv_rows
