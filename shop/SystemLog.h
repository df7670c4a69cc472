#pragma once

#include "shop/Log.h"

// The system log, through syslog(3): ident "shop" with the process id, each
// event at the priority of its severity. The system's logger adds the time
// and keeps or forwards the lines as it is set up to.
class SystemLog : public Log {
  public:
    SystemLog();
    ~SystemLog() override;
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    void write(Severity severity, const std::string &message) override;
};
