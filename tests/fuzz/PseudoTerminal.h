#pragma once

// A pseudo-terminal pair of the fuzzer's own, so that the shop can turn the
// echo of a real terminal off and on again without touching the terminal
// that the fuzzer was started from. Nothing is ever written to it.
class PseudoTerminal {
  public:
    // Opens the pair; on a machine that offers none, isOpen() is false.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return terminalEnd >= 0; }

    // The terminal end, which a program takes for its console.
    int terminal() const { return terminalEnd; }

    // Returns true when the terminal shows what is typed.
    bool echoIsOn() const;

  private:
    int controllerEnd = -1;
    int terminalEnd = -1;
};
