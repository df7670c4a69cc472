/*
 * Turns the rows of a ResultTable into aligned text. The measured figures go through figure, which
 * gives formatted text or nothing at all, and printLine then lays the texts out in fixed columns,
 * so that the header and the data rows share one layout.
 */
#include "ResultTable.h"

#include <cstdio>

namespace {

std::string figure(double value, const char *format) {
    if (value < 0) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void printLine(std::ostream &out, const std::string &size, const std::string &scenario,
               const std::string &seconds, const std::string &mebibytes,
               const std::string &perProduct, const std::string &ratio, const std::string &growth) {
    char line[200];
    std::snprintf(line, sizeof line, "%9s  %-34s %9s %9s %10s %11s %7s", size.c_str(),
                  scenario.c_str(), seconds.c_str(), mebibytes.c_str(), perProduct.c_str(),
                  ratio.c_str(), growth.c_str());
    // Blank figures at the end of a row leave no trailing blanks.
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << '\n';
}

}  // namespace

void ResultTable::print(std::ostream &out) const {
    printLine(out, "products", "scenario", "median s", "peak MiB", "B/product", "load/floor",
              "growth");
    for (const ResultRow &row : rows) {
        printLine(out, std::to_string(row.size), row.scenario, figure(row.medianSeconds, "%.4f"),
                  figure(static_cast<double>(row.peakKiB) / 1024.0, "%.1f"),
                  figure(row.bytesPerProduct, "%.1f"), figure(row.floorRatio, "%.2f"),
                  figure(row.growth, "%.2fx"));
    }
}
