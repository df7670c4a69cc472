#pragma once

#include <termios.h>

// Turns off the echo of the terminal on standard input for as long as it
// lives, so that a password is not shown as it is typed. The echo comes back
// when the guard goes, and also when the shop is interrupted by a signal
// meanwhile, so the customer is never left with a silent terminal. Stopped
// (Ctrl-Z) the shop leaves the terminal echoing, and silences it again when
// it continues. The guard gives back the signal actions it found: a signal
// that the shop was started with ignored (SIGHUP under nohup) stays ignored,
// during the guard and after it.
class TerminalEchoGuard {
  public:
    TerminalEchoGuard();
    ~TerminalEchoGuard();
    TerminalEchoGuard(const TerminalEchoGuard &) = delete;
    TerminalEchoGuard &operator=(const TerminalEchoGuard &) = delete;

  private:
    bool echoTurnedOff = false;
};
