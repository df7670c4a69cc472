#pragma once

#include <memory>
#include <string>

#include "catalogue/Catalogue.h"
#include "catalogue/Product.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerSchema.h"
#include "log/Log.h"
#include "orders/Customer.h"
#include "orders/Order.h"
#include "shop/ConsoleInput.h"
#include "shop/HeldSignals.h"
#include "shop/LedgerCheckout.h"
#include "shop/ShopSettings.h"

// The shop: the catalogue it loads once from its catalogue folder, and the
// console dialogue in which one customer after another logs in, fills an
// order and checks out. The shop owns the catalogue's products, its one order
// and the logged-in customer. With a ledger, every checkout is recorded in it
// and takes its invoice number from it; without one, invoices are counted
// from the ledgers' first number in memory and nothing is kept. Whatever the
// operator should know (catalogue problems, the ledger's failures and notes,
// the start and each checkout) goes to the shop's log.
class Web_Shop {
  public:
    // `log` must outlive the shop; without one, problems go to standard
    // error.
    explicit Web_Shop(ShopSettings settings = ShopSettings(),
                      std::unique_ptr<Ledger> ledger = nullptr, Log *log = nullptr);
    ~Web_Shop();
    Web_Shop(const Web_Shop &) = delete;
    Web_Shop &operator=(const Web_Shop &) = delete;

    // Loads clothing.dat, weapon.dat and survivalgear.dat from the catalogue
    // folder, in that order. A file stops loading at its first bad record;
    // problems go to the log, one line each, at their line. Then logs the
    // start: the version, the products of each file and the ledger.
    void readProducts();

    // Asks for the credentials until they are right, then for the delivery
    // details. The username "exit", or the end of input, ends the shop.
    void login();

    // Runs the dialogue until the shop ends. The dialogue is the session
    // that the log follows: one run of the shop, which is one SSH
    // connection's, with any number of customers logging in one after
    // another. It starts once the catalogue is loaded and the ledger open,
    // when the first login is asked for, and ends when the dialogue does (at
    // the end of input, or "exit" at a login), after a checkout left
    // unsettled is settled; each is a line in the log with the peer.
    void runShop();

    // The signal by which the customer left while a checkout was on its way
    // or unsettled, once the shop has settled it and told the operator; the
    // shop should then end as that signal would have ended it. 0 otherwise.
    int endingSignal();

  private:
    // Lets the unit tests reach the catalogue's own operations: append,
    // count and fetch by position.
    friend class CatalogueChainProbe;

    void addProductToList(Product *product);
    int getProductsListSize() const { return static_cast<int>(catalogue.size()); }
    Product *getProductFromList(int index) const;

    // Each prints `prompt` and reads the answer, and returns false once the
    // dialogue cannot go on.
    bool ask(const char *prompt, std::string &answer,
             ConsoleInput::Echo echo = ConsoleInput::Echo::shown);
    bool askNumber(const char *prompt, int &number);
    void printMenu();
    void carryOut(char option);
    void browse();
    void listNumberedCatalogue();
    void addToOrder();
    void deleteFromOrder();
    void checkout();
    void recordCheckout();
    void printInvoice(int number);
    void logCheckout(int number);
    void cancel();
    // Returns true when nothing stands in the way of a cancel: the order's
    // last checkout, if unsettled, turned out not to be recorded.
    bool settleBeforeCancel();
    // Settles a checkout left unsettled when the dialogue ends.
    void settleAtTheEnd();
    void logFailedLogin();
    void logOrderLeftOpen();
    // When a held signal has come: tells the operator what became of the
    // checkout whose answer, or settling, was `last`, ends the dialogue and
    // returns true.
    bool leftBySignal(const LedgerCheckout::Result &last);

    int invoiceNumber = ledger_schema::firstInvoiceNumber;
    Customer customer;
    Order order;
    Catalogue catalogue;
    // Set by the username "exit"; the end of the dialogue for any other
    // reason is the console's to tell.
    bool doTerminate = false;
    bool loginOK = false;
    std::string loginUsername;
    std::string loginPassword;
    // Logins refused in this session, for the log.
    int failedLogins = 0;
    std::string peer;
    std::string catalogueFolder;
    // The ledger's location as the log shows it, any password masked.
    std::string ledgerShown;
    Log &log;
    ConsoleInput input;
    std::unique_ptr<Ledger> ledger;
    // With a ledger: the checkouts sent to it, under their keys.
    std::unique_ptr<LedgerCheckout> checkouts;
    // For the whole session: a signal that ends the shop ends the dialogue
    // first, so that a checkout on its way is not cut off and the log says
    // how the session ended. The shop then ends by the signal.
    std::unique_ptr<HeldSignals> held;
    // Whether the operator was told what became of a checkout its customer
    // left, which then says all there is of the order.
    bool checkoutLeftLogged = false;
};
