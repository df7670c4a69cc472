#include "catalogue/OutputBuffer.h"

#include <unistd.h>

#include <charconv>
#include <iostream>

namespace {

constexpr std::size_t listingSize = std::size_t{64} * 1024;
constexpr std::size_t terminalSize = std::size_t{8} * 1024;
// Room for the longest number: a sign and 19 digits.
constexpr std::size_t maxNumberLength = 20;

}  // namespace

OutputBuffer::OutputBuffer(std::size_t capacity) : capacity(capacity), buffer(new char[capacity]) {}

std::size_t OutputBuffer::listingCapacity() {
    return isatty(STDOUT_FILENO) == 1 ? terminalSize : listingSize;
}

void OutputBuffer::append(Money amount) {
    char text[Money::maxTextLength];
    append(std::string_view(text, amount.format(text)));
}

void OutputBuffer::append(long number) {
    char text[maxNumberLength];
    char *end = std::to_chars(text, text + sizeof text, number).ptr;
    append(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void OutputBuffer::appendDetails(const ProductText &product) {
    if (product.category != nullptr) {
        append(product.category->heading);
    }
    // Each line break goes in with the label after it: one append fewer a line.
    append("Name: ");
    append(product.name);
    append("\nModel: ");
    append(product.model);
    append("\nPrice: $");
    append(product.price);
    if (product.category != nullptr) {
        for (int field = 0; field < product.category->ownFields; ++field) {
            append(product.category->labels[field]);
            append(product.own[field]);
        }
    }
}

void OutputBuffer::appendBlock(const ProductText &product) {
    appendDetails(product);
    append("\n-------------------------\n");
}

void OutputBuffer::flush() {
    if (used > 0) {
        std::cout.write(buffer.get(), static_cast<std::streamsize>(used));
        used = 0;
    }
}

// A text larger than the room left: what is gathered goes first, and a text
// larger than the whole buffer goes on by itself.
void OutputBuffer::appendLarge(std::string_view text) {
    flush();
    if (text.size() >= capacity) {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        return;
    }
    std::memcpy(buffer.get(), text.data(), text.size());
    used = text.size();
}
