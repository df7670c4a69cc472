#pragma once

#include <termios.h>

// Turns off the echo of the terminal on standard input for as long as it
// lives, so that a password is not shown as it is typed. The echo comes back
// when the guard goes, and also when the shop is interrupted by a signal
// meanwhile, so the customer is never left with a silent terminal.
class TerminalEchoGuard {
  public:
    TerminalEchoGuard();
    ~TerminalEchoGuard();
    TerminalEchoGuard(const TerminalEchoGuard &) = delete;
    TerminalEchoGuard &operator=(const TerminalEchoGuard &) = delete;

  private:
    bool echoTurnedOff = false;
};
