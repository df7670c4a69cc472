#include "tools/CatalogueCheck.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "catalogue/Product.h"

namespace {

std::string place(const std::string &fileName, int line) {
    return fileName + ":" + std::to_string(line);
}

std::string productCount(int products) {
    return std::to_string(products) + (products == 1 ? " product" : " products");
}

const char *const byteOrderMark = "\xEF\xBB\xBF";

std::string shown(Money amount) {
    std::ostringstream text;
    text << amount;
    return text.str();
}

// The length of the UTF-8 sequence that starts with `lead`, or 0 for a byte
// that starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// Returns true iff `text` is well-formed UTF-8: no stray continuation byte,
// no sequence cut short, no overlong form, surrogate or code point past
// U+10FFFF.
bool isUtf8(const std::string &text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        for (std::size_t next = 1; next < length; ++next) {
            if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) {
                return false;
            }
        }
        const auto second = length > 1 ? static_cast<unsigned char>(text[at + 1]) : 0x80;
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
            return false;
        }
        at += length;
    }
    return true;
}

// The decimals that a price spelt `text` has past the cent's place: the
// digits after its point without trailing zeros, less its exponent.
long decimalsOf(const std::string &text) {
    const std::size_t exponent = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, exponent);
    const std::size_t point = mantissa.find('.');
    long decimals = 0;
    if (point != std::string::npos) {
        const std::size_t last = mantissa.find_last_not_of('0');
        decimals = last == std::string::npos || last <= point ? 0 : static_cast<long>(last - point);
    }
    if (exponent != std::string::npos) {
        // Far more digits than any exponent a double reaches only saturate.
        decimals -=
            std::clamp(std::strtol(text.c_str() + exponent + 1, nullptr, 10), -100000L, 100000L);
    }
    return decimals;
}

}  // namespace

CatalogueCheck::CatalogueCheck(const ShopSettings &settings)
    : catalogueFolder(settings.catalogueFolder) {}

int CatalogueCheck::run(std::ostream &out) {
    CatalogueLoader loader(catalogueFolder);
    std::vector<CatalogueFileLoad> files =
        loader.load([this](std::unique_ptr<Product> product,
                           const CatalogueLoader::Record &record) { inspect(*product, record); });
    bool allWhole = true;
    for (const CatalogueFileLoad &file : files) {
        out << summary(file) << '\n';
        allWhole = allWhole && file.isWhole();
    }
    for (const std::string &warning : warnings) {
        out << warning << '\n';
    }
    return allWhole ? 0 : 1;
}

// A record that runs on to another line is valid, but in a catalogue kept
// one record to a line it means that a token is missing and the next line's
// first token has taken its place.
void CatalogueCheck::inspect(const Product &product, const CatalogueLoader::Record &record) {
    if (record.number() == 1 && product.getName().rfind(byteOrderMark, 0) == 0) {
        warn(record,
             "the file begins with a UTF-8 byte-order mark, which the shop reads as the start "
             "of the name of " +
                 product.getModel());
    }
    if (record.lastLine() != record.firstLine()) {
        warn(record, "record " + std::to_string(record.number()) + " runs on to line " +
                         std::to_string(record.lastLine()) + "; is a token missing?");
    }
    inspectPrice(product, record);
    inspectTexts(product, record);
    std::string here = place(record.fileName(), record.firstLine());
    auto [first, isNew] = firstPlaceOfModel.emplace(product.getModel(), here);
    if (!isNew) {
        warn(record, "model " + product.getModel() + " is also at " + first->second);
    }
}

// The shop reads a price as formatted extraction reads a number, so a token
// like 15,750.00 is sold at 15 and its rest becomes the next field.
void CatalogueCheck::inspectPrice(const Product &product, const CatalogueLoader::Record &record) {
    const std::string &model = product.getModel();
    const ProductFields fields = product.getOwnFields();
    if (record.priceRunsOn() && !fields.empty()) {
        warn(record, "the price " + record.priceText() + fields.front().second + " of " + model +
                         " is not wholly a number: the shop reads " + shown(product.getPrice()) +
                         " and takes " + fields.front().second + " as its " + fields.front().first);
    }
    if (decimalsOf(record.priceText()) > 2) {
        warn(record, "the price " + record.priceText() + " of " + model +
                         " has more than two decimals: the shop charges " +
                         shown(product.getPrice()));
    }
    if (product.getPrice().cents() <= 0) {
        warn(record,
             "the price of " + model + " is " + shown(product.getPrice()) + ", not above zero");
    }
}

void CatalogueCheck::inspectTexts(const Product &product, const CatalogueLoader::Record &record) {
    ProductFields texts = {{"name", product.getName()}, {"model", product.getModel()}};
    for (auto &field : product.getOwnFields()) {
        texts.push_back(std::move(field));
    }
    for (auto &[field, text] : texts) {
        std::replace(field.begin(), field.end(), '_', ' ');
        if (!isUtf8(text)) {
            warn(record, "the " + field + " of record " + std::to_string(record.number()) +
                             " holds bytes that are not UTF-8");
        }
    }
}

void CatalogueCheck::warn(const CatalogueLoader::Record &record, const std::string &message) {
    warnings.push_back(place(record.fileName(), record.firstLine()) + ": warning: " + message);
}

std::string CatalogueCheck::summary(const CatalogueFileLoad &file) {
    std::string products = file.fileName + ": " + productCount(file.products);
    if (file.isWhole()) {
        return products;
    }
    bool unopened = file.ending == CatalogueFileLoad::Ending::cannotOpen;
    if (unopened || (file.products == 0 && file.ending == CatalogueFileLoad::Ending::cannotRead)) {
        return file.problem();
    }
    return products + ", then " + file.problem();
}
