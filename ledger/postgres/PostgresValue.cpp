#include "ledger/postgres/PostgresValue.h"

namespace {

// The type identifiers of PostgreSQL's catalogue (pg_type) that arrays name
// their elements by.
constexpr std::uint32_t bigintType = 20;
constexpr std::uint32_t textType = 25;
constexpr std::uint32_t byteaType = 17;

void appendBigEndian(std::string &into, std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        into += static_cast<char>((value >> shift) & 0xff);
    }
}

// The binary form of a one-dimensional array without nulls: the number of
// dimensions, a flag for nulls, the element type, the length and lower bound
// of the one dimension, then each element's length and bytes. An empty array
// has no dimension.
PostgresValue array(std::uint32_t elementType, const std::vector<std::string> &elements) {
    std::string form;
    appendBigEndian(form, elements.empty() ? 0 : 1, 4);
    appendBigEndian(form, 0, 4);
    appendBigEndian(form, elementType, 4);
    if (!elements.empty()) {
        appendBigEndian(form, elements.size(), 4);
        appendBigEndian(form, 1, 4);
    }
    for (const std::string &element : elements) {
        appendBigEndian(form, element.size(), 4);
        form += element;
    }
    return PostgresValue::bytes(std::move(form));
}

}  // namespace

PostgresValue PostgresValue::numbers(const std::vector<std::int64_t> &values) {
    std::vector<std::string> elements;
    elements.reserve(values.size());
    for (std::int64_t value : values) {
        elements.emplace_back();
        appendBigEndian(elements.back(), static_cast<std::uint64_t>(value), 8);
    }
    return array(bigintType, elements);
}

PostgresValue PostgresValue::texts(const std::vector<std::string> &values) {
    return array(textType, values);
}

PostgresValue PostgresValue::byteStrings(const std::vector<std::string> &values) {
    return array(byteaType, values);
}
