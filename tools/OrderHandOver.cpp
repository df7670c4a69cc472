/*
 * Moves orders between two threads through a bounded queue of batches. The reader's thread fills a
 * batch and queues it with handOn, while the caller's thread drains the queue with take and
 * writes. One condition variable wakes both sides, and the flags finished and abandoned, set under
 * the lock, tell each side that the other has stopped.
 */
#include "tools/OrderHandOver.h"

#include <thread>
#include <utility>

namespace {

constexpr std::size_t ordersPerBatch = 256;
// At most 8 * 256 = 2,048 orders wait in the queue.
constexpr std::size_t batchesWaitingAtMost = 8;

}  // namespace

LedgerStatus OrderHandOver::pass(const LedgerOrderSource &read, const LedgerOrderSink &write) {
    OrderHandOver handOver;
    LedgerStatus readStatus = LedgerStatus::success();
    std::thread reader([&] {
        readStatus = read([&](const LedgerOrder &order) { return handOver.put(order); });
        handOver.finish();
    });
    std::vector<LedgerOrder> batch;
    bool writing = true;
    while (writing && handOver.take(batch)) {
        for (const LedgerOrder &order : batch) {
            if (!write(order)) {
                writing = false;
                // Needed before the join: a reader waiting in handOn for room would otherwise
                // never wake.
                handOver.abandon();
                break;
            }
        }
    }
    reader.join();
    return readStatus;
}

bool OrderHandOver::put(const LedgerOrder &order) {
    filling.push_back(order);
    return filling.size() < ordersPerBatch || handOn(filling);
}

void OrderHandOver::finish() {
    // Queued before finished is set, or take could see an empty queue and stop without the last,
    // partly filled batch.
    handOn(filling);
    std::lock_guard<std::mutex> held(lock);
    finished = true;
    changed.notify_all();
}

bool OrderHandOver::handOn(std::vector<LedgerOrder> &batch) {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [this] { return abandoned || waiting.size() < batchesWaitingAtMost; });
    if (abandoned) {
        return false;
    }
    if (!batch.empty()) {
        waiting.push_back(std::move(batch));
        changed.notify_all();
    }
    // A moved-from vector has unspecified contents, so it is emptied before put fills it again.
    batch.clear();
    return true;
}

bool OrderHandOver::take(std::vector<LedgerOrder> &batch) {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [this] { return finished || !waiting.empty(); });
    if (waiting.empty()) {
        return false;
    }
    batch = std::move(waiting.front());
    waiting.pop_front();
    changed.notify_all();
    return true;
}

void OrderHandOver::abandon() {
    std::lock_guard<std::mutex> held(lock);
    abandoned = true;
    changed.notify_all();
}
