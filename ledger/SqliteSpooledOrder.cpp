/*
 * Turns an order into one string of bytes and back. Numbers are written as eight bytes in the
 * machine's own byte order, texts and lists behind their length or count. Nothing in the bytes
 * names a field, so encode() and decode() must go through the same fields in the same order. A
 * read past the end makes decode() return false.
 */
#include "ledger/SqliteSpooledOrder.h"

#include <cstdint>
#include <cstring>

namespace {

void put(std::string &out, std::int64_t number) {
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    out.append(bytes, sizeof number);
}

void put(std::string &out, const std::string &text) {
    // The length goes first, so a text may hold any byte, even zero: "abc" takes 8 + 3 = 11 bytes.
    put(out, static_cast<std::int64_t>(text.size()));
    out += text;
}

// Reads from the front of the bytes left, failing past their end.
class Reader {
  public:
    explicit Reader(const std::string &bytes) : bytes(bytes) {}

    bool take(std::int64_t &number) {
        if (bytes.size() - at < sizeof number) {
            return false;
        }
        std::memcpy(&number, bytes.data() + at, sizeof number);
        at += sizeof number;
        return true;
    }
    bool take(int &number) {
        std::int64_t wide = 0;
        bool taken = take(wide);
        number = static_cast<int>(wide);
        return taken;
    }
    bool take(std::string &text) {
        std::int64_t length = 0;
        // Compared with the bytes left, not added to `at`, so a huge length cannot overflow. With
        // 11 bytes left, the length takes 8, and a length of 5 fails against the remaining 3.
        if (!take(length) || length < 0 || static_cast<std::uint64_t>(length) > bytes.size() - at) {
            return false;
        }
        text.assign(bytes, at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        return true;
    }
    bool done() const { return at == bytes.size(); }

  private:
    // Not a copy: the string must outlive the reader.
    const std::string &bytes;
    std::size_t at = 0;
};

bool takeLine(Reader &in, LedgerLine &line) {
    std::int64_t fields = 0;
    if (!in.take(line.position) || !in.take(line.category) || !in.take(line.name) ||
        !in.take(line.model) || !in.take(line.priceCents) || !in.take(fields) || fields < 0) {
        return false;
    }
    // No memory is set aside for the count; one that is too large fails when the bytes run out.
    for (std::int64_t index = 0; index < fields; ++index) {
        std::pair<std::string, std::string> field;
        if (!in.take(field.first) || !in.take(field.second)) {
            return false;
        }
        line.fields.push_back(std::move(field));
    }
    return true;
}

}  // namespace

std::string sqlite_spooled_order::encode(const LedgerOrder &order) {
    std::string out;
    put(out, order.checkoutKey);
    put(out, order.customerName);
    put(out, order.shippingAddress);
    put(out, std::int64_t{order.productCount});
    put(out, order.totalCents);
    put(out, static_cast<std::int64_t>(order.lines.size()));
    for (const LedgerLine &line : order.lines) {
        put(out, std::int64_t{line.position});
        put(out, line.category);
        put(out, line.name);
        put(out, line.model);
        put(out, line.priceCents);
        put(out, static_cast<std::int64_t>(line.fields.size()));
        for (const auto &field : line.fields) {
            put(out, field.first);
            put(out, field.second);
        }
    }
    return out;
}

bool sqlite_spooled_order::decode(const std::string &bytes, LedgerOrder &order) {
    Reader in(bytes);
    std::int64_t lines = 0;
    // Drops lines left from an earlier use; after a failure the order may be partly filled.
    order = LedgerOrder{};
    if (!in.take(order.checkoutKey) || !in.take(order.customerName) ||
        !in.take(order.shippingAddress) || !in.take(order.productCount) ||
        !in.take(order.totalCents) || !in.take(lines) || lines < 0) {
        return false;
    }
    for (std::int64_t index = 0; index < lines; ++index) {
        LedgerLine line;
        if (!takeLine(in, line)) {
            return false;
        }
        order.lines.push_back(std::move(line));
    }
    // Bytes left over after the last line also mean failure.
    return in.done();
}
