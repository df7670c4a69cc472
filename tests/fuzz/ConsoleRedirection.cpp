/*
 * Swaps the buffers of the three standard streams and puts the old ones back on destruction,
 * before the members that replaced them are destroyed. The replacement buffers are declared first,
 * so they exist before a stream points at them.
 */
#include "ConsoleRedirection.h"

#include <iostream>

namespace {

void clearStates() {
    std::cin.clear();
    std::cout.clear();
    std::cerr.clear();
}

}  // namespace

ConsoleRedirection::ConsoleRedirection(std::string_view bytes, std::size_t readable,
                                       std::size_t writable)
    : input(bytes, readable),
      output(writable),
      savedInput(std::cin.rdbuf(&input)),
      savedOutput(std::cout.rdbuf(&output)),
      savedError(std::cerr.rdbuf(&errorSink)) {
    clearStates();
}

ConsoleRedirection::~ConsoleRedirection() {
    std::cin.rdbuf(savedInput);
    std::cout.rdbuf(savedOutput);
    std::cerr.rdbuf(savedError);
    clearStates();
}
