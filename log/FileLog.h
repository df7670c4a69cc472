#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

#include "log/Log.h"

// A log file that several shops append to at once: one line per event,
// "2026-12-24T12:22:07Z shop[4711]: error: message", the time in UTC. Each
// line goes to the file in one write(2) on a descriptor opened for
// appending, so the lines of different shops never mix. The file is created
// with mode 0600, since the lines are the operator's; an existing file keeps
// its mode.
//
// A shop session can outlive a rotation of its log: before each line the
// path is looked up again, and when it no longer names the file that is
// open (renamed away, removed, replaced) it is opened anew, so that every
// line goes to the file the path names at that moment and logrotate's
// `create` loses nothing.
class FileLog : public Log {
  public:
    // Opens `path`. Returns null and sets `error` to the system's reason when
    // it cannot be opened for appending.
    static std::unique_ptr<FileLog> open(const std::string &path, std::string &error);

    ~FileLog() override;
    FileLog(const FileLog &) = delete;
    FileLog &operator=(const FileLog &) = delete;

    // A line that cannot be written is lost: the shop has nowhere else to
    // tell, and its customer must not be kept waiting for it. The lost lines
    // are counted, and the next line that is written is preceded by one that
    // says how many were lost.
    void write(Severity severity, const std::string &message) override;

  private:
    FileLog(std::string path, int descriptor, dev_t device, ino_t inode)
        : path(std::move(path)), descriptor(descriptor), device(device), inode(inode) {}

    // Opens the path anew when it no longer names the open file. Returns
    // false, with the system's reason in `lostReason`, when it names none
    // that can be opened.
    bool followPath();

    std::string path;
    // -1 while the path names no file that can be opened.
    int descriptor;
    // The open file, as stat(2) names it.
    dev_t device;
    ino_t inode;
    unsigned long lostLines = 0;
    std::string lostReason;
};
