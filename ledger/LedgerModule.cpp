#include "ledger/LedgerModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ledger/LedgerModuleEntry.h"

namespace ledger_module {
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

// A program of the build tree (the shop, a test program, the benchmark) runs
// the modules built beside it, never those of an installed shop.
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

std::string modulePath(const char *file, std::string &why) {
    const std::string folder = programFolder(why);
    if (folder.empty()) {
        return "";
    }
    if (insideBuildTree(folder)) {
        return std::string(SHOP_BUILD_TREE "/") + file;
    }
    return joined(folder, std::string(SHOP_MODULE_DIR_FROM_PROGRAM "/") + file);
}

LedgerModuleEntry *load(const Module &module, std::string &why) {
    const std::string path = modulePath(module.file, why);
    if (path.empty()) {
        return nullptr;
    }
    // The module stays loaded until the program ends: the ledgers it makes
    // run its code until then.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *found = handle == nullptr ? nullptr : dlsym(handle, module.entry);
    if (found == nullptr) {
        const char *error = dlerror();
        why = error != nullptr ? error : path + ": no " + module.entry;
        // A module without its entry is of no use, and is not kept loaded.
        if (handle != nullptr) {
            dlclose(handle);
        }
        return nullptr;
    }
    return reinterpret_cast<LedgerModuleEntry *>(found);
}

// A module's entry, or why there is none.
struct Loaded {
    LedgerModuleEntry *entry = nullptr;
    std::string why;
};

// Each module is loaded at most once; a module that failed to load fails the
// same way again.
const Loaded &loaded(const Module &module) {
    static std::mutex mutex;
    static std::map<const Module *, Loaded> modules;
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = modules.find(&module);
    if (found == modules.end()) {
        Loaded entry;
        entry.entry = load(module, entry.why);
        found = modules.emplace(&module, std::move(entry)).first;
    }
    return found->second;
}

}  // namespace

const Module sqlite = {SHOP_SQLITE_MODULE_FILE, SHOP_SQLITE_MODULE_ENTRY, "SQLite"};
const Module postgres = {SHOP_POSTGRES_MODULE_FILE, SHOP_POSTGRES_MODULE_ENTRY, "PostgreSQL"};

LedgerStatus open(const Module &module, const std::string &location, LedgerAccess access,
                  std::unique_ptr<Ledger> &ledger) {
    const Loaded &found = loaded(module);
    if (found.entry == nullptr) {
        return LedgerStatus::failure(std::string("the ") + module.ledger +
                                     " ledger cannot be loaded: " + found.why);
    }
    LedgerStatus status = LedgerStatus::success();
    found.entry(location, access, status, ledger);
    return status;
}

}  // namespace ledger_module
