#pragma once

#include <cstddef>
#include <limits>
#include <streambuf>
#include <string>
#include <string_view>

#include "CapturingBuffer.h"
#include "MemoryInputBuffer.h"

// Makes `input` the shop's standard input and catches its standard output
// and standard error, for as long as it lives. Standard input turns bad
// after `readable` bytes and standard output fails after `writable` bytes
// when the input is longer, or the shop writes more. Every run starts and
// ends with the three streams' states cleared, since an earlier run that
// reached the end of its input leaves std::cin at end of file.
class ConsoleRedirection {
  public:
    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    explicit ConsoleRedirection(std::string_view input, std::size_t readable = unlimited,
                                std::size_t writable = unlimited);
    ~ConsoleRedirection();
    ConsoleRedirection(const ConsoleRedirection &) = delete;
    ConsoleRedirection &operator=(const ConsoleRedirection &) = delete;

    // What the shop printed so far on standard output and on standard error.
    const std::string &printed() const { return output.text(); }
    const std::string &errors() const { return errorSink.text(); }

  private:
    MemoryInputBuffer input;
    CapturingBuffer output;
    CapturingBuffer errorSink;
    std::streambuf *savedInput;
    std::streambuf *savedOutput;
    std::streambuf *savedError;
};
