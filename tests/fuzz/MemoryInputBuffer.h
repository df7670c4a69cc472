#pragma once

#include <cstddef>
#include <streambuf>

// A read-only stream buffer over bytes that someone else owns, so that one
// fuzz input can be standard input without being copied.
class MemoryInputBuffer : public std::streambuf {
  public:
    MemoryInputBuffer(const char *bytes, std::size_t size) {
        // The get area is only ever read; streambuf just wants plain pointers.
        char *begin = const_cast<char *>(bytes);
        setg(begin, begin, begin + size);
    }
};
