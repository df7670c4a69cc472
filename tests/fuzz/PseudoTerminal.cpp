#include "PseudoTerminal.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

PseudoTerminal::PseudoTerminal() {
    if (openpty(&controllerEnd, &terminalEnd, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
}

PseudoTerminal::~PseudoTerminal() {
    close(terminalEnd);
    close(controllerEnd);
}

bool PseudoTerminal::echoIsOn() const {
    termios settings{};
    return tcgetattr(terminalEnd, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}
