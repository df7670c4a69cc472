#pragma once

#include <string>

// What the shop prints at its turns of the dialogue, written once for every
// test and fuzz model that waits for them or checks them.
namespace shop_screens {

// The welcome, before the username prompt.
inline const std::string welcome = "Welcome To exit, type 'exit' as your username\n\n";
inline const std::string usernamePrompt = "Username > ";
// The welcome with its prompt, as a customer sees it.
inline const std::string banner = welcome + usernamePrompt;
inline const std::string menu =
    "\nWhat would you like to do?\n"
    "b - browse products\n"
    "a - add a new product to order\n"
    "s - show order\n"
    "d - delete ordered product\n"
    "c - checkout order\n"
    "e - exit\n"
    "Option > ";
// A checkout that the ledger could not record, and one whose outcome is not
// known yet.
inline const std::string notRecorded =
    "Your order could not be recorded and is still open: check out again, or type e to cancel.\n";
inline const std::string outcomeUnknown =
    "It is not yet known whether your order was recorded: check out again to find out. It is "
    "never recorded twice.\n";

}  // namespace shop_screens
