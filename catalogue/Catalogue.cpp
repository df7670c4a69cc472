#include "catalogue/Catalogue.h"

#include <algorithm>
#include <limits>
#include <new>

#include "catalogue/LargeMemory.h"
#include "catalogue/TokenBytes.h"

namespace {

constexpr std::size_t maxOffset = std::numeric_limits<std::uint32_t>::max();

std::string_view tokenAt(const char *&at, const char *end) {
    const char *first = token_bytes::spaceEnd(at, end);
    at = token_bytes::tokenEnd(first, end);
    return std::string_view(first, static_cast<std::size_t>(at - first));
}

}  // namespace

// A record has at least its tokens and a byte after each but the last, so
// the file's size bounds how many it holds. The block is filled only as far
// as there are records.
void Catalogue::startFile(const Category &category, FileBytes bytes) {
    if (fileRecords != nullptr) {
        large_memory::trim(fileRecords, fileRecordCount * sizeof(Record),
                           fileRecordRoom * sizeof(Record));
    }
    fileCategory = &category;
    files.push_back(std::move(bytes.data));
    fileBase = files.back().get();
    fileEnd = fileBase + bytes.size;
    std::size_t shortestRecord = 2 * static_cast<std::size_t>(3 + category.ownFields) - 1;
    fileRecordRoom = bytes.size / shortestRecord + 1;
    fileRecords = static_cast<Record *>(large_memory::allocate(fileRecordRoom * sizeof(Record)));
    recordBlocks.emplace_back(fileRecords);
    fileRecordCount = 0;
    startRun(&category, fileBase);
}

// Offsets take 4 bytes: a record beyond 4 GiB from its run's base starts a
// run of its own, and one whose name and model alone pass 4 GiB is kept as
// a product of its own.
void Catalogue::addRecord(const RecordFields &fields) {
    const char *name = fields.name.data();
    if (static_cast<std::size_t>(fields.afterPrice - name) > maxOffset) {
        append(fileCategory->make(fields));
        return;
    }
    Run *run = &runs.back();
    if (run->category == nullptr ||
        static_cast<std::size_t>(fields.afterPrice - run->base) > maxOffset) {
        startRun(fileCategory, name);
        run = &runs.back();
    }
    new (fileRecords + fileRecordCount)
        Record{static_cast<std::uint32_t>(name - run->base),
               static_cast<std::uint32_t>(fields.afterPrice - run->base), fields.price};
    ++fileRecordCount;
    ++run->count;
    ++count;
}

void Catalogue::append(std::unique_ptr<Product> product) {
    if (runs.empty() || runs.back().category != nullptr) {
        startRun(nullptr, nullptr);
    }
    ownProducts.push_back(std::move(product));
    ++runs.back().count;
    ++count;
}

void Catalogue::startRun(const Category *category, const char *base) {
    Run run;
    run.first = count;
    run.category = category;
    run.base = base;
    if (category != nullptr) {
        run.end = fileEnd;
        run.records = fileRecords + fileRecordCount;
    } else {
        run.start = ownProducts.size();
    }
    runs.push_back(run);
}

Product *Catalogue::at(std::size_t position) const {
    const Run &run = runOf(position);
    std::size_t index = position - run.first;
    if (run.category == nullptr) {
        return ownProducts[run.start + index].get();
    }
    std::unique_ptr<Product> &product = made[position];
    if (!product) {
        ProductText text = textAt(run, index);
        RecordFields fields;
        fields.name = text.name;
        fields.model = text.model;
        fields.price = text.price;
        std::copy(std::begin(text.own), std::end(text.own), std::begin(fields.own));
        product = run.category->make(fields);
    }
    return product.get();
}

const Catalogue::Run &Catalogue::runOf(std::size_t position) const {
    auto after =
        std::upper_bound(runs.begin(), runs.end(), position,
                         [](std::size_t wanted, const Run &run) { return wanted < run.first; });
    return *std::prev(after);
}

// A record keeps where its name starts and where the reading after its price
// went on; the tokens are found again from there, as the scanner found them.
ProductText Catalogue::textAt(const Run &run, std::size_t index) const {
    if (run.category == nullptr) {
        return ownProducts[run.start + index]->text();
    }
    const Record &kept = run.records[index];
    ProductText text;
    text.category = run.category;
    const char *at = run.base + kept.nameAt;
    text.name = tokenAt(at, run.end);
    text.model = tokenAt(at, run.end);
    text.price = kept.price;
    at = run.base + kept.afterPriceAt;
    for (int field = 0; field < run.category->ownFields; ++field) {
        text.own[field] = tokenAt(at, run.end);
    }
    return text;
}
