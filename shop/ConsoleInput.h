#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

// Reads what the customer types. Every read first flushes what the shop has
// printed, so the customer sees the prompt. The console remembers when the
// dialogue can no longer go on: once input has ended (the read then closes
// the open prompt with a line break) or standard output has failed; every
// read after that fails at once.
class ConsoleInput {
  public:
    enum class Echo { shown, hidden };

    // With `hideTyping` false, a hidden line is read like a shown one: there
    // is no terminal to silence.
    ConsoleInput(std::istream &in, std::ostream &out, bool hideTyping);

    // Until something is typed, a read calls `release` at once and then
    // again whenever the time it returned has passed, until it returns
    // nothing; meanwhile it waits for standard input (descriptor 0, which
    // `in` must read) to become readable. Without it a read only waits.
    using IdleRelease = std::function<std::optional<std::chrono::milliseconds>()>;
    void whileWaiting(IdleRelease release) { idleRelease = std::move(release); }

    // While `descriptor` is not -1, a read first looks at it, and also while
    // it waits for typing: once it is readable the dialogue cannot go on, and
    // the read fails without printing anything. The customer is leaving.
    void endWhenReadable(int descriptor) { endDescriptor = descriptor; }

    // Returns false once input has ended or standard output has failed.
    bool canGoOn() const { return goesOn; }

    // Reads a whole line, without its line break. A hidden line is not shown
    // at the terminal as it is typed.
    bool readLine(std::string &line, Echo echo = Echo::shown);

    // Reads the next character that is not whitespace.
    bool readLetter(char &letter);

    // Reads a signed decimal integer; what cannot continue the number stays
    // in the input. Returns false when no number could be read, also when
    // the dialogue cannot go on.
    bool readNumber(int &number);

    // Clears a failed read and discards the one character after the last
    // thing read, normally its line break. Does nothing once the dialogue
    // cannot go on.
    void resynchronise();

  private:
    bool readyToRead();
    void waitForTyping();
    bool readHiddenLine(std::string &line);
    bool inputEnded();

    std::istream &in;
    std::ostream &out;
    bool hideTyping;
    bool goesOn = true;
    IdleRelease idleRelease;
    int endDescriptor = -1;
};
