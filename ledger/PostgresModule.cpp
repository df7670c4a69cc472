#include "ledger/PostgresModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ledger/PostgresModuleEntry.h"

namespace postgres_module {
namespace {

// The folder of the running program, or empty, with the reason in `why`.
std::string programFolder(std::string &why) {
    std::vector<char> program(4096);
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size());
    if (length <= 0 || static_cast<std::size_t>(length) == program.size()) {
        why = std::string("the shop cannot find its own folder in /proc/self/exe: ") +
              (length < 0 ? std::strerror(errno) : "the path is too long");
        return "";
    }
    const std::string path(program.data(), static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

bool insideBuildTree(const std::string &folder) {
    const std::string tree = SHOP_BUILD_TREE;
    return folder == tree || folder.compare(0, tree.size() + 1, tree + "/") == 0;
}

// `folder` joined with `relative`, each leading ../ of which takes away the
// last part of `folder`, so that messages show a plain path.
std::string joined(std::string folder, std::string relative) {
    while (relative.compare(0, 3, "../") == 0 && folder.rfind('/') != std::string::npos) {
        folder.erase(folder.rfind('/'));
        relative.erase(0, 3);
    }
    return folder + "/" + relative;
}

std::string modulePath(std::string &why) {
    const std::string folder = programFolder(why);
    if (folder.empty()) {
        return "";
    }
    if (insideBuildTree(folder)) {
        return SHOP_BUILD_TREE "/" SHOP_POSTGRES_MODULE_FILE;
    }
    return joined(folder, SHOP_POSTGRES_MODULE_DIR_FROM_PROGRAM "/" SHOP_POSTGRES_MODULE_FILE);
}

PostgresModuleEntry *load(std::string &why) {
    const std::string module = modulePath(why);
    if (module.empty()) {
        return nullptr;
    }
    // The module stays loaded until the program ends: the ledgers it makes
    // run its code until then.
    void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *found = handle == nullptr ? nullptr : dlsym(handle, SHOP_POSTGRES_MODULE_ENTRY);
    if (found == nullptr) {
        const char *error = dlerror();
        why = error != nullptr ? error : module + ": no " SHOP_POSTGRES_MODULE_ENTRY;
        return nullptr;
    }
    return reinterpret_cast<PostgresModuleEntry *>(found);
}

// Loaded at most once; a module that failed to load fails the same way again.
PostgresModuleEntry *entry(std::string &why) {
    static std::string failure;
    static PostgresModuleEntry *const loaded = load(failure);
    why = failure;
    return loaded;
}

}  // namespace

LedgerStatus open(const std::string &location, LedgerAccess access,
                  std::unique_ptr<Ledger> &ledger) {
    std::string why;
    PostgresModuleEntry *open = entry(why);
    if (open == nullptr) {
        return LedgerStatus::failure("the PostgreSQL ledger cannot be loaded: " + why);
    }
    LedgerStatus status = LedgerStatus::success();
    open(location, access, status, ledger);
    return status;
}

}  // namespace postgres_module
