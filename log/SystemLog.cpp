#include "log/SystemLog.h"

#include <paths.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/LogLine.h"

namespace {

int priorityOf(Log::Severity severity) {
    switch (severity) {
        case Log::Severity::error:
            return LOG_ERR;
        case Log::Severity::warning:
            return LOG_WARNING;
        case Log::Severity::notice:
            return LOG_NOTICE;
        case Log::Severity::info:
            break;
    }
    return LOG_INFO;
}

// Connects a socket of `type` to the logger at `socket`. Returns 0, or the
// errno of the failure.
int connectTo(const std::string &socket, int type) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.size() >= sizeof address.sun_path) {
        return ENAMETOOLONG;
    }
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    int descriptor = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return errno;
    }
    int reason = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
    if (connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        reason = errno;
    }
    ::close(descriptor);
    return reason;
}

}  // namespace

const char *const SystemLog::socketPath = _PATH_LOG;

std::unique_ptr<SystemLog> SystemLog::open(const std::string &socket, std::string &error) {
    // A datagram socket, as syslog(3) tries first; it falls back to a stream
    // when the logger's socket is of that type, and so does this check.
    int reason = connectTo(socket, SOCK_DGRAM);
    if (reason == EPROTOTYPE) {
        reason = connectTo(socket, SOCK_STREAM);
    }
    if (reason != 0) {
        error = socket + ": " + std::strerror(reason);
        return nullptr;
    }
    return std::unique_ptr<SystemLog>(new SystemLog());
}

SystemLog::SystemLog() {
    openlog("shop", LOG_PID, LOG_USER);
}

SystemLog::~SystemLog() {
    closelog();
}

void SystemLog::write(Severity severity, const std::string &message) {
    syslog(priorityOf(severity), "%s", log_line::flattened(message).c_str());
}
