#pragma once

#include <cstddef>
#include <cstdlib>

// Memory for what is filled once, in one go, and kept: a catalogue file's
// bytes and its records. A piece of 2 MiB or more is aligned to huge pages
// and asks for them, so that filling it takes a few page faults instead of
// one for every 4 KiB; the memory is never touched here, so a piece costs
// only as much as is filled.
namespace large_memory {

// Throws std::bad_alloc when there is none.
void *allocate(std::size_t size);

// Gives the pages of `memory` beyond its first `used` bytes back to the
// system: a huge page filled only in part would count whole.
// REQUIRES: `memory` came from allocate(size)
void trim(void *memory, std::size_t used, std::size_t size);

// Gives back what allocate gave.
struct Free {
    void operator()(void *memory) const { std::free(memory); }
};

}  // namespace large_memory
