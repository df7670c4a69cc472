#pragma once

#include <cstddef>
#include <ios>
#include <limits>
#include <streambuf>

// An output stream buffer that accepts bytes and keeps none: the fuzzers look
// for crashes and hangs, not at what the shop prints, and must not be slowed
// down by printing it. It can also fill up, as a full disk or a closed pipe
// does: once `capacity` bytes are taken, every write fails.
class DiscardingBuffer : public std::streambuf {
  public:
    explicit DiscardingBuffer(std::size_t capacity = std::numeric_limits<std::size_t>::max())
        : room(capacity) {}

  protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        if (room == 0) {
            return traits_type::eof();
        }
        --room;
        return character;
    }

    std::streamsize xsputn(const char_type *, std::streamsize count) override {
        auto taken =
            static_cast<std::size_t>(count) < room ? static_cast<std::size_t>(count) : room;
        room -= taken;
        return static_cast<std::streamsize>(taken);
    }

  private:
    std::size_t room;
};
