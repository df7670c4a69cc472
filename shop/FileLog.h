#pragma once

#include <memory>
#include <string>

#include "shop/Log.h"

// A log file that several shops append to at once: one line per event,
// "2026-12-24T12:22:07Z shop[4711]: error: message", the time in UTC. Each
// line goes to the file in one write(2) on a descriptor opened for
// appending, so the lines of different shops never mix. The file is created
// with mode 0600, since the lines are the operator's; an existing file keeps
// its mode.
class FileLog : public Log {
  public:
    // Opens `path`. Returns null and sets `error` to the system's reason when
    // it cannot be opened for appending.
    static std::unique_ptr<FileLog> open(const std::string &path, std::string &error);

    ~FileLog() override;
    FileLog(const FileLog &) = delete;
    FileLog &operator=(const FileLog &) = delete;

    // A line that cannot be written is lost: the shop has nowhere else to
    // tell, and its customer must not be kept waiting for it.
    void write(Severity severity, const std::string &message) override;

  private:
    explicit FileLog(int descriptor) : descriptor(descriptor) {}

    int descriptor;
};
