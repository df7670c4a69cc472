/*
 * Feeds the same bytes to two loaders and stops the process when they disagree. compareLoads
 * writes the files, collects the shop's products through a callback, then reads each file again by
 * stream extraction. The shop's results are first brought into the reference's own types, whose
 * equality decides. The shop's original loads are kept beside them because the wording of their
 * problems is compared as well.
 */
#include "LoadComparison.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "StreamCatalogueReference.h"
#include "catalogue/CatalogueLoader.h"
#include "catalogue/Clothing.h"
#include "catalogue/SurvivalGear.h"
#include "catalogue/Weapon.h"

namespace {

// The texts must come in the order of the file's fields, as the stream side fills its texts in
// reading order, and their count must match textsAfterPrice.
std::vector<std::string> categoryTexts(const Product &product) {
    if (const auto *clothing = dynamic_cast<const Clothing *>(&product)) {
        return {clothing->getSize(), clothing->getType()};
    }
    if (const auto *weapon = dynamic_cast<const Weapon *>(&product)) {
        return {weapon->getPurpose()};
    }
    // The cast to a reference throws std::bad_cast for a product of another category, so that none
    // is mistaken for gear.
    const auto &gear = dynamic_cast<const SurvivalGear &>(product);
    return {gear.getType(), gear.getShelfLife()};
}

LoadedProduct loadedFromShop(const Product &product, const CatalogueLoader::Record &record) {
    LoadedProduct loaded;
    loaded.texts = {product.getName(), product.getModel()};
    std::vector<std::string> own = categoryTexts(product);
    loaded.texts.insert(loaded.texts.end(), own.begin(), own.end());
    loaded.cents = product.getPrice().cents();
    loaded.firstLine = record.firstLine();
    loaded.lastLine = record.lastLine();
    return loaded;
}

// An ending without a case of its own counts as badPrice, so a new one needs a case here to be
// told apart.
StreamLoad::Ending endingOf(CatalogueFileLoad::Ending ending) {
    switch (ending) {
        case CatalogueFileLoad::Ending::whole:
            return StreamLoad::Ending::whole;
        case CatalogueFileLoad::Ending::cannotOpen:
            return StreamLoad::Ending::cannotOpen;
        case CatalogueFileLoad::Ending::cannotRead:
            return StreamLoad::Ending::cannotRead;
        case CatalogueFileLoad::Ending::incompleteRecord:
            return StreamLoad::Ending::incompleteRecord;
        default:
            return StreamLoad::Ending::badPrice;
    }
}

StreamLoad loadOf(const CatalogueFileLoad &shop) {
    StreamLoad load;
    load.fileName = shop.fileName;
    load.products = shop.products;
    load.ending = endingOf(shop.ending);
    load.systemError = shop.systemError;
    load.record = shop.record;
    load.recordLine = shop.recordLine;
    load.stopLine = shop.stopLine;
    return load;
}

// The same load, and the shop's words for it those of the guide.
bool sameLoad(const CatalogueFileLoad &shop, const StreamLoad &stream) {
    // The words are compared only for a load that stopped, because StreamLoad::problem has none
    // for a whole one and would describe a bad price.
    return loadOf(shop) == stream && (shop.isWhole() || shop.problem() == stream.problem());
}

void printLoad(const char *side, const LoadedFile &file) {
    std::fprintf(stderr,
                 "%s: %s: %d products, %zu handed over, ending %d, record %d, lines %d-%d\n", side,
                 file.load.fileName.c_str(), file.load.products, file.products.size(),
                 static_cast<int>(file.load.ending), file.load.record, file.load.recordLine,
                 file.load.stopLine);
    for (const LoadedProduct &product : file.products) {
        std::fprintf(stderr, "  lines %d-%d, %lld cents:", product.firstLine, product.lastLine,
                     static_cast<long long>(product.cents));
        for (const std::string &text : product.texts) {
            std::fprintf(stderr, " \"%s\"", text.c_str());
        }
        std::fprintf(stderr, "\n");
    }
}

// The shop's loader, each product as it is handed over, and in `loads` how
// each file went as the shop tells it.
std::vector<LoadedFile> loadThroughTheShop(std::vector<CatalogueFileLoad> &loads) {
    std::vector<LoadedFile> files(std::size(catalogueFileKinds));
    std::size_t file = 0;
    auto take = [&](std::unique_ptr<Product> product, const CatalogueLoader::Record &record) {
        // Only moves forward, so records must come in the order of catalogueFileKinds and under
        // its names. A file that gives no products is passed over and keeps an empty list.
        while (record.fileName() != catalogueFileKinds[file].name) {
            ++file;
        }
        // Numbers start at 1 in each file: with two products held, the next record has to be 3.
        if (record.number() != static_cast<int>(files[file].products.size()) + 1) {
            std::fprintf(stderr, "record %d handed over out of turn\n", record.number());
            std::abort();
        }
        // The product is destroyed when the callback returns, so its values are copied out now.
        files[file].products.push_back(loadedFromShop(*product, record));
    };
    loads = CatalogueLoader("").load(take);
    for (std::size_t each = 0; each < files.size(); ++each) {
        files[each].load = loadOf(loads.at(each));
    }
    return files;
}

}  // namespace

void compareLoads(const FuzzWorkspace &workspace, const std::string &contents) {
    // The same bytes split differently by file: "a b 5 c d" is one whole record in clothing.dat,
    // but in weapon.dat the record ends at c and d starts a second, incomplete one.
    for (const CatalogueFileKind &category : catalogueFileKinds) {
        workspace.writeFile(category.name, contents);
    }
    std::vector<CatalogueFileLoad> loads;
    std::vector<LoadedFile> shop = loadThroughTheShop(loads);
    for (std::size_t file = 0; file < shop.size(); ++file) {
        LoadedFile stream = loadByStreamExtraction(catalogueFileKinds[file].name,
                                                   catalogueFileKinds[file].textsAfterPrice);
        if (shop[file].products != stream.products || !sameLoad(loads[file], stream.load)) {
            printLoad("stream", stream);
            printLoad("shop  ", shop[file]);
            if (!loads[file].isWhole()) {
                std::fprintf(stderr, "stream says: %s\nshop says:   %s\n",
                             stream.load.problem().c_str(), loads[file].problem().c_str());
            }
            std::abort();
        }
    }
}
