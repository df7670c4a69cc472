/*
 * Turns one fuzz input into three directory entries of a workspace. An optional leading settings
 * byte is taken off first; the rest is cut at the separators, and each part is handed to
 * `placeFile` with the settings.
 */
#include "CatalogueLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>
#include <string>

namespace {

const char *const catalogueFiles[] = {"clothing.dat", "weapon.dat", "survivalgear.dat"};
constexpr unsigned unreadableNotMissing = 8;
constexpr unsigned fifoNotMissing = 16;
constexpr unsigned deviceNotMissing = unreadableNotMissing | fifoNotMissing;
constexpr std::string_view separator = "%%\n";

unsigned takeSettings(std::string_view &input) {
    // The cast keeps bytes from 0x80 up from being negative and so passing for control characters.
    // A line break counts as settings: 10 is 2 + 8, which makes the second file a directory.
    if (input.empty() || static_cast<unsigned char>(input.front()) >= 0x20) {
        return 0;
    }
    auto settings = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    return settings;
}

// Puts the file `file` in place: `contents`, or what `settings` make of it.
void placeFile(const FuzzWorkspace &workspace, std::size_t file, unsigned settings,
               std::string_view contents) {
    const char *name = catalogueFiles[file];
    // Clears what an earlier input left, since `symlink` and `mkfifo` fail on a name that exists.
    workspace.remove(name);
    if ((settings & (1U << file)) == 0) {
        workspace.writeFile(name, std::string(contents));
    } else if ((settings & deviceNotMissing) == deviceNotMissing) {
        symlink("/dev/zero", (workspace.path() + "/" + name).c_str());
    } else if ((settings & unreadableNotMissing) != 0) {
        workspace.makeDirectory(name);
    } else if ((settings & fifoNotMissing) != 0) {
        mkfifo((workspace.path() + "/" + name).c_str(), 0600);
    }
}

}  // namespace

void layOutCatalogue(const FuzzWorkspace &workspace, std::string_view input) {
    unsigned settings = takeSettings(input);
    bool partsLeft = true;
    for (std::size_t file = 0; file < std::size(catalogueFiles); ++file) {
        if (!partsLeft) {
            workspace.remove(catalogueFiles[file]);
            continue;
        }
        std::size_t end =
            file + 1 < std::size(catalogueFiles) ? input.find(separator) : std::string_view::npos;
        placeFile(workspace, file, settings, input.substr(0, end));
        partsLeft = end != std::string_view::npos;
        input.remove_prefix(partsLeft ? end + separator.size() : input.size());
    }
}
