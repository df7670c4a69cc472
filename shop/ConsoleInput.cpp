#include "shop/ConsoleInput.h"

#include "shop/TerminalEchoGuard.h"

ConsoleInput::ConsoleInput(std::istream &in, std::ostream &out, bool hideTyping)
    : in(in), out(out), hideTyping(hideTyping) {}

bool ConsoleInput::readLine(std::string &line, Echo echo) {
    if (!readyToRead()) {
        return false;
    }
    if (echo == Echo::hidden && hideTyping) {
        return readHiddenLine(line);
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
    return goesOn;
}

bool ConsoleInput::readHiddenLine(std::string &line) {
    bool lineRead = false;
    {
        TerminalEchoGuard guard;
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
