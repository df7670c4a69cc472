#include "ShopTreeForOthers.h"

#include <filesystem>

#include "ShopProgram.h"

namespace fs = std::filesystem;

namespace {

// Everyone may enter and read; only the owner may change.
const fs::perms openToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;

// Copies `file` into `folder`, which it makes with every folder above it
// inside `top`, each open to all, and returns the copy's path.
std::string copyInto(const fs::path &top, const fs::path &folder, const fs::path &file) {
    fs::create_directories(top / folder);
    for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
        fs::permissions(top / part, openToAll);
    }
    const fs::path copy = top / folder / file.filename();
    fs::copy_file(file, copy);
    fs::permissions(copy, openToAll);
    return copy.string();
}

}  // namespace

ShopTreeForOthers::ShopTreeForOthers() {
    fs::permissions(folder.path(), openToAll);
    programPath = copyInto(folder.path(), SHOP_INSTALLED_PROGRAM_DIR, shop_program::path());
    modulePath = copyInto(folder.path(), SHOP_INSTALLED_MODULE_DIR, SHOP_SQLITE_MODULE_PATH);
}
