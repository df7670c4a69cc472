#include "ledger/sqlite/SqliteUnchangingCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sqlite_unchanging_copy {
namespace {

// The first bytes of every SQLite file, and where its header keeps the
// versions for writing and reading: 2 and 2 in write-ahead-log mode.
constexpr char magic[] = "SQLite format 3";
constexpr std::size_t versionsOffset = 18;
constexpr unsigned char writeAheadLog = 2;

// What the first bytes of a file and its attributes tell.
struct FileState {
    bool writeAheadLog = false;
    // No one may write it: no write permission for anyone, or the file
    // system's immutable attribute.
    bool unwritable = false;
};

FileState stateOf(const std::string &path) {
    FileState state;
    int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        return state;
    }
    unsigned char header[versionsOffset + 2];
    ssize_t read = pread(file, header, sizeof header, 0);
    state.writeAheadLog = read == static_cast<ssize_t>(sizeof header) &&
                          std::memcmp(header, magic, sizeof magic) == 0 &&
                          header[versionsOffset] == writeAheadLog &&
                          header[versionsOffset + 1] == writeAheadLog;
    struct stat info {};
    int attributes = 0;
    state.unwritable =
        (fstat(file, &info) == 0 && (info.st_mode & 0222) == 0) ||
        (ioctl(file, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & FS_IMMUTABLE_FL) != 0);
    close(file);
    return state;
}

std::string folderOf(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool isOne(const std::string &path) {
    FileState state = stateOf(path);
    struct stat log {};
    bool noLog = lstat((path + "-wal").c_str(), &log) != 0 && errno == ENOENT;
    return state.writeAheadLog && noLog &&
           (state.unwritable || access(folderOf(path).c_str(), W_OK) != 0);
}

std::string uri(const std::string &path) {
    // An absolute path goes after an empty authority; every byte that could
    // end the path or start an escape is escaped.
    std::string uri = path.front() == '/' ? "file://" : "file:";
    const char *hex = "0123456789ABCDEF";
    for (char character : path) {
        auto byte = static_cast<unsigned char>(character);
        if (byte == '%' || byte == '?' || byte == '#' || byte < 0x21 || byte >= 0x7F) {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        } else {
            uri += character;
        }
    }
    return uri + "?immutable=1";
}

}  // namespace sqlite_unchanging_copy
