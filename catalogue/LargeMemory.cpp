/*
 * Takes small pieces from malloc and those of 2 MiB or more from aligned_alloc, so std::free
 * releases both.
 */
#include "catalogue/LargeMemory.h"

#include <sys/mman.h>

#include <new>

namespace {

constexpr std::size_t hugePage = std::size_t{2} * 1024 * 1024;
constexpr std::size_t page = 4096;

std::size_t roundUp(std::size_t size, std::size_t unit) {
    return (size + unit - 1) / unit * unit;
}

}  // namespace

void *large_memory::allocate(std::size_t size) {
    void *memory = nullptr;
    if (size >= hugePage) {
        // The size must be a multiple of the alignment: 3 MiB takes 4 MiB.
        memory = std::aligned_alloc(hugePage, roundUp(size, hugePage));
        if (memory != nullptr) {
            madvise(memory, size, MADV_HUGEPAGE);
        }
    } else {
        memory = std::malloc(size);
    }
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void large_memory::trim(void *memory, std::size_t used, std::size_t size) {
    if (size < hugePage) {
        return;
    }
    std::size_t kept = roundUp(used, page);
    // Repeats allocate's rounding: with 5000 bytes used of 3 MiB, the pages from 8192 up to 4 MiB
    // go.
    std::size_t whole = roundUp(size, hugePage);
    if (kept < whole) {
        madvise(static_cast<char *>(memory) + kept, whole - kept, MADV_DONTNEED);
    }
}
