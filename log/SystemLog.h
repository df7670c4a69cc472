#pragma once

#include <memory>
#include <string>

#include "log/Log.h"

// The system log, through syslog(3): ident "shop" with the process id, each
// event at the priority of its severity. The system's logger adds the time
// and keeps or forwards the lines as it is set up to.
class SystemLog : public Log {
  public:
    // The socket that syslog(3) sends to.
    static const char *const socketPath;

    // Opens the system log when a logger takes messages at `socket`: without
    // one, syslog(3) drops every line without a word, and the shop would run
    // with no log at all. Returns null and sets `error` to "SOCKET: reason"
    // otherwise.
    static std::unique_ptr<SystemLog> open(const std::string &socket, std::string &error);

    ~SystemLog() override;
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    void write(Severity severity, const std::string &message) override;

  private:
    SystemLog();
};
