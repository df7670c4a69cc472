#pragma once

#include <ostream>

#include "log/Log.h"

// The log of a shop run at a terminal by its own operator: each problem as a
// line "shop: message" on standard error, as a Unix command reports. The
// events of a normal run are left out, so that the screen carries nothing
// else of them; a log on syslog or in a file keeps those.
class StandardErrorLog : public Log {
  public:
    // Writes to `out`, std::cerr by default.
    explicit StandardErrorLog(std::ostream &out);

    // The one log on std::cerr, for whoever is not given another.
    static StandardErrorLog &shared();

    void write(Severity severity, const std::string &message) override;

  private:
    std::ostream &out;
};
