/*
 * Holds the report of a catalogue check against two other views of the same catalogue: the listing
 * the shop shows when browsed, and a separate load of the files by stream extraction. Both
 * comparisons return an empty string for agreement and otherwise a sentence on the first
 * disagreement met. They read the report as one line for each of the three catalogue files, in a
 * fixed order, followed by the warnings. The texts searched for are the exact wording of the shop
 * and the check, so a change of wording there has to be made here too.
 */
#include "CatalogueAgreement.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "StreamCatalogueReference.h"

namespace {

const std::string separator = "\n-------------------------\n";
// In the order of the report's first three lines, as checkCounts() pairs them by index.
const char *const headings[] = {"CLOTHING", "WEAPON", "SURVIVAL GEAR"};
// Used both to build the expected warnings and to count those in the report, so that the two
// cannot drift apart.
const std::string runsOnMarker = " runs on to line ";

// One product as the listing shows it: its heading, then each labelled line.
struct Block {
    std::string heading;
    std::map<std::string, std::string> fields;
};

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Tokens hold no whitespace, so no field holds a line break or the
// separator.
std::vector<Block> blocksOf(const std::string &browsed) {
    const std::string start = "Browse products\n";
    const std::size_t from = browsed.find(start) + start.size();
    const std::size_t to = browsed.find("\nWhat would you like to do?\n", from);
    const std::string listing = browsed.substr(from, to - from);
    std::vector<Block> blocks;
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find(separator, at);
        std::vector<std::string> lines = linesOf(listing.substr(at, end - at));
        Block block{lines.front(), {}};
        for (std::size_t line = 1; line < lines.size(); ++line) {
            // Only the first ": " divides label from value, so a value may hold another one.
            const std::size_t colon = lines[line].find(": ");
            block.fields[lines[line].substr(0, colon)] = lines[line].substr(colon + 2);
        }
        blocks.push_back(block);
        at = end + separator.size();
    }
    return blocks;
}

// The count at the front of a file's line, "F: 3 products...", or 0 for a
// file that gave none.
int productsOf(const std::string &line) {
    const std::size_t colon = line.find(": ");
    std::istringstream in(line.substr(colon + 2));
    int products = 0;
    std::string word;
    // A reason in place of a count, such as "cannot be ...", fails to read as a number and gives
    // 0. The prefix test accepts "product", "products" and "products," alike.
    return (in >> products >> word) && word.rfind("product", 0) == 0 ? products : 0;
}

// The text between `before` and `after` in `text` from `at` on, moving `at`
// past `after`; empty when either is missing.
std::string between(const std::string &text, std::size_t &at, const std::string &before,
                    const std::string &after) {
    // On failure `at` does not move, so a caller can try another wording from the same place. For
    // "model JK-200 is also at ..." with `at` 0, the name runs from 6 to 12 and `at` becomes 24,
    // just behind " is also at ".
    if (text.compare(at, before.size(), before) != 0) {
        return "";
    }
    const std::size_t end = text.find(after, at + before.size());
    if (end == std::string::npos) {
        return "";
    }
    std::string found = text.substr(at + before.size(), end - at - before.size());
    at = end + after.size();
    return found;
}

bool listed(const std::vector<Block> &blocks, const std::string &model, const std::string &price,
            const std::string &label = "", const std::string &value = "") {
    // Model, price and the optional field must all match within one block; matches spread over two
    // products do not count. The price is compared as text, so "5" and "5.00" differ.
    return std::any_of(blocks.begin(), blocks.end(), [&](const Block &block) {
        auto field = block.fields.find(label);
        return block.fields.at("Model") == model && block.fields.at("Price") == "$" + price &&
               (label.empty() || (field != block.fields.end() && field->second == value));
    });
}

std::string capitalised(std::string word) {
    // Warnings name a field in lower case and the listing labels it with a capital, so "size"
    // becomes "Size". The word must start with a lower-case ASCII letter.
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// Returns the disagreement of one price warning with the listing, if any.
std::string checkPriceWarning(const std::string &warning, const std::vector<Block> &blocks) {
    std::size_t at = 0;
    // This wording is tried first, as it has no price between "the price " and "of ", which the
    // other two wordings need.
    if (warning.rfind("the price of ", 0) == 0) {
        const std::string model = between(warning, at, "the price of ", " is ");
        const std::string price = warning.substr(at, warning.find(", not above zero") - at);
        return listed(blocks, model, price) ? "" : "not listed: " + warning;
    }
    // Called only to move `at` past the price as the file writes it; the text itself is not
    // compared.
    between(warning, at, "the price ", " of ");
    const std::size_t afterPrice = at;
    const std::string model = between(warning, at, "", " is not wholly a number: the shop reads ");
    if (!model.empty()) {
        // For "the price 5x of M is not wholly a number: the shop reads 5 and takes x as its
        // size", one block must show Model M, Price $5 and Size x.
        const std::string price = between(warning, at, "", " and takes ");
        const std::string rest = between(warning, at, "", " as its ");
        return listed(blocks, model, price, capitalised(warning.substr(at)), rest)
                   ? ""
                   : "not listed: " + warning;
    }
    at = afterPrice;
    // `rounded` receives the model, which stands before this wording; the price charged is the
    // remainder of the warning. A warning that has none of the three wordings is passed over as no
    // disagreement.
    const std::string rounded =
        between(warning, at, "", " has more than two decimals: the shop charges ");
    return rounded.empty() || listed(blocks, rounded, warning.substr(at))
               ? ""
               : "not listed: " + warning;
}

std::string checkCounts(const std::vector<std::string> &lines, const std::vector<Block> &blocks) {
    std::vector<std::string> expected;
    // Counts of 2, 0 and 1 expect CLOTHING, CLOTHING, SURVIVAL GEAR. Comparing whole sequences
    // catches a wrong order of the products as well as a wrong number.
    for (std::size_t file = 0; file < 3; ++file) {
        expected.insert(expected.end(), static_cast<std::size_t>(productsOf(lines.at(file))),
                        headings[file]);
    }
    std::vector<std::string> shown;
    shown.reserve(blocks.size());
    for (const Block &block : blocks) {
        shown.push_back(block.heading);
    }
    return expected == shown ? "" : "the listing's products are not the counts of the check";
}

std::string checkDuplicates(const std::vector<std::string> &warnings,
                            const std::vector<Block> &blocks) {
    std::map<std::string, int> surplus;
    for (const Block &block : blocks) {
        ++surplus[block.fields.at("Model")];
    }
    // One listing of each model needs no warning, so only the further ones are left to be
    // accounted for: a model listed three times needs two warnings.
    for (auto &[model, count] : surplus) {
        --count;
    }
    for (const std::string &warning : warnings) {
        std::size_t at = 0;
        const std::string model = between(warning, at, "model ", " is also at ");
        if (!model.empty()) {
            // A model that is not listed at all enters the map here at 0 and drops to -1, so a
            // warning about it is reported as well.
            --surplus[model];
        }
    }
    for (const auto &[model, count] : surplus) {
        if (count != 0) {
            return "model " + model + " is listed " + std::to_string(count) +
                   " times more than the check says";
        }
    }
    return "";
}

// A FIFO or a device would hold the stream up, and a folder reads as the
// system pleases; only a regular file or none at all is modelled.
bool regularOrMissing(const std::string &path) {
    struct stat status {};
    // stat() follows links, so a link to a regular file counts as one. A failure other than a
    // missing file, such as a folder that may not be searched, gives false.
    return stat(path.c_str(), &status) == 0 ? S_ISREG(status.st_mode) : errno == ENOENT;
}

std::string fileLine(const StreamLoad &load) {
    std::ostringstream count;
    count << load.fileName << ": " << load.products
          << (load.products == 1 ? " product" : " products");
    if (load.ending == StreamLoad::Ending::whole) {
        return count.str();
    }
    // A count is left out only if the file could not be opened, or failed to be read before its
    // first product. Any other early ending keeps it, even at 0: "F: 0 products, then ...".
    const bool nothingRead = load.ending == StreamLoad::Ending::cannotOpen ||
                             (load.products == 0 && load.ending == StreamLoad::Ending::cannotRead);
    return nothingRead ? load.problem() : count.str() + ", then " + load.problem();
}

std::vector<std::string> runOnWarnings(const LoadedFile &file) {
    std::vector<std::string> warnings;
    for (std::size_t record = 0; record < file.products.size(); ++record) {
        const LoadedProduct &product = file.products[record];
        if (product.lastLine != product.firstLine) {
            std::ostringstream warning;
            warning << file.load.fileName << ':' << product.firstLine << ": warning: record "
                    << record + 1 << runsOnMarker << product.lastLine << "; is a token missing?";
            warnings.push_back(warning.str());
        }
    }
    return warnings;
}

}  // namespace

std::string compareBrowseWithCheck(const std::string &browsed, const std::string &report) {
    std::vector<std::string> lines = linesOf(report);
    // checkCounts() reads the first three lines without a test of its own.
    if (lines.size() < 3) {
        return "the check reports fewer than three files";
    }
    std::vector<Block> blocks = blocksOf(browsed);
    std::vector<std::string> warnings;
    for (std::size_t line = 3; line < lines.size(); ++line) {
        const std::size_t marker = lines[line].find(": warning: ");
        // 11 is the length of ": warning: ", so what is kept starts with the warning's own words.
        warnings.push_back(lines[line].substr(marker + 11));
    }
    std::string problem = checkCounts(lines, blocks);
    // Stops at the first problem. Only price warnings are judged here; those on models are left to
    // checkDuplicates(), and those on records that run on to compareCheckWithStreamLoads().
    for (std::size_t warning = 0; problem.empty() && warning < warnings.size(); ++warning) {
        if (warnings[warning].rfind("the price ", 0) == 0) {
            problem = checkPriceWarning(warnings[warning], blocks);
        }
    }
    return problem.empty() ? checkDuplicates(warnings, blocks) : problem;
}

std::string compareCheckWithStreamLoads(const std::string &folder, const std::string &report) {
    const std::vector<std::string> lines = linesOf(report);
    if (lines.size() < std::size(catalogueFileKinds)) {
        return "the check reports fewer than three files";
    }
    std::size_t runOns = 0;
    for (std::size_t file = 0; file < std::size(catalogueFileKinds); ++file) {
        const std::string path = folder + "/" + catalogueFileKinds[file].name;
        // The file must not be loaded in this case, as opening a FIFO could block; the check only
        // has to say that it cannot be used.
        if (!regularOrMissing(path)) {
            if (lines[file].rfind(path + ": cannot be ", 0) != 0) {
                return "the check takes " + path + ", which is no regular file: " + lines[file];
            }
            continue;
        }
        const LoadedFile loaded =
            loadByStreamExtraction(path, catalogueFileKinds[file].textsAfterPrice);
        if (lines[file] != fileLine(loaded.load)) {
            return "the check says \"" + lines[file] + "\" where the file gives \"" +
                   fileLine(loaded.load) + "\"";
        }
        for (const std::string &warning : runOnWarnings(loaded)) {
            // Finds warnings the check left out; the count after the loop finds those it should
            // not have given.
            if (std::find(lines.begin(), lines.end(), warning) == lines.end()) {
                return "the check does not say \"" + warning + "\"";
            }
            ++runOns;
        }
    }
    const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
        return line.find(runsOnMarker) != std::string::npos;
    });
    // Every expected warning was found above, and no two are alike as each names its file and
    // first line. A larger count therefore means an extra one: two expected but three said is a
    // disagreement.
    return static_cast<std::size_t>(said) <= runOns ? ""
                                                    : "the check warns of a record that runs on "
                                                      "to another line where none does";
}
