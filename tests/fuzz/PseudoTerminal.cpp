/*
 * Owns both descriptors of an openpty pair, which are both -1 when opening fails, and reads the
 * ECHO flag from the terminal end's settings.
 */
#include "PseudoTerminal.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal() {
    if (openpty(&controllerEnd, &terminalEnd, nullptr, nullptr, nullptr) != 0) {
        controllerEnd = -1;
        terminalEnd = -1;
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (isOpen()) {
        close(terminalEnd);
        close(controllerEnd);
    }
}

bool PseudoTerminal::echoIsOn() const {
    termios settings{};
    return tcgetattr(terminalEnd, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}
