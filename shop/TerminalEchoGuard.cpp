#include "shop/TerminalEchoGuard.h"

#include <unistd.h>

#include <csignal>

namespace {

// The terminal settings to restore and the signal actions found; the signal
// handlers read them, so they live outside the guard.
struct termios savedSettings;
struct termios silentSettings;
volatile std::sig_atomic_t settingsSaved = 0;

// Signals that end the shop, and the one that stops it (Ctrl-Z).
const int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int signalCount = static_cast<int>(sizeof interruptSignals / sizeof *interruptSignals);
struct sigaction foundInterruptActions[signalCount];
struct sigaction foundStopAction;

// A handler runs only for a signal whose found action was not to ignore it,
// so the found action is what happens next; for the default one, the shop
// ends as it would have without the guard.
void restoreEchoAndPassOn(int signalNumber) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    for (int index = 0; index < signalCount; ++index) {
        if (interruptSignals[index] == signalNumber) {
            sigaction(signalNumber, &foundInterruptActions[index], nullptr);
        }
    }
    std::raise(signalNumber);
}

// The customer gets a terminal that echoes while the shop is stopped, and
// the password prompt silent again once it continues.
void stopWithEcho(int) {
    struct sigaction ours {};
    sigaction(SIGTSTP, &foundStopAction, &ours);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);
    // Continued: the stop signal is blocked again once this handler returns.
    sigaction(SIGTSTP, &ours, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &silentSettings);
}

// Catches `signalNumber` with `handler` unless the shop was started with it
// ignored (under nohup, say), and keeps the action found in `found`.
void catchUnlessIgnored(int signalNumber, void (*handler)(int), struct sigaction &found) {
    sigaction(signalNumber, nullptr, &found);
    if (found.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction catching {};
    catching.sa_handler = handler;
    // The read of the password goes on after the shop has been continued.
    catching.sa_flags = SA_RESTART;
    sigemptyset(&catching.sa_mask);
    sigaction(signalNumber, &catching, nullptr);
}

void catchSignals() {
    for (int index = 0; index < signalCount; ++index) {
        catchUnlessIgnored(interruptSignals[index], restoreEchoAndPassOn,
                           foundInterruptActions[index]);
    }
    catchUnlessIgnored(SIGTSTP, stopWithEcho, foundStopAction);
}

void restoreFoundActions() {
    for (int index = 0; index < signalCount; ++index) {
        sigaction(interruptSignals[index], &foundInterruptActions[index], nullptr);
    }
    sigaction(SIGTSTP, &foundStopAction, nullptr);
}

}  // namespace

TerminalEchoGuard::TerminalEchoGuard() {
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) {
        return;
    }
    silentSettings = savedSettings;
    silentSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    settingsSaved = 1;
    catchSignals();
    echoTurnedOff = tcsetattr(STDIN_FILENO, TCSANOW, &silentSettings) == 0;
}

TerminalEchoGuard::~TerminalEchoGuard() {
    if (echoTurnedOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    }
    if (settingsSaved) {
        restoreFoundActions();
        settingsSaved = 0;
    }
}
