#include "FuzzWorkspace.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

FuzzWorkspace::FuzzWorkspace() {
    if (chdir(directory.path().c_str()) != 0) {
        throw std::runtime_error("cannot enter the scratch directory " + directory.path());
    }
}

void FuzzWorkspace::writeFile(const std::string &name, const std::string &contents) const {
    directory.writeFile(name, contents);
}

void FuzzWorkspace::removeFile(const std::string &name) const {
    std::remove((directory.path() + "/" + name).c_str());
}
