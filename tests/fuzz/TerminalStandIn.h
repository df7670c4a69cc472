#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>

// Puts a descriptor of the fuzzer's choosing in the place of standard input
// for one run, where the shop looks for the terminal to hide a password at.
// Afterwards it puts back all that the shop's terminal handling changes for
// the whole process: standard input and the handlers of the interrupt
// signals, which libFuzzer has its own of.
class TerminalStandIn {
  public:
    explicit TerminalStandIn(int descriptor);
    ~TerminalStandIn();
    TerminalStandIn(const TerminalStandIn &) = delete;
    TerminalStandIn &operator=(const TerminalStandIn &) = delete;

  private:
    static constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

    int savedInput;
    struct sigaction savedHandlers[std::size(interruptSignals)];
};
