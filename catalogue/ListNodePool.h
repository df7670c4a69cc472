#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "catalogue/ListNode.h"

// Hands out the nodes of a chain that is built once and dropped whole, such
// as the catalogue's, from blocks of many nodes. Side by side in a block, a
// million nodes take 16 MiB instead of the 32 MiB of as many allocations,
// and a walk along the chain reads memory in order instead of jumping
// between the products.
class ListNodePool {
  public:
    // A node holding `product`, linked to nothing; it lives until clear().
    ListNode *make(Product *product);

    // Drops every node handed out so far.
    void clear();

  private:
    static constexpr std::size_t blockSize = 1024;

    std::vector<std::unique_ptr<ListNode[]>> blocks;
    std::size_t usedInLastBlock = blockSize;
};
