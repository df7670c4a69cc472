#pragma once

class Product;

// One link of a singly linked chain of products. The catalogue and every order
// keep their products in such chains; a node never owns the product it points to.
struct ListNode {
    Product *product = nullptr;
    ListNode *link = nullptr;
};
