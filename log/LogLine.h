#pragma once

#include <string>

// What the logs that keep lines (syslog, a file) make of a message.
namespace log_line {

// Returns `message` as one line that cannot steer a terminal: each line
// break or tab becomes a space, any other control character a '?', and
// trailing whitespace is dropped (libpq ends its messages with a line
// break).
std::string flattened(const std::string &message);

}  // namespace log_line
