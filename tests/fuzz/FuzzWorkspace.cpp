/*
 * Creates a scratch directory, in /dev/shm if that is a directory and else in the system's
 * temporary directory, and makes it the process's working directory, so that relative paths
 * resolve inside it.
 */
#include "FuzzWorkspace.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

std::filesystem::path workspaceParent() {
    std::error_code unknown;
    if (std::filesystem::is_directory("/dev/shm", unknown)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

}  // namespace

FuzzWorkspace::FuzzWorkspace() : directory(workspaceParent()) {
    if (chdir(path().c_str()) != 0) {
        throw std::runtime_error("cannot enter the scratch directory " + path());
    }
}

void FuzzWorkspace::writeFile(const std::string &name, const std::string &contents) const {
    directory.writeFile(name, contents);
}

void FuzzWorkspace::makeDirectory(const std::string &name) const {
    std::filesystem::create_directory(path() + "/" + name);
}

void FuzzWorkspace::remove(const std::string &name) const {
    // With an error code to fill, remove_all reports a failure there instead of throwing.
    std::error_code absent;
    std::filesystem::remove_all(path() + "/" + name, absent);
}
