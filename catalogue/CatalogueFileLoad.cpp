/*
 * Puts a load that stopped early into words: a file fault with the system's reason, or a bad
 * record with its place.
 */
#include "catalogue/CatalogueFileLoad.h"

namespace {

const char *recordFault(CatalogueFileLoad::Ending ending) {
    if (ending == CatalogueFileLoad::Ending::incompleteRecord) {
        return " is incomplete";
    }
    return " has a price that is not a valid amount";
}

}  // namespace

std::string CatalogueFileLoad::problem() const {
    switch (ending) {
        case Ending::cannotOpen:
            return fileName + ": cannot be opened: " + systemError;
        case Ending::cannotRead:
            return fileName + ": cannot be read: " + systemError;
        default:
            break;
    }
    std::string text =
        fileName + ":" + std::to_string(stopLine) + ": record " + std::to_string(record);
    if (recordLine != stopLine) {
        text += " (from line " + std::to_string(recordLine) + ")";
    }
    return text + recordFault(ending) + "; the rest of the file is skipped";
}
