#include "ledger/sqlite/SqliteLedgerFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

std::string octalMode(const struct stat &info) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return mode;
}

std::string ownerAndMode(const struct stat &info) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found);
    std::string owner = found != nullptr ? found->pw_name : "user " + std::to_string(info.st_uid);
    return "owner " + owner + ", mode " + octalMode(info);
}

// How an open or a creation that failed with `error` is told, when there is
// more to say than the system's words.
std::string describeError(int error) {
    return error == ENOSPC ? "the disk is full" : std::strerror(error);
}

const char *kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return S_ISDIR(mode) ? "a directory" : "not a regular file";
}

// The path with every symbolic link resolved, as SQLite finds it (and puts
// the -wal and -shm files beside it); `path` itself if that fails.
std::string resolved(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return path;
    }
    std::string result(real);
    std::free(real);
    return result;
}

std::string folderOf(const std::string &path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "its folder F is read-only for this shop (owner U, mode M)".
std::string readOnlyFolder(const std::string &folder) {
    struct stat info {};
    std::string what = "its folder " + folder + " is read-only for this shop";
    return stat(folder.c_str(), &info) == 0 ? what + " (" + ownerAndMode(info) + ")" : what;
}

bool exists(const std::string &name) {
    struct stat info {};
    return lstat(name.c_str(), &info) == 0;
}

// Removes the write-ahead log's index `index`, and the empty log `log` with
// it, unless a connection of another process has the index open: every
// connection holds a read lock on its byte 128 while it does, and the one
// that creates or removes it holds the write lock. Held here, the write lock
// keeps a shop that starts meanwhile from taking the index up.
void removeUnusedIndex(const std::string &index, const std::string &log) {
    int opened = ::open(index.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        return;
    }
    struct flock everyUser {};
    everyUser.l_type = F_WRLCK;
    everyUser.l_whence = SEEK_SET;
    everyUser.l_start = 128;
    everyUser.l_len = 1;
    struct stat info {};
    if (fcntl(opened, F_SETLK, &everyUser) == 0) {
        if (!log.empty() && stat(log.c_str(), &info) == 0 && info.st_size == 0) {
            unlink(log.c_str());
        }
        unlink(index.c_str());
    }
    close(opened);
}

}  // namespace

SqliteLedgerFile::SqliteLedgerFile(std::string path) : path(std::move(path)) {}

SqliteLedgerFile::~SqliteLedgerFile() {
    if (fd >= 0) {
        close(fd);
    }
}

LedgerStatus SqliteLedgerFile::failure(const std::string &problem) const {
    return LedgerStatus::failure(path + ": " + problem);
}

LedgerStatus SqliteLedgerFile::open(LedgerAccess access) {
    std::string real = resolved(path);
    hadLog = exists(real + "-wal");
    hadIndex = exists(real + "-shm");
    LedgerStatus status = judgeName(access);
    if (status.ok()) {
        status = openDescriptor();
    }
    if (status.ok()) {
        status = judgeOpenFile();
    }
    if (status.ok() && access != LedgerAccess::existingOnly) {
        status = judgeFolder();
    }
    return status;
}

// Before anything opens it: a FIFO would hang an open, and a device would
// get a journal created beside it.
LedgerStatus SqliteLedgerFile::judgeName(LedgerAccess access) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT && access == LedgerAccess::createWhenMissing) {
            return create();
        }
        return failure(std::string("cannot be opened: ") + std::strerror(errno));
    }
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            return failure(std::string("cannot be opened: ") + std::strerror(errno));
        }
        std::vector<char> target(PATH_MAX + 1, '\0');
        ssize_t size = readlink(path.c_str(), target.data(), PATH_MAX);
        return failure("is a symbolic link to " +
                       std::string(target.data(), size > 0 ? static_cast<std::size_t>(size) : 0) +
                       ", which does not exist");
    }
    if (!S_ISREG(info.st_mode)) {
        return failure(std::string("is ") + kindOf(info.st_mode) + ", not a ledger file");
    }
    return LedgerStatus::success();
}

LedgerStatus SqliteLedgerFile::create() {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        created = true;
        return LedgerStatus::success();
    }
    int error = errno;
    if (error == EEXIST) {
        // Another shop created it a moment ago.
        return judgeName(LedgerAccess::existingOnly);
    }
    if (error == EACCES || error == EPERM || error == EROFS) {
        return failure("cannot be created: " + readOnlyFolder(folderOf(resolved(path))));
    }
    return failure("cannot be created: " + describeError(error));
}

LedgerStatus SqliteLedgerFile::openDescriptor() {
    if (fd >= 0) {
        return LedgerStatus::success();
    }
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        return LedgerStatus::success();
    }
    int error = errno;
    struct stat info {};
    if ((error == EACCES || error == EPERM) && stat(path.c_str(), &info) == 0) {
        return failure("cannot be opened: permission denied (" + ownerAndMode(info) + ")");
    }
    return failure("cannot be opened: " + describeError(error));
}

LedgerStatus SqliteLedgerFile::judgeOpenFile() {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return failure(std::string("cannot be opened: ") + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return failure(std::string("is ") + kindOf(info.st_mode) + ", not a ledger file");
    }
    if (info.st_nlink > 1) {
        return failure("has " + std::to_string(info.st_nlink) +
                       " names (hard links): shops that open it by different names would not "
                       "see each other's locks; keep one name and remove the others");
    }
    device = info.st_dev;
    inode = info.st_ino;
    return LedgerStatus::success();
}

// SQLite keeps the ledger's write-ahead log and its index beside the file,
// and fails on a folder it cannot write to with words about the ledger.
LedgerStatus SqliteLedgerFile::judgeFolder() const {
    std::string folder = folderOf(resolved(path));
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return failure("cannot be used: " + readOnlyFolder(folder) +
                       ", and the shop keeps the ledger's -wal and -shm files there");
    }
    return LedgerStatus::success();
}

std::string SqliteLedgerFile::fullPath() const {
    return resolved(path);
}

std::string SqliteLedgerFile::whyNotTheSame() const {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return "the ledger file was removed since the shop opened it";
    }
    if (info.st_dev != device || info.st_ino != inode) {
        return "the ledger file was replaced since the shop opened it";
    }
    if (info.st_nlink > 1) {
        return "the ledger file got a second name (hard link) since the shop opened it";
    }
    return "";
}

void SqliteLedgerFile::removeIfNew() {
    struct stat open {};
    struct stat named {};
    if (created && fstat(fd, &open) == 0 && open.st_size == 0 && stat(path.c_str(), &named) == 0 &&
        named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
        unlink(path.c_str());
        created = false;
    }
    std::string real = resolved(path);
    if (!hadIndex) {
        removeUnusedIndex(real + "-shm", hadLog ? "" : real + "-wal");
    }
}

void SqliteLedgerFile::warnAboutReaders(LedgerStatus &status) const {
    std::string real = resolved(path);
    for (const std::string &name : {real, real + "-wal", real + "-shm"}) {
        struct stat info {};
        if (stat(name.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            std::string note = name;
            note += " can be read by its group or others (mode " + octalMode(info);
            note += ") and holds customers' names and addresses: chmod go-rwx " + name;
            status.addNote(note);
        }
    }
}
