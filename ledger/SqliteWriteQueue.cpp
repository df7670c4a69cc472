#include "ledger/SqliteWriteQueue.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace {

// The signal that ends a wait at its deadline. The handler does nothing: it
// is there so that the signal interrupts the wait instead of ending the
// process, and it is installed without SA_RESTART for the same reason.
int wakeSignal() {
    return SIGRTMIN + 4;
}

void ignoreWakeUp(int) {}

// Returns true when the wake-up signal reaches a waiting thread: the handler
// is (or has just been made) this one's, and the thread does not block it.
bool canBeWoken() {
    static const bool installed = [] {
        struct sigaction current {};
        if (sigaction(wakeSignal(), nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
            return current.sa_handler == ignoreWakeUp;
        }
        struct sigaction wake {};
        wake.sa_handler = ignoreWakeUp;
        sigemptyset(&wake.sa_mask);
        return sigaction(wakeSignal(), &wake, nullptr) == 0;
    }();
    sigset_t blocked;
    return installed && pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
           sigismember(&blocked, wakeSignal()) == 0;
}

timespec toTimespec(std::chrono::nanoseconds span) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds.count());
    result.tv_nsec = static_cast<long>((span - seconds).count());
    return result;
}

// A timer that signals this thread, first at the deadline and then every
// few milliseconds, so that a signal that comes just before the wait
// begins is followed by one that ends it.
class WakeUpTimer {
  public:
    explicit WakeUpTimer(std::chrono::nanoseconds first) {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = wakeSignal();
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        created = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
        itimerspec when{};
        when.it_value = toTimespec(std::max(first, std::chrono::nanoseconds(1)));
        when.it_interval = toTimespec(std::chrono::milliseconds(5));
        armed = created && timer_settime(timer, 0, &when, nullptr) == 0;
    }
    ~WakeUpTimer() {
        if (created) {
            timer_delete(timer);
        }
    }
    WakeUpTimer(const WakeUpTimer &) = delete;
    WakeUpTimer &operator=(const WakeUpTimer &) = delete;

    bool ok() const { return armed; }

  private:
    timer_t timer{};
    bool created = false;
    bool armed = false;
};

// The file's layout: the next ticket in its first 8 bytes, whose lock is
// held while a ticket is drawn, and one byte for each ticket in a ring after
// them, locked by the shop holding that ticket for as long as it is in the
// queue.
constexpr off_t counterBytes = 8;
constexpr off_t ringStart = 4096;
constexpr off_t ringBytes = 4096;
// After the ring, a place for each ticket where its shop leaves its order:
// a header, whose first byte is locked while it is read or changed, then
// the order's bytes. Fewer places than tickets keep the file small; the
// header names its ticket, so an order left by a later ticket in the same
// place is never taken for an earlier one, and a shop whose order was
// overwritten so commits it itself.
constexpr off_t spoolStart = ringStart + ringBytes;
constexpr off_t spoolSlotBytes = 8192;
constexpr std::uint64_t spoolSlots = 512;
// How many waiting orders one commit takes at most.
constexpr std::uint64_t mostTaken = 64;

enum State : std::int32_t { empty, published, taken, withdrawn, recorded, retry, unfinished };

off_t spoolSlot(std::uint64_t ticket) {
    return spoolStart + static_cast<off_t>(ticket % spoolSlots) * spoolSlotBytes;
}

// Open-file-description locks, so that the shop's own descriptors and
// threads do not share them the way record locks are shared by a process.
bool lock(int fd, off_t start, off_t length, bool wait) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0;
}

// Whether another open file description holds a lock on the byte at
// `start`: one system call where locking and unlocking it take two.
bool lockedByOthers(int fd, off_t start) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type != F_UNLCK;
}

void unlock(int fd, off_t start, off_t length) {
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    fcntl(fd, F_OFD_SETLK, &range);
}

}  // namespace

SqliteWriteQueue::SqliteWriteQueue(const std::string &ledgerPath, mode_t mode) {
    std::string name = ledgerPath + "-queue";
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode & 0666);
}

SqliteWriteQueue::~SqliteWriteQueue() {
    leave();
    if (fd >= 0) {
        close(fd);
    }
}

bool SqliteWriteQueue::enter(Clock::time_point deadline) {
    if (fd < 0 || slot >= 0) {
        return true;
    }
    off_t before = 0;
    if (enterAtOnce(before) || !canBeWoken()) {
        return true;
    }
    WakeUpTimer timer(deadline - Clock::now());
    if (!timer.ok()) {
        return true;
    }
    if (slot < 0 && !drawTicket(deadline, slot, before)) {
        return errno != EINTR;
    }
    if (!waitForTurn(deadline, before)) {
        leave();
        return false;
    }
    return true;
}

// Most turns come at once: with no shop drawing a ticket and none before
// this one, the shop needs neither a timer nor a place for its order, and
// takes its turn in a few system calls. Returns false when it must wait,
// with its ticket drawn already if the counter was free.
bool SqliteWriteQueue::enterAtOnce(off_t &before) {
    if (!lock(fd, 0, counterBytes, false)) {
        return false;
    }
    bool drawn = drawUnderLock(slot, before);
    unlock(fd, 0, counterBytes);
    return drawn && !lockedByOthers(fd, before);
}

// The shop before this one holds its byte until it is done.
bool SqliteWriteQueue::waitForTurn(Clock::time_point deadline, off_t before) {
    while (!lock(fd, before, 1, true)) {
        if (errno != EINTR || Clock::now() >= deadline) {
            return false;
        }
    }
    unlock(fd, before, 1);
    return true;
}

struct SqliteWriteQueue::Header {
    std::uint64_t ticket = 0;
    std::int32_t state = empty;
    std::int32_t invoiceNumber = 0;
    std::uint64_t length = 0;
    std::uint64_t unused = 0;
};

SqliteWriteQueue::Wait SqliteWriteQueue::enter(Clock::time_point deadline, const std::string &order,
                                               int &invoiceNumber) {
    if (fd < 0 || slot >= 0 || order.size() > maxOrderBytes) {
        return enter(deadline) ? Wait::turn : Wait::timedOut;
    }
    off_t before = 0;
    if (enterAtOnce(before) || !canBeWoken()) {
        return Wait::turn;
    }
    WakeUpTimer timer(deadline - Clock::now());
    if (!timer.ok()) {
        return Wait::turn;
    }
    if (slot < 0 && !drawTicket(deadline, slot, before)) {
        return errno != EINTR ? Wait::turn : Wait::timedOut;
    }
    publish(order);
    bool inTurn = waitForTurn(deadline, before);
    Wait wait = settleOwn(inTurn, invoiceNumber);
    if (wait != Wait::turn && wait != Wait::turnAfterAnUnfinishedCommit) {
        leave();
    }
    return wait;
}

void SqliteWriteQueue::publish(const std::string &order) {
    Header header;
    header.ticket = ticket;
    header.state = published;
    header.length = order.size();
    lockHeader(ticket);
    bool written = pwrite(fd, order.data(), order.size(),
                          spoolSlot(ticket) + static_cast<off_t>(sizeof header)) ==
                   static_cast<ssize_t>(order.size());
    if (written) {
        writeHeader(ticket, header);
    }
    unlockHeader(ticket);
}

// Under the header's lock, so that a shop in turn does not take the order
// while its own shop gives up on it.
SqliteWriteQueue::Wait SqliteWriteQueue::settleOwn(bool inTurn, int &invoiceNumber) {
    lockHeader(ticket);
    Header header;
    bool mine = readHeader(ticket, header);
    Wait wait = inTurn ? Wait::turn : Wait::timedOut;
    if (mine && header.state == recorded) {
        invoiceNumber = header.invoiceNumber;
        wait = Wait::recorded;
    } else if (mine && (header.state == taken || header.state == unfinished)) {
        wait = inTurn ? Wait::turnAfterAnUnfinishedCommit : Wait::unknown;
    }
    if (mine) {
        header.state = withdrawn;
        writeHeader(ticket, header);
    }
    unlockHeader(ticket);
    return wait;
}

std::vector<SqliteWriteQueue::Taken> SqliteWriteQueue::takeWaiting() {
    std::vector<Taken> waiting;
    std::uint64_t next = 0;
    if (fd < 0 || slot < 0 ||
        pread(fd, &next, sizeof next, 0) != static_cast<ssize_t>(sizeof next)) {
        return waiting;
    }
    for (std::uint64_t other = ticket + 1; other < next && other <= ticket + mostTaken; ++other) {
        lockHeader(other);
        Header header;
        if (readHeader(other, header) && header.state == published) {
            Taken order{other, std::string(header.length, '\0')};
            if (pread(fd, &order.order[0], order.order.size(),
                      spoolSlot(other) + static_cast<off_t>(sizeof header)) ==
                static_cast<ssize_t>(order.order.size())) {
                header.state = taken;
                writeHeader(other, header);
                waiting.push_back(std::move(order));
            }
        }
        unlockHeader(other);
    }
    return waiting;
}

void SqliteWriteQueue::tell(const Taken &order, int invoiceNumber) {
    lockHeader(order.ticket);
    Header header;
    if (readHeader(order.ticket, header) && header.state == taken) {
        header.state = invoiceNumber != 0 ? recorded : retry;
        header.invoiceNumber = invoiceNumber;
        writeHeader(order.ticket, header);
    }
    unlockHeader(order.ticket);
}

void SqliteWriteQueue::tellUnfinished(const Taken &order) {
    lockHeader(order.ticket);
    Header header;
    if (readHeader(order.ticket, header) && header.state == taken) {
        header.state = unfinished;
        writeHeader(order.ticket, header);
    }
    unlockHeader(order.ticket);
}

bool SqliteWriteQueue::readHeader(std::uint64_t of, Header &header) {
    return pread(fd, &header, sizeof header, spoolSlot(of)) ==
               static_cast<ssize_t>(sizeof header) &&
           header.ticket == of && header.length <= maxOrderBytes;
}

void SqliteWriteQueue::writeHeader(std::uint64_t of, const Header &header) {
    if (pwrite(fd, &header, sizeof header, spoolSlot(of)) != static_cast<ssize_t>(sizeof header)) {
        return;
    }
}

// Held only while a header is read or written, never across a wait, so the
// wait for it is not bounded by the deadline.
void SqliteWriteQueue::lockHeader(std::uint64_t of) {
    while (!lock(fd, spoolSlot(of), 1, true) && errno == EINTR) {
    }
}

void SqliteWriteQueue::unlockHeader(std::uint64_t of) {
    unlock(fd, spoolSlot(of), 1);
}

// Draws the next ticket and locks its byte, both under the counter's lock,
// so that the next shop finds this one's byte locked already.
bool SqliteWriteQueue::drawTicket(Clock::time_point deadline, off_t &mine, off_t &before) {
    mine = -1;
    while (!lock(fd, 0, counterBytes, true)) {
        if (errno != EINTR) {
            errno = 0;
            return false;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
    }
    bool drawn = drawUnderLock(mine, before);
    unlock(fd, 0, counterBytes);
    if (!drawn) {
        errno = 0;
    }
    return drawn;
}

bool SqliteWriteQueue::drawUnderLock(off_t &mine, off_t &before) {
    ticket = 0;
    if (pread(fd, &ticket, sizeof ticket, 0) != static_cast<ssize_t>(sizeof ticket)) {
        ticket = 0;
    }
    std::uint64_t next = ticket + 1;
    mine = ringStart + static_cast<off_t>(ticket % ringBytes);
    before = ringStart + static_cast<off_t>((ticket + ringBytes - 1) % ringBytes);
    if (pwrite(fd, &next, sizeof next, 0) != static_cast<ssize_t>(sizeof next) ||
        !lock(fd, mine, 1, false)) {
        mine = -1;
        return false;
    }
    return true;
}

void SqliteWriteQueue::leave() {
    if (slot >= 0) {
        unlock(fd, slot, 1);
        slot = -1;
    }
}
