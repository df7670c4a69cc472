/*
 * Walks a fixed list of files and turns their records into products for a sink or into entries of
 * a Catalogue. Both load overloads own a RecordFields that loadFile fills and their `take`
 * callback reads, so each record must be used before the next one overwrites it. A bad record or
 * an unopened file ends that file only; the next one is still read.
 */
#include "catalogue/CatalogueLoader.h"

#include <cstring>
#include <filesystem>

#include "catalogue/RecordScanner.h"

namespace {

// A read error is tested first, so that it is reported as such even if it also cut a record short.
// With neither condition the ending stays `whole`.
void noteEnding(const RecordScanner &file, CatalogueFileLoad &load) {
    if (file.readError()) {
        load.ending = CatalogueFileLoad::Ending::cannotRead;
        load.systemError = std::strerror(file.errorNumber());
    } else if (!file) {
        load.ending = file.endReached() ? CatalogueFileLoad::Ending::incompleteRecord
                                        : CatalogueFileLoad::Ending::badPrice;
    }
}

}  // namespace

namespace {

struct CatalogueFile {
    const char *name;
    const Category &category;
};
// This order fixes both the positions of the products in the catalogue and the order of the
// returned results.
const CatalogueFile catalogueFiles[] = {{"clothing.dat", Category::clothing},
                                        {"weapon.dat", Category::weapon},
                                        {"survivalgear.dat", Category::survivalGear}};

}  // namespace

std::vector<CatalogueFileLoad> CatalogueLoader::load(const Sink &sink) const {
    std::vector<CatalogueFileLoad> loads;
    for (const CatalogueFile &file : catalogueFiles) {
        RecordFields fields;
        loads.push_back(loadFile(
            file.name, file.category, fields, [](RecordScanner &) {},
            [&](const Record &record) { sink(file.category.make(fields), record); }));
    }
    return loads;
}

std::vector<CatalogueFileLoad> CatalogueLoader::load(Catalogue &catalogue) const {
    std::vector<CatalogueFileLoad> loads;
    for (const CatalogueFile &file : catalogueFiles) {
        RecordFields fields;
        loads.push_back(loadFile(
            file.name, file.category, fields,
            [&](RecordScanner &scanner) {
                // Must come before the first addRecord, which stores offsets into these bytes and
                // writes to the block that startFile allocates. The scanner goes on reading the
                // same bytes afterwards.
                catalogue.startFile(file.category, scanner.takeBytes());
            },
            [&](const Record &) { catalogue.addRecord(fields); }));
    }
    return loads;
}

template <typename Start, typename Take>
CatalogueFileLoad CatalogueLoader::loadFile(const char *name, const Category &category,
                                            RecordFields &fields, Start start, Take take) const {
    CatalogueFileLoad load;
    load.fileName = pathOf(name);
    RecordScanner file;
    if (!file.openWhole(load.fileName.c_str())) {
        load.ending = CatalogueFileLoad::Ending::cannotOpen;
        load.systemError = file.openProblem();
        return load;
    }
    start(file);
    // Whitespace after the last record, or a file of nothing else, is not a
    // record of its own.
    while (file.skipToToken()) {
        // Taken before the read, which may move on to later lines.
        auto firstLine = static_cast<int>(file.line());
        fields.read(file, category);
        if (!file) {
            // After 3 good products the bad record is number 4; `products` itself stays at 3.
            load.record = load.products + 1;
            load.recordLine = firstLine;
            load.stopLine = static_cast<int>(file.line());
            break;
        }
        ++load.products;
        // The Record refers to `load.fileName` and the scanner, so `take` must not keep it beyond
        // the call.
        take(Record(load.fileName, load.products, firstLine, static_cast<int>(file.line()), file));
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
