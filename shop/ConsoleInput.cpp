#include "shop/ConsoleInput.h"

#include "shop/TerminalEchoGuard.h"

ConsoleInput::ConsoleInput(std::istream &in, std::ostream &out, bool hideTyping)
    : in(in), out(out), hideTyping(hideTyping) {}

bool ConsoleInput::readLine(std::string &line) {
    if (!outputIsHealthy()) {
        return false;
    }
    return std::getline(in, line) ? true : inputEnded();
}

bool ConsoleInput::readHiddenLine(std::string &line) {
    if (!hideTyping) {
        return readLine(line);
    }
    if (!outputIsHealthy()) {
        return false;
    }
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

bool ConsoleInput::readLetter(char &letter) {
    if (!outputIsHealthy()) {
        return false;
    }
    return (in >> letter) ? true : inputEnded();
}

ConsoleInput::NumberRead ConsoleInput::readNumber(int &number) {
    if (!outputIsHealthy()) {
        return NumberRead::inputEnded;
    }
    // Input has ended only when nothing but whitespace is left; what the
    // customer typed before the end, such as a number too large for an int,
    // still gets its answer.
    if (!(in >> std::ws) || in.eof()) {
        inputEnded();
        return NumberRead::inputEnded;
    }
    if (in >> number) {
        return NumberRead::number;
    }
    if (in.bad()) {
        inputEnded();
        return NumberRead::inputEnded;
    }
    return NumberRead::notANumber;
}

void ConsoleInput::resynchronise() {
    in.clear();
    in.ignore(1);
}

bool ConsoleInput::outputIsHealthy() {
    out.flush();
    return !out.fail();
}

bool ConsoleInput::inputEnded() {
    out << '\n';
    out.flush();
    return false;
}
