/*
 * Reads the three catalogue files one after another, handing each whole record to the sink as a
 * product and leaving a file at its first bad record. One template serves the three product types,
 * whose readRecord does the parsing; the scanner's state afterwards tells noteEnding how the file
 * ended. A fault in one file does not keep the next from being read.
 */
#include "catalogue/CatalogueLoader.h"

#include <cstring>
#include <filesystem>

#include "catalogue/Clothing.h"
#include "catalogue/RecordScanner.h"
#include "catalogue/SurvivalGear.h"
#include "catalogue/Weapon.h"

namespace {

void noteEnding(const RecordScanner &file, CatalogueFileLoad &load) {
    // A read error is tested first, so that it is not reported as a fault of the record it cut
    // short.
    if (file.readError()) {
        load.ending = CatalogueFileLoad::Ending::cannotRead;
        load.systemError = std::strerror(file.errorNumber());
    } else if (!file) {
        load.ending = file.endReached() ? CatalogueFileLoad::Ending::incompleteRecord
                                        : CatalogueFileLoad::Ending::badPrice;
    }
}

}  // namespace

std::vector<CatalogueFileLoad> CatalogueLoader::load(const Sink &sink) const {
    std::vector<CatalogueFileLoad> loads;
    loads.push_back(loadFile<Clothing>("clothing.dat", sink));
    loads.push_back(loadFile<Weapon>("weapon.dat", sink));
    loads.push_back(loadFile<SurvivalGear>("survivalgear.dat", sink));
    return loads;
}

template <typename Category>
CatalogueFileLoad CatalogueLoader::loadFile(const char *name, const Sink &sink) const {
    CatalogueFileLoad load;
    load.fileName = pathOf(name);
    RecordScanner file;
    if (!file.open(load.fileName.c_str())) {
        load.ending = CatalogueFileLoad::Ending::cannotOpen;
        load.systemError = file.openProblem();
        return load;
    }
    // Whitespace after the last record, or a file of nothing else, is not a
    // record of its own.
    while (file.skipToToken()) {
        auto firstLine = static_cast<int>(file.line());
        auto product = std::make_unique<Category>();
        product->readRecord(file);
        if (!file) {
            // products counts the whole records, so after 3 of them the bad one is number 4.
            load.record = load.products + 1;
            load.recordLine = firstLine;
            load.stopLine = static_cast<int>(file.line());
            break;
        }
        ++load.products;
        // The Record refers to load.fileName and to the scanner, so a sink must not keep it past
        // the call.
        sink(std::move(product),
             Record(load.fileName, load.products, firstLine, static_cast<int>(file.line()), file));
    }
    noteEnding(file, load);
    return load;
}

std::string CatalogueLoader::pathOf(const char *name) const {
    if (folder.empty()) {
        return name;
    }
    return (std::filesystem::path(folder) / name).string();
}
