#pragma once

#include <string>
#include <vector>

namespace csv_rows {

// The rows of `text` read as RFC 4180 CSV, as a spreadsheet reads it: rows
// end in CRLF, and a quoted field may hold commas, quotes (doubled) and line
// breaks. Sets `whole` to whether the text ends with the line end of its
// last row, outside any quotes.
std::vector<std::vector<std::string>> read(const std::string &text, bool &whole);

}  // namespace csv_rows
