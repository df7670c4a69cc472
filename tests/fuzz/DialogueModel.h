#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// What a whole dialogue must print, worked out from the customer's input
// alone and from what the shop printed before: a model of the shop that
// reads the input as the shop's console does (formatted extraction) and
// checks every answer in the printed text. The catalogue is learnt from the
// first listing and must then be listed the same way every time; the
// product that the add listing shows under [Number: k] is the one that the
// next show lists after "Product added."; the count and the total of every
// summary follow the adds and deletes (the total as the sum of the listed
// prices); invoice numbers rise by one per checkout; a checkout is recorded
// unless the ledger's disk may fill; the dialogue ends when the input does,
// with a line break.
class DialogueModel {
  public:
    // `products` is the number of products in the shop's catalogue.
    // `passwordHidden` says that the password is read with the terminal's
    // echo off, so that its line break is printed by the shop.
    // `checkoutsMayFail` says that the ledger's disk may fill; without it a
    // checkout that could not be recorded is a fault.
    DialogueModel(std::string_view input, std::size_t products, bool passwordHidden,
                  bool checkoutsMayFail);

    // Returns a description of the first place where `printed` departs from
    // the dialogue, or an empty string. Anything after the dialogue's end (the
    // operator's reports) is left alone; end() says where it starts.
    std::string check(const std::string &printed);

    // Where the dialogue's text ends in `printed`, once check succeeded.
    std::size_t end() const { return at; }

    // The invoice numbers that the dialogue printed, in order.
    const std::vector<int> &invoices() const { return printedInvoices; }

  private:
    enum class Read { done, failed, ended };

    bool login();
    bool carryOut(char option);
    bool browse();
    bool add();
    bool remove();
    bool checkout();
    bool listing(bool numbered);
    bool expect(const std::string &text);
    bool takeUntil(const std::string &text, std::string &before);
    bool endOfInput();
    Read readLine(std::string &line);
    Read readNumber(int &number);
    std::string summary() const;
    bool fail(const std::string &what);

    std::istringstream input;
    std::size_t products;
    bool passwordHidden;
    bool checkoutsMayFail;
    const std::string *printed = nullptr;
    std::size_t at = 0;
    std::string problem;
    bool loggedIn = false;
    std::string name;
    std::string address;
    int nextInvoice = 1000;
    std::vector<int> printedInvoices;
    // Each product's block as the listings print it, by catalogue number.
    std::vector<std::string> catalogue;
    // The ordered products, as indexes into the catalogue.
    std::vector<std::size_t> order;
    std::uint64_t orderedMagnitudes = 0;
};
