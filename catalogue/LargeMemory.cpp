#include "catalogue/LargeMemory.h"

#include <sys/mman.h>

#include <new>

namespace {

constexpr std::size_t hugePage = std::size_t{2} * 1024 * 1024;

}  // namespace

void *large_memory::allocate(std::size_t size) {
    void *memory = nullptr;
    if (size >= hugePage) {
        memory = std::aligned_alloc(hugePage, (size + hugePage - 1) / hugePage * hugePage);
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
