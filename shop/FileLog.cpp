/*
 * Appends log events to a file as single lines. The open function gets a descriptor and hands it
 * to the object, which owns it until its destructor closes it; write builds the complete line in
 * memory first, so that one system call can carry it.
 */
#include "shop/FileLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "shop/LogLine.h"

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

}  // namespace

std::unique_ptr<FileLog> FileLog::open(const std::string &path, std::string &error) {
    // Without blocking, so that a FIFO without a reader fails the start
    // instead of holding it up; the writes then block as usual.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int descriptor = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    // F_SETFL replaces the status flags as a whole: this drops O_NONBLOCK again, and O_APPEND has
    // to be repeated or it would be lost too.
    if (descriptor < 0 || fcntl(descriptor, F_SETFL, O_APPEND) != 0) {
        // The reason is read from errno before close, which may change it.
        error = std::strerror(errno);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return nullptr;
    }
    return std::unique_ptr<FileLog>(new FileLog(descriptor));
}

FileLog::~FileLog() {
    ::close(descriptor);
}

void FileLog::write(Severity severity, const std::string &message) {
    std::string line = utcNow() + " shop[" + std::to_string(getpid()) + "]: " + nameOf(severity) +
                       ": " + log_line::flattened(message) + '\n';
    ssize_t written = 0;
    // A signal that comes before anything is written gives EINTR, and only then is the line sent
    // again.
    do {
        written = ::write(descriptor, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
}
