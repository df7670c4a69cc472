/*
 * Blocks the ending signals and takes them from a signalfd as data. The constructor saves the
 * earlier signal mask in found, and the destructor puts it back. A signalDescriptor of -1 means
 * nothing is held, so arrived reads nothing and the destructor leaves the mask alone.
 */
#include "shop/HeldSignals.h"

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

HeldSignals::HeldSignals() {
    sigemptyset(&held);
    for (int signalNumber : endingSignals) {
        struct sigaction action {};
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            sigaddset(&held, signalNumber);
        }
    }
    if (sigprocmask(SIG_BLOCK, &held, &found) != 0) {
        return;
    }
    signalDescriptor = signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalDescriptor < 0) {
        // Unwatched, a held signal would wait for the next checkout; better
        // that it ends the shop at once, as before.
        sigprocmask(SIG_SETMASK, &found, nullptr);
    }
}

HeldSignals::~HeldSignals() {
    if (signalDescriptor >= 0) {
        close(signalDescriptor);
        // Unblocking delivers a signal that is still pending, so this call may not return.
        sigprocmask(SIG_SETMASK, &found, nullptr);
    }
}

int HeldSignals::arrived() {
    if (signalDescriptor < 0) {
        return first;
    }
    signalfd_siginfo taken{};
    // The descriptor does not block, so read fails once no signal is pending and the loop ends.
    // Later signals are taken too, but first keeps its value across calls.
    while (read(signalDescriptor, &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken)) {
        if (first == 0) {
            first = static_cast<int>(taken.ssi_signo);
        }
    }
    return first;
}

const char *heldSignalName(int signalNumber) {
    switch (signalNumber) {
        case SIGINT:
            return "interrupt";
        case SIGTERM:
            return "termination";
        case SIGHUP:
            return "hang-up";
        case SIGQUIT:
            return "quit";
        default:
            return "signal";
    }
}
