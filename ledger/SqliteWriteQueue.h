#pragma once

#include <chrono>

// The shops' queue for a ledger's write lock: the kernel's blocking lock
// (flock) on the ledger file itself, which SQLite's own record locks do not
// see. A waiting shop sleeps until the lock is let go, instead of polling
// for SQLite's lock and losing it, under load, to shops that came later.
class SqliteWriteQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // REQUIRES: `descriptor` is open on the ledger file for as long as the
    // queue is used.
    explicit SqliteWriteQueue(int descriptor) : descriptor(descriptor) {}
    ~SqliteWriteQueue();
    SqliteWriteQueue(const SqliteWriteQueue &) = delete;
    SqliteWriteQueue &operator=(const SqliteWriteQueue &) = delete;

    // Waits for this shop's turn until `deadline`. Returns false when the
    // deadline passed first; true when it is this shop's turn, or when the
    // queue cannot be used here and the shop goes to SQLite's lock directly.
    bool enter(Clock::time_point deadline);

    // Lets the next shop in; nothing when the lock is not held.
    void leave();

  private:
    int descriptor;
    bool held = false;
};
