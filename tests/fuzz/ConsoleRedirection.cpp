#include "ConsoleRedirection.h"

#include <iostream>

namespace {

void clearStates() {
    std::cin.clear();
    std::cout.clear();
    std::cerr.clear();
}

}  // namespace

ConsoleRedirection::ConsoleRedirection(std::string_view bytes)
    : input(bytes.data(), bytes.size()),
      savedInput(std::cin.rdbuf(&input)),
      savedOutput(std::cout.rdbuf(&sink)),
      savedError(std::cerr.rdbuf(&sink)) {
    clearStates();
}

ConsoleRedirection::~ConsoleRedirection() {
    std::cin.rdbuf(savedInput);
    std::cout.rdbuf(savedOutput);
    std::cerr.rdbuf(savedError);
    clearStates();
}
