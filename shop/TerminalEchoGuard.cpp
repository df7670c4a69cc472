#include "shop/TerminalEchoGuard.h"

#include <unistd.h>

#include <csignal>

namespace {

// The terminal settings to restore; a signal handler reads them, so they
// live outside the guard.
struct termios savedSettings;
volatile std::sig_atomic_t settingsSaved = 0;

const int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreEchoAndDie(int signalNumber) {
    if (settingsSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void setInterruptHandlers(void (*handler)(int)) {
    for (int signalNumber : interruptSignals) {
        std::signal(signalNumber, handler);
    }
}

}  // namespace

TerminalEchoGuard::TerminalEchoGuard() {
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) {
        return;
    }
    settingsSaved = 1;
    setInterruptHandlers(restoreEchoAndDie);
    struct termios silent = savedSettings;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    echoTurnedOff = tcsetattr(STDIN_FILENO, TCSANOW, &silent) == 0;
}

TerminalEchoGuard::~TerminalEchoGuard() {
    if (echoTurnedOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    }
    if (settingsSaved) {
        setInterruptHandlers(SIG_DFL);
        settingsSaved = 0;
    }
}
