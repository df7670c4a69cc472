#pragma once

#include <sys/types.h>

#include <string>

#include "ledger/Ledger.h"

// The file of a SQLite ledger as the shop holds it: judged before SQLite
// sees it (only a regular file with one name is a ledger), created when
// missing, kept open so that the shop can tell whether its path still names
// it, and removed again when the start that created it fails.
class SqliteLedgerFile {
  public:
    explicit SqliteLedgerFile(std::string path);
    ~SqliteLedgerFile();
    SqliteLedgerFile(const SqliteLedgerFile &) = delete;
    SqliteLedgerFile &operator=(const SqliteLedgerFile &) = delete;

    // Judges the file and opens it, creating it with mode 0600 when it is
    // missing and `access` allows. Nothing is created beside it. Failure
    // messages start with the path.
    LedgerStatus open(LedgerAccess access);

    // Returns "" while the path names the file that open() opened, with no
    // other name; otherwise why the shop must not write to it.
    std::string whyNotTheSame() const;

    // After a failed start, once SQLite has closed the file: removes the file
    // if open() created it and it is still empty, and a -wal or -shm file
    // that was not there before open() and that no other process uses, so
    // that a start that failed leaves nothing behind.
    void removeIfNew();

    // The path with every symbolic link resolved, as SQLite finds it.
    std::string fullPath() const;

    // Notes on the ledger's files that its group or others can read.
    void warnAboutReaders(LedgerStatus &status) const;

  private:
    LedgerStatus failure(const std::string &problem) const;
    LedgerStatus judgeName(LedgerAccess access);
    LedgerStatus create();
    LedgerStatus openDescriptor();
    LedgerStatus judgeOpenFile();
    LedgerStatus judgeFolder() const;

    std::string path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool created = false;
    // Whether the -wal and -shm files were there when open() began.
    bool hadLog = true;
    bool hadIndex = true;
};
