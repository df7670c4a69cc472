#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

    // How a wait with an order left in the queue ended.
    enum class Wait {
        // It is this shop's turn, and its order is its own to commit.
        turn,
        // The same, but a shop that took the order for its commit ended
        // without saying how that went: the order may be in that commit, or
        // in the log past the last good one, until a later commit.
        turnAfterAnUnfinishedCommit,
        // Another shop's commit recorded the order, as `invoiceNumber`.
        recorded,
        // The deadline passed with the order left untaken: not recorded.
        timedOut,
        // The deadline passed while another shop was committing the order.
        unknown,
    };

    // As enter(), leaving `order` (bytes of at most maxOrderBytes) where the
    // shop in turn can take it into its own commit.
    Wait enter(Clock::time_point deadline, const std::string &order, int &invoiceNumber);

    // An order that this shop took from a waiting one, to commit with its own.
    struct Taken {
        std::uint64_t ticket = 0;
        std::string order;
    };
    // Takes the orders that shops behind this one left, first come first.
    // REQUIRES: this shop's turn.
    std::vector<Taken> takeWaiting();
    // Tells the shop that left it how a taken order went: recorded as
    // `invoiceNumber` (not 0), or 0 when its shop must commit it itself.
    void tell(const Taken &taken, int invoiceNumber);
    // Tells that the commit of the taken order failed at the disk: it may
    // come back, so its shop must treat it as unfinished.
    void tellUnfinished(const Taken &taken);

    // Lets the next shop in; nothing when the shop is not in the queue.
    void leave();

    static constexpr std::size_t maxOrderBytes = 8192 - 32;

  private:
    struct Header;

    bool enterAtOnce(off_t &before);
    // Returns false with errno EINTR when the deadline passed first.
    bool drawTicket(Clock::time_point deadline, off_t &mine, off_t &before);
    // REQUIRES: the counter's lock.
    bool drawUnderLock(off_t &mine, off_t &before);
    bool waitForTurn(Clock::time_point deadline, off_t before);
    void publish(const std::string &order);
    // What became of this shop's own order once its wait ended.
    Wait settleOwn(bool inTurn, int &invoiceNumber);
    bool readHeader(std::uint64_t ticket, Header &header);
    void writeHeader(std::uint64_t ticket, const Header &header);
    void lockHeader(std::uint64_t ticket);
    void unlockHeader(std::uint64_t ticket);

    int fd = -1;
    // The byte this shop holds locked while it is in the queue; -1 outside.
    off_t slot = -1;
    std::uint64_t ticket = 0;
};
