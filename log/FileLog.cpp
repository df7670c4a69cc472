#include "log/FileLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "log/LogLine.h"

namespace {

const char *nameOf(Log::Severity severity) {
    switch (severity) {
        case Log::Severity::error:
            return "error";
        case Log::Severity::warning:
            return "warning";
        case Log::Severity::notice:
            return "notice";
        case Log::Severity::info:
            break;
    }
    return "info";
}

std::string utcNow() {
    std::time_t now = std::time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

// Opens `path` for appending and tells which file it opened. Returns -1
// with errno set when it cannot.
int openAppending(const std::string &path, struct stat &opened) {
    // Without blocking, so that a FIFO without a reader fails the start
    // instead of holding it up, and later costs a line instead of the
    // customer's wait; the writes then block as usual.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int descriptor = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        return -1;
    }
    if (fcntl(descriptor, F_SETFL, O_APPEND) != 0 || fstat(descriptor, &opened) != 0) {
        int reason = errno;
        ::close(descriptor);
        errno = reason;
        return -1;
    }
    return descriptor;
}

std::string formatted(Log::Severity severity, const std::string &message) {
    return utcNow() + " shop[" + std::to_string(getpid()) + "]: " + nameOf(severity) + ": " +
           log_line::flattened(message) + '\n';
}

// Writes all of `text` or fails with errno set.
bool writeWhole(int descriptor, const std::string &text) {
    ssize_t written = 0;
    do {
        written = ::write(descriptor, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written >= 0 && static_cast<std::size_t>(written) != text.size()) {
        errno = ENOSPC;
        return false;
    }
    return written >= 0;
}

}  // namespace

std::unique_ptr<FileLog> FileLog::open(const std::string &path, std::string &error) {
    struct stat opened {};
    int descriptor = openAppending(path, opened);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FileLog>(new FileLog(path, descriptor, opened.st_dev, opened.st_ino));
}

FileLog::~FileLog() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

bool FileLog::followPath() {
    struct stat named {};
    if (descriptor >= 0 && ::stat(path.c_str(), &named) == 0 && named.st_dev == device &&
        named.st_ino == inode) {
        return true;
    }
    struct stat opened {};
    int fresh = openAppending(path, opened);
    if (fresh < 0) {
        lostReason = std::strerror(errno);
        return false;
    }
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    descriptor = fresh;
    device = opened.st_dev;
    inode = opened.st_ino;
    return true;
}

void FileLog::write(Severity severity, const std::string &message) {
    std::string text = formatted(severity, message);
    if (followPath()) {
        if (lostLines > 0) {
            // In the same write(2) as the line, so that another shop's lines
            // do not come between them.
            text = formatted(Severity::warning, "log: " + std::to_string(lostLines) +
                                                    (lostLines == 1 ? " line" : " lines") +
                                                    " before this one could not be written (" +
                                                    lostReason + ")") +
                   text;
        }
        if (writeWhole(descriptor, text)) {
            lostLines = 0;
            return;
        }
        lostReason = std::strerror(errno);
    }
    ++lostLines;
}
