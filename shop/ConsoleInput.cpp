#include "shop/ConsoleInput.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "shop/TerminalEchoGuard.h"

ConsoleInput::ConsoleInput(std::istream &in, std::ostream &out, bool hideTyping)
    : in(in), out(out), hideTyping(hideTyping) {}

bool ConsoleInput::readLine(std::string &line, Echo echo) {
    if (echo == Echo::hidden && hideTyping) {
        return readHiddenLine(line);
    }
    if (!readyToRead()) {
        return false;
    }
    return std::getline(in, line) ? true : inputEnded();
}

bool ConsoleInput::readLetter(char &letter) {
    if (!readyToRead()) {
        return false;
    }
    return (in >> letter) ? true : inputEnded();
}

bool ConsoleInput::readNumber(int &number) {
    if (!readyToRead()) {
        return false;
    }
    // Input has ended only when nothing but whitespace is left; what the
    // customer typed before the end, such as a number too large for an int,
    // still gets its answer.
    if (!(in >> std::ws) || in.eof()) {
        return inputEnded();
    }
    if (in >> number) {
        return true;
    }
    return in.bad() ? inputEnded() : false;
}

void ConsoleInput::resynchronise() {
    if (goesOn) {
        in.clear();
        in.ignore(1);
    }
}

bool ConsoleInput::readyToRead() {
    if (goesOn) {
        out.flush();
        goesOn = !out.fail();
    }
    if (goesOn && (idleRelease || endDescriptor >= 0)) {
        waitForTyping();
    }
    return goesOn;
}

// What is typed already, in the stream's buffer or the descriptor's, is read
// at once, unless the customer is leaving; the end of input and a failing
// descriptor are the read's to meet.
void ConsoleInput::waitForTyping() {
    std::optional<std::chrono::milliseconds> due = idleRelease ? idleRelease() : std::nullopt;
    for (;;) {
        const bool typed = in.rdbuf()->in_avail() != 0;
        if (endDescriptor < 0 && (typed || !due)) {
            return;
        }
        pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {endDescriptor, POLLIN, 0}};
        int wait = -1;
        if (typed) {
            wait = 0;
        } else if (due) {
            wait = static_cast<int>(std::max<long long>(0, due->count()));
        }
        const int ready = poll(watched, endDescriptor >= 0 ? 2 : 1, wait);
        if (endDescriptor >= 0 && watched[1].revents != 0) {
            goesOn = false;
            return;
        }
        if (typed || ready > 0 || (ready < 0 && errno != EINTR)) {
            return;
        }
        if (due) {
            due = idleRelease();
        }
    }
}

bool ConsoleInput::readHiddenLine(std::string &line) {
    bool lineRead = false;
    {
        // Silent before the wait for typing, or what is typed meanwhile
        // would be shown.
        TerminalEchoGuard guard;
        if (!readyToRead()) {
            return false;
        }
        lineRead = static_cast<bool>(std::getline(in, line));
    }
    if (!lineRead) {
        return inputEnded();
    }
    // The Enter key went unechoed as well; end the line it would have ended.
    out << '\n';
    return true;
}

bool ConsoleInput::inputEnded() {
    out << '\n';
    out.flush();
    goesOn = false;
    return false;
}
