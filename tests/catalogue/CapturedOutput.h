#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

// Catches standard output for as long as it lives, where products and
// listings print themselves.
class CapturedOutput {
  public:
    CapturedOutput() : previous(std::cout.rdbuf(printed.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(previous); }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    std::string text() const { return printed.str(); }

  private:
    std::ostringstream printed;
    std::streambuf *previous;
};
