#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "ledger/Ledger.h"

// Orders handed from a reader on a thread of its own to a writer on the
// caller's, so that a copy reads one ledger while it writes the other; in
// batches, so that the two seldom meet at the lock, and at most a few
// batches apart, so that memory stays bounded whatever the number of orders.
class OrderHandOver {
  public:
    // Runs `read` on its own thread and gives each order it reads to
    // `write`, in order, until either stops; returns what `read` returned.
    static LedgerStatus pass(const LedgerOrderSource &read, const LedgerOrderSink &write);

  private:
    // The reader's side. Returns false once the writer has stopped.
    bool put(const LedgerOrder &order);
    void finish();
    // The writer's side. Returns false once the reader has finished and
    // every batch was taken.
    bool take(std::vector<LedgerOrder> &batch);
    void abandon();
    bool handOn(std::vector<LedgerOrder> &batch);

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<LedgerOrder>> waiting;
    bool finished = false;
    bool abandoned = false;
    // Filled by the reader alone, outside the lock.
    std::vector<LedgerOrder> filling;
};
