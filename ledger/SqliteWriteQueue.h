#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

// The shops' queue for a ledger's write lock, first come first served: each
// shop draws a ticket from a small file beside the ledger and waits, asleep
// in the kernel, until the shop with the ticket before its own is done.
// Each turn ends when its shop lets go or dies, since the kernel drops the
// locks of a process that ends. Polling for SQLite's own lock instead lets,
// under load, shops that came later pass one that waits.
class SqliteWriteQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // The queue of the ledger at `ledgerPath` (every symbolic link resolved),
    // in the file ledgerPath + "-queue", made with `mode` when missing. The
    // file holds nothing but the next ticket.
    SqliteWriteQueue(const std::string &ledgerPath, mode_t mode);
    ~SqliteWriteQueue();
    SqliteWriteQueue(const SqliteWriteQueue &) = delete;
    SqliteWriteQueue &operator=(const SqliteWriteQueue &) = delete;

    // Waits for this shop's turn until `deadline`. Returns false when the
    // deadline passed first; true when it is this shop's turn, or when the
    // queue cannot be used here (its file cannot be opened, the wait cannot
    // be timed) and the shop goes to SQLite's lock directly.
    bool enter(Clock::time_point deadline);

    // Lets the next shop in; nothing when the shop is not in the queue.
    void leave();

  private:
    // Returns false with errno EINTR when the deadline passed first.
    bool drawTicket(Clock::time_point deadline, off_t &mine, off_t &before);

    int fd = -1;
    // The byte this shop holds locked while it is in the queue; -1 outside.
    off_t slot = -1;
};
