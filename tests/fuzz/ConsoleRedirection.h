#pragma once

#include <cstddef>
#include <streambuf>
#include <string_view>

#include "DiscardingBuffer.h"
#include "MemoryInputBuffer.h"

// Makes `input` the shop's standard input and sends its standard output and
// standard error nowhere, for as long as it lives. Every run starts and ends
// with the three streams' states cleared, since an earlier run that reached
// the end of its input leaves std::cin at end of file.
class ConsoleRedirection {
  public:
    explicit ConsoleRedirection(std::string_view input);
    ~ConsoleRedirection();
    ConsoleRedirection(const ConsoleRedirection &) = delete;
    ConsoleRedirection &operator=(const ConsoleRedirection &) = delete;

  private:
    MemoryInputBuffer input;
    DiscardingBuffer sink;
    std::streambuf *savedInput;
    std::streambuf *savedOutput;
    std::streambuf *savedError;
};
