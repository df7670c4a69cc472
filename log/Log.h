#pragma once

#include <string>

// Where the shop tells its operator what happened: the problems it meets
// (catalogue files that stop early, a ledger that cannot be used) and the
// events of a normal run (its start, each checkout). Where the lines go,
// standard error, the system log or a file, is decided once at start; the
// shop writes every event to the one log it is given.
class Log {
  public:
    // How much an event matters, as syslog(3) ranks them.
    enum class Severity {
        // Something failed: a customer's order was not recorded, the shop
        // cannot start.
        error,
        // Something is wrong but the shop goes on: a catalogue file stops
        // early.
        warning,
        // Worth knowing, nothing failed: a new ledger was created, an unknown
        // outcome was settled.
        notice,
        // The record of a normal run: the start, each checkout.
        info,
    };

    virtual ~Log() = default;

    // Writes one event. `message` is in the operator's words, without the
    // program's name in front; a line break inside it does not start
    // another event.
    virtual void write(Severity severity, const std::string &message) = 0;

    void error(const std::string &message) { write(Severity::error, message); }
    void warning(const std::string &message) { write(Severity::warning, message); }
    void notice(const std::string &message) { write(Severity::notice, message); }
    void info(const std::string &message) { write(Severity::info, message); }
};
