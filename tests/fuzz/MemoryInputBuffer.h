#pragma once

#include <cstddef>
#include <ios>
#include <streambuf>
#include <string_view>

// A read-only stream buffer over bytes that someone else owns, so that one
// fuzz input can be standard input without being copied. It can also fail
// part-way, as a terminal that goes away does: past its first `readable`
// bytes every read throws, which is how a file buffer reports a read error,
// and the stream reading from it turns bad.
class MemoryInputBuffer : public std::streambuf {
  public:
    explicit MemoryInputBuffer(std::string_view bytes,
                               std::size_t readable = std::string_view::npos)
        : failsAtTheEnd(readable < bytes.size()) {
        // The get area is only ever read; streambuf just wants plain pointers.
        char *begin = const_cast<char *>(bytes.data());
        setg(begin, begin, begin + (failsAtTheEnd ? readable : bytes.size()));
    }

  protected:
    // Nothing more comes once the bytes are read, as at the end of a file,
    // so that a reader that waits for typing first goes on at once.
    std::streamsize showmanyc() override { return -1; }

    int_type underflow() override {
        if (failsAtTheEnd) {
            throw std::ios_base::failure("read error");
        }
        return traits_type::eof();
    }

  private:
    bool failsAtTheEnd;
};
