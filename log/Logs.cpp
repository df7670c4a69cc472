/*
 * Picks the log class from the operator's setting and puts the setting's name before the reason
 * when opening fails.
 */
#include "log/Logs.h"

#include <iostream>

#include "log/FileLog.h"
#include "log/StandardErrorLog.h"
#include "log/SystemLog.h"

namespace logs {

std::unique_ptr<Log> open(const std::string &where, std::string &error) {
    if (where.empty() || where == "stderr") {
        return std::make_unique<StandardErrorLog>(std::cerr);
    }
    std::string reason;
    // The bare word is taken before any path, so a file of that name needs ./syslog.
    if (where == "syslog") {
        std::unique_ptr<Log> system = SystemLog::open(SystemLog::socketPath, reason);
        if (!system) {
            error = "log: cannot open " + where + ": " + reason;
        }
        return system;
    }
    std::unique_ptr<Log> file = FileLog::open(where, reason);
    if (!file) {
        error = "log: cannot open " + where + ": " + reason;
    }
    return file;
}

}  // namespace logs
