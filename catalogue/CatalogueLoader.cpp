#include "catalogue/CatalogueLoader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>

#include "catalogue/Clothing.h"
#include "catalogue/SurvivalGear.h"
#include "catalogue/Weapon.h"

namespace {

// Whitespace after the last record is not a record of its own, so it is
// skipped before looking for the next one. The sentry of a formatted read
// does the skipping with the character classes that the stream keeps at hand
// and turns a read error into a bad stream. At the end of the file, also
// after a last record without a line break, it fails the stream; that only
// means the file is done.
bool recordFollows(std::istream &file) {
    std::istream::sentry skipped(file);
    if (!skipped && file.eof() && !file.bad()) {
        file.clear(std::ios::eofbit);
    }
    return static_cast<bool>(skipped);
}

void noteEnding(const std::istream &file, CatalogueFileLoad &load) {
    if (file.bad()) {
        load.ending = CatalogueFileLoad::Ending::cannotRead;
        load.systemError = std::strerror(errno);
    } else if (file.fail()) {
        load.ending = file.eof() ? CatalogueFileLoad::Ending::incompleteRecord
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
    LineCountingFileBuffer buffer;
    if (buffer.open(load.fileName, std::ios::in) == nullptr) {
        load.ending = CatalogueFileLoad::Ending::cannotOpen;
        load.systemError = std::strerror(errno);
        return load;
    }
    std::istream file(&buffer);
    while (recordFollows(file)) {
        buffer.markRecordStart();
        auto product = std::make_unique<Category>();
        product->readRecord(file);
        if (!file) {
            load.record = load.products + 1;
            load.recordLine = buffer.recordStartLine();
            load.stopLine = buffer.line();
            break;
        }
        ++load.products;
        sink(std::move(product), Record(load.fileName, load.products, buffer));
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
