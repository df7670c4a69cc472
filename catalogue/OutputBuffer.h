#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "catalogue/Money.h"
#include "catalogue/ProductText.h"

// Gathers what a listing prints and hands it to std::cout in large pieces.
// A piece at least as large as the stream's own buffer goes past that buffer
// in one write, so a listing of a large catalogue costs a write per piece and
// no insertion per text. A failed write leaves std::cout bad, as a failed
// insertion does.
class OutputBuffer {
  public:
    // REQUIRES: capacity > 0
    explicit OutputBuffer(std::size_t capacity);
    ~OutputBuffer() { flush(); }
    OutputBuffer(const OutputBuffer &) = delete;
    OutputBuffer &operator=(const OutputBuffer &) = delete;

    // The size for a listing: 64 KiB when standard output is not a terminal;
    // on a terminal 8 KiB, so that a long listing shows as it goes.
    static std::size_t listingCapacity();

    void append(std::string_view text) {
        if (text.size() > capacity - used) {
            appendLarge(text);
            return;
        }
        std::memcpy(buffer.get() + used, text.data(), text.size());
        used += text.size();
    }
    void append(Money amount);
    void append(long number);

    // The product's lines as every listing shows them, the last one open.
    void appendDetails(const ProductText &product);
    // Its details, the line closed, then a separator line.
    void appendBlock(const ProductText &product);

    // Hands what is gathered to std::cout.
    void flush();

  private:
    void appendLarge(std::string_view text);
    void appendWhole(const ProductText &product, std::string_view after);
    void appendInPieces(const ProductText &product);

    std::size_t capacity;
    std::size_t used = 0;
    std::unique_ptr<char[]> buffer;
};
