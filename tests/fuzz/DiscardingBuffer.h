#pragma once

#include <streambuf>

// An output stream buffer that accepts every byte and keeps none: the fuzzers
// look for crashes and hangs, not at what the shop prints, and must not be
// slowed down by printing it.
class DiscardingBuffer : public std::streambuf {
  protected:
    int_type overflow(int_type character) override { return traits_type::not_eof(character); }
    std::streamsize xsputn(const char_type *, std::streamsize count) override { return count; }
};
