#pragma once

#include "ledger/LedgerOrder.h"
#include "orders/Order.h"

// The ledger's record of `order` checked out for its own customer: every
// product with its category and its own fields, and the order's total in
// cents. The invoice number and the time are left to the ledger.
LedgerOrder makeCheckoutRecord(const Order &order);
