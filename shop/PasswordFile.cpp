#include "shop/PasswordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace password_file {
namespace {

// More than any password, and little enough to read at once.
constexpr std::size_t longestFirstLine = 4096;

struct DescriptorCloser {
    void operator()(const int *descriptor) const { ::close(*descriptor); }
};

std::string refusal(const std::string &path, const std::string &why) {
    return "SHOP_PASSWORD_FILE: " + path + ": " + why;
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Returns empty when the file may hold the password, else why not.
std::string checkOpenedFile(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return "others than its owner may read or write it (mode " + modeText(status.st_mode) +
               "); chmod 600 it";
    }
    return std::string();
}

}  // namespace

bool read(const std::string &path, std::string &password, std::string &error) {
    // Without blocking, so that a FIFO in its place cannot hold up the start.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        error = refusal(path, std::strerror(errno));
        return false;
    }
    std::unique_ptr<int, DescriptorCloser> closer(&descriptor);
    std::string why = checkOpenedFile(descriptor);
    if (!why.empty()) {
        error = refusal(path, why);
        return false;
    }
    std::string contents(longestFirstLine, '\0');
    ssize_t got = 0;
    do {
        got = ::read(descriptor, &contents[0], contents.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = refusal(path, std::strerror(errno));
        return false;
    }
    contents.resize(static_cast<std::size_t>(got));
    password = contents.substr(0, contents.find('\n'));
    return true;
}

}  // namespace password_file
