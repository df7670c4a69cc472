/*
 * Carves nodes in order from the newest block and allocates another once that one is used up.
 */
#include "catalogue/ListNodePool.h"

ListNode *ListNodePool::make(Product *product) {
    if (usedInLastBlock == blockSize) {
        blocks.push_back(std::make_unique<ListNode[]>(blockSize));
        usedInLastBlock = 0;
    }
    ListNode *node = &blocks.back()[usedInLastBlock++];
    node->product = product;
    return node;
}

void ListNodePool::clear() {
    blocks.clear();
    // A full count makes the next make() allocate before it touches blocks.back().
    usedInLastBlock = blockSize;
}
