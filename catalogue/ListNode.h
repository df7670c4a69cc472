#pragma once

class Product;

// One link of a singly linked chain of products. Every order keeps its
// products in such a chain; a node never owns the product it points to.
struct ListNode {
    Product *product = nullptr;
    ListNode *link = nullptr;
};
