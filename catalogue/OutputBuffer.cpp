#include "catalogue/OutputBuffer.h"

#include <unistd.h>

#include <charconv>
#include <iostream>

namespace {

constexpr std::size_t listingSize = std::size_t{64} * 1024;
constexpr std::size_t terminalSize = std::size_t{8} * 1024;
// Room for the longest number: a sign and 19 digits.
constexpr std::size_t maxNumberLength = 20;

// Each line break goes in with the label after it.
constexpr std::string_view nameLabel = "Name: ";
constexpr std::string_view modelLabel = "\nModel: ";
constexpr std::string_view priceLabel = "\nPrice: $";
constexpr std::string_view closing = "\n-------------------------\n";

int ownFields(const ProductText &product) {
    return product.category != nullptr ? product.category->ownFields : 0;
}

// The most that the product's details can take, with the longest price.
std::size_t longestDetails(const ProductText &product) {
    std::size_t length = nameLabel.size() + product.name.size() + modelLabel.size() +
                         product.model.size() + priceLabel.size() + Money::maxTextLength;
    if (product.category != nullptr) {
        length += product.category->heading.size();
    }
    for (int field = 0; field < ownFields(product); ++field) {
        length += product.category->labels[field].size() + product.own[field].size();
    }
    return length;
}

// Hands the details to `put`, one text after another.
template <typename Put>
void putDetails(const ProductText &product, Put put) {
    if (product.category != nullptr) {
        put(product.category->heading);
    }
    put(nameLabel);
    put(product.name);
    put(modelLabel);
    put(product.model);
    put(priceLabel);
    char price[Money::maxTextLength];
    put(std::string_view(price, product.price.format(price)));
    for (int field = 0; field < ownFields(product); ++field) {
        put(product.category->labels[field]);
        put(product.own[field]);
    }
}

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

// A product whose details fit the room left goes in with no check between
// its pieces; a larger one, piece by piece.
void OutputBuffer::appendDetails(const ProductText &product) {
    appendWhole(product, "");
}

void OutputBuffer::appendBlock(const ProductText &product) {
    appendWhole(product, closing);
}

void OutputBuffer::appendWhole(const ProductText &product, std::string_view after) {
    std::size_t longest = longestDetails(product) + after.size();
    if (longest > capacity - used) {
        flush();
        if (longest > capacity) {
            appendInPieces(product);
            append(after);
            return;
        }
    }
    char *at = buffer.get() + used;
    auto put = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    putDetails(product, put);
    put(after);
    used = static_cast<std::size_t>(at - buffer.get());
}

void OutputBuffer::appendInPieces(const ProductText &product) {
    putDetails(product, [this](std::string_view text) { append(text); });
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
