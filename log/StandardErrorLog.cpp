/*
 * Prints events above info to a stream it holds by reference, which must therefore outlive the
 * log.
 */
#include "log/StandardErrorLog.h"

#include <iostream>

StandardErrorLog::StandardErrorLog(std::ostream &out) : out(out) {}

StandardErrorLog &StandardErrorLog::shared() {
    static StandardErrorLog log(std::cerr);
    return log;
}

void StandardErrorLog::write(Severity severity, const std::string &message) {
    if (severity != Severity::info) {
        out << "shop: " << message << '\n';
    }
}
