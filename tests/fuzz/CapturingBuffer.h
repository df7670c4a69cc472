#pragma once

#include <cstddef>
#include <ios>
#include <limits>
#include <streambuf>
#include <string>

// An output stream buffer that keeps what is written to it, so that a fuzz
// target can check what the shop printed. It can also fill up, as a full disk
// or a closed pipe does: once `capacity` bytes are taken, every write fails.
class CapturingBuffer : public std::streambuf {
  public:
    explicit CapturingBuffer(std::size_t capacity = std::numeric_limits<std::size_t>::max())
        : room(capacity) {}

    // Every byte taken so far.
    const std::string &text() const { return kept; }

  protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        if (room == 0) {
            return traits_type::eof();
        }
        --room;
        kept += traits_type::to_char_type(character);
        return character;
    }

    std::streamsize xsputn(const char_type *bytes, std::streamsize count) override {
        auto taken =
            static_cast<std::size_t>(count) < room ? static_cast<std::size_t>(count) : room;
        room -= taken;
        kept.append(bytes, taken);
        return static_cast<std::streamsize>(taken);
    }

  private:
    std::size_t room;
    std::string kept;
};
