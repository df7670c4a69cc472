/*
 * Loads every product in the catalogue folder and prints one line per file, followed by the
 * warnings. The loader passes each product to inspect, which keeps only text: its warnings, and
 * the place where each model was first seen. Warnings leave the result alone; run returns 1 only
 * when some file is not whole.
 */
#include "shop/CatalogueCheck.h"

#include <sstream>

#include "catalogue/Product.h"

namespace {

std::string place(const std::string &fileName, int line) {
    return fileName + ":" + std::to_string(line);
}

std::string productCount(int products) {
    return std::to_string(products) + (products == 1 ? " product" : " products");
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
        // The loop goes on after a file that is not whole, so the later files still get their
        // summary line.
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
    if (record.lastLine() != record.firstLine()) {
        warn(record, "record " + std::to_string(record.number()) + " runs on to line " +
                         std::to_string(record.lastLine()) + "; is a token missing?");
    }
    if (product.getPrice().cents() <= 0) {
        std::ostringstream price;
        price << product.getPrice();
        warn(record,
             "the price of " + product.getModel() + " is " + price.str() + ", not above zero");
    }
    std::string here = place(record.fileName(), record.firstLine());
    auto [first, isNew] = firstPlaceOfModel.emplace(product.getModel(), here);
    if (!isNew) {
        warn(record, "model " + product.getModel() + " is also at " + first->second);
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
    // With nothing loaded, a count before a read error would tell nothing. Other endings keep it,
    // even as "0 products, then ...".
    if (unopened || (file.products == 0 && file.ending == CatalogueFileLoad::Ending::cannotRead)) {
        return file.problem();
    }
    return products + ", then " + file.problem();
}
