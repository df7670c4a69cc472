#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "Subprocess.h"

// A program at the far side of a pseudo-terminal, as a person at a keyboard
// uses it, and everything the terminal has shown so far. The program is the
// session leader of the terminal, with it as its controlling terminal.
//
//   TerminalSession session;
//   if (!session.start(shop_program::path(), {}, directory.path(), {})) skip;
//   ASSERT_TRUE(session.waitFor("Username > "));
//   session.type("user\n");
//
// A program still running when the session goes is killed and reaped.
class TerminalSession {
  public:
    TerminalSession() = default;
    ~TerminalSession();
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    // Starts `program` as subprocess::execute does, after `prepare` (when
    // given) has run in the child. Returns false when the machine offers no
    // pseudo-terminal.
    bool start(const std::string &program, const std::vector<std::string> &arguments,
               const std::string &workingDirectory, const subprocess::Environment &environment,
               const std::function<void()> &prepare = {});

    // Reads what the terminal shows until `text` has appeared after position
    // `from` of the screen, or the program has gone quiet for good (within
    // a patience that only guards against a hang).
    bool waitFor(const std::string &text, std::size_t from = 0);

    // Waits until the terminal's echo is set as wanted.
    bool waitForEcho(bool wanted);

    void type(const std::string &keys);

    // Reads the rest of the screen and returns the program's exit status, or
    // -1.
    int waitForExit();

    const std::string &shown() const { return screen; }

    pid_t pid() const { return child; }

    void signal(int signalNumber) const;

  private:
    bool readSome(long long deadlineMilliseconds);

    int master = -1;
    pid_t child = -1;
    std::string screen;
};
