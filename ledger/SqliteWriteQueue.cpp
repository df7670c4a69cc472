#include "ledger/SqliteWriteQueue.h"

#include <pthread.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

// The signal that ends a wait at its deadline. The handler does nothing: it
// is there so that the signal interrupts flock instead of ending the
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
        armed = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
        itimerspec when{};
        when.it_value = toTimespec(std::max(first, std::chrono::nanoseconds(1)));
        when.it_interval = toTimespec(std::chrono::milliseconds(5));
        armed = armed && timer_settime(timer, 0, &when, nullptr) == 0;
    }
    ~WakeUpTimer() {
        if (armed) {
            timer_delete(timer);
        }
    }
    WakeUpTimer(const WakeUpTimer &) = delete;
    WakeUpTimer &operator=(const WakeUpTimer &) = delete;

    bool ok() const { return armed; }

  private:
    timer_t timer{};
    bool armed = false;
};

}  // namespace

SqliteWriteQueue::~SqliteWriteQueue() {
    leave();
}

// Where the queue cannot be used (no lock on this file system, no timer, the
// signal blocked), SQLite's own lock still keeps the writes apart.
bool SqliteWriteQueue::enter(Clock::time_point deadline) {
    if (held || flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        held = true;
        return true;
    }
    if (errno != EWOULDBLOCK || !canBeWoken()) {
        return true;
    }
    WakeUpTimer timer(deadline - Clock::now());
    if (!timer.ok()) {
        return true;
    }
    while (!held) {
        if (flock(descriptor, LOCK_EX) == 0) {
            held = true;
        } else if (errno != EINTR || Clock::now() >= deadline) {
            return false;
        }
    }
    return true;
}

void SqliteWriteQueue::leave() {
    if (held) {
        flock(descriptor, LOCK_UN);
        held = false;
    }
}
