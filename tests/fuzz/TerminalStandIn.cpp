/*
 * Saves a duplicate of standard input and the signal handlers, then puts the descriptor in its
 * place with dup2. Destruction restores them; without a saved duplicate, standard input is closed
 * instead.
 */
#include "TerminalStandIn.h"

#include <unistd.h>

TerminalStandIn::TerminalStandIn(int descriptor) : savedInput(dup(STDIN_FILENO)) {
    for (std::size_t i = 0; i < std::size(interruptSignals); ++i) {
        sigaction(interruptSignals[i], nullptr, &savedHandlers[i]);
    }
    dup2(descriptor, STDIN_FILENO);
}

TerminalStandIn::~TerminalStandIn() {
    if (savedInput >= 0) {
        dup2(savedInput, STDIN_FILENO);
        close(savedInput);
    } else {
        close(STDIN_FILENO);
    }
    for (std::size_t i = 0; i < std::size(interruptSignals); ++i) {
        sigaction(interruptSignals[i], &savedHandlers[i], nullptr);
    }
}
