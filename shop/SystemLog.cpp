/*
 * Passes events to syslog, which the constructor opens and the destructor closes for the whole
 * process.
 */
#include "shop/SystemLog.h"

#include <syslog.h>

#include "shop/LogLine.h"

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

}  // namespace

SystemLog::SystemLog() {
    openlog("shop", LOG_PID, LOG_USER);
}

SystemLog::~SystemLog() {
    closelog();
}

void SystemLog::write(Severity severity, const std::string &message) {
    // The message is an argument, not the format, so a percent sign in it stays plain text.
    syslog(priorityOf(severity), "%s", log_line::flattened(message).c_str());
}
