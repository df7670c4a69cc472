#pragma once

#include <memory>
#include <string>

#include "log/Log.h"

// The choice of the operator's log, made once at start.
namespace logs {

// Opens the log that `where` names: "stderr" (or empty) for standard error,
// "syslog" for the system log, anything else the path of a log file. Returns
// null and sets `error` to a line that says why when it cannot be opened, or
// when no system logger takes the lines of "syslog".
std::unique_ptr<Log> open(const std::string &where, std::string &error);

}  // namespace logs
