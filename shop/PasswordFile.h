#pragma once

#include <string>

// The login's password kept in a file, so that it need not stand in an
// environment that configuration files and process listings show. The file
// must be a regular file that only its owner may read or write.
namespace password_file {

// Sets `password` to the first line of the file at `path`, without its line
// break; an empty file gives an empty password. Returns false and sets
// `error` to a line that says why the file is refused or cannot be read.
bool read(const std::string &path, std::string &password, std::string &error);

}  // namespace password_file
