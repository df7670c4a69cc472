/*
 * Creates a uniquely named directory on construction, writes files into it on request and deletes
 * the whole tree on destruction.
 */
#include "ScratchDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

ScratchDirectory::ScratchDirectory(const std::filesystem::path &parent, const std::string &prefix) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, so it needs a writable copy that ends in a null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory");
    }
    directoryPath = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
    // The error_code overload reports a failed removal without throwing, which would terminate the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directoryPath, ignored);
}

void ScratchDirectory::writeFile(const std::string &name, const std::string &contents) const {
    std::ofstream file(directoryPath + "/" + name, std::ios::binary);
    file << contents;
    if (!file) {
        throw std::runtime_error("cannot write " + name);
    }
}
