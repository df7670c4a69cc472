#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "catalogue/Category.h"
#include "catalogue/Money.h"
#include "catalogue/Product.h"
#include "catalogue/ProductText.h"
#include "catalogue/RecordFields.h"
#include "catalogue/RecordScanner.h"

// The shop's catalogue: its products in order, each at its position from 0.
// The products of a file are small records in one block, pointing into the
// file's bytes, which the catalogue keeps whole: a million products take
// their files' bytes and 16 bytes each, and go in two pieces a file. A
// product of its own, appended, is kept as it is. A record becomes a product
// only when one is asked for by its position, and then stays one, so that an
// order can point to it.
class Catalogue {
  public:
    Catalogue() = default;
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;

    // The records added next are of `category` and lie in `bytes`, which the
    // catalogue keeps from now on.
    void startFile(const Category &category, FileBytes bytes);

    // Appends the record `fields`, which lie in the bytes of the file started
    // last.
    void addRecord(const RecordFields &fields);

    // Appends a product of its own.
    void append(std::unique_ptr<Product> product);

    std::size_t size() const { return count; }

    // The product at `position`, the same one each time.
    // REQUIRES: position < size()
    Product *at(std::size_t position) const;

    // Calls `show(text)` for every product, in order.
    template <typename Show>
    void forEach(Show show) const {
        for (const Run &run : runs) {
            for (std::size_t index = 0; index < run.count; ++index) {
                show(textAt(run, index));
            }
        }
    }

  private:
    // Where the texts of a record start, counted from its run's base.
    struct Record {
        std::uint32_t nameAt;
        std::uint32_t afterPriceAt;
        Money price;
    };
    // Products next to each other: records of one category whose offsets
    // count from one base, or, without a category, products of their own.
    struct Run {
        std::size_t first = 0;
        std::size_t count = 0;
        const Category *category = nullptr;
        const char *base = nullptr;
        const char *end = nullptr;
        // Its records, or the index of its first product of its own.
        const Record *records = nullptr;
        std::size_t start = 0;
    };

    void startRun(const Category *category, const char *base);
    const Run &runOf(std::size_t position) const;
    ProductText textAt(const Run &run, std::size_t index) const;

    std::vector<Bytes> files;
    std::vector<std::unique_ptr<Record[], large_memory::Free>> recordBlocks;
    std::vector<std::unique_ptr<Product>> ownProducts;
    std::vector<Run> runs;
    std::size_t count = 0;
    // The records that have become products, by position.
    mutable std::unordered_map<std::size_t, std::unique_ptr<Product>> made;
    // The file started last.
    const Category *fileCategory = nullptr;
    const char *fileBase = nullptr;
    const char *fileEnd = nullptr;
    Record *fileRecords = nullptr;
    std::size_t fileRecordCount = 0;
    std::size_t fileRecordRoom = 0;
};
