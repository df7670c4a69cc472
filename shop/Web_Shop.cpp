#include "shop/Web_Shop.h"

#include <iostream>
#include <sstream>

#include "catalogue/CatalogueLoader.h"
#include "catalogue/OutputBuffer.h"
#include "ledger/postgres/PostgresUri.h"
#include "log/StandardErrorLog.h"
#include "shop/CheckoutRecord.h"

namespace {

// The leading space belongs to the text: a count of 1 gives "1 product", and 0 gives "0 products".
const char *products(std::size_t count) {
    return count == 1 ? " product" : " products";
}

// "shop 1.3.0 started; catalogue: clothing.dat 5 products, weapon.dat 3
// products, survivalgear.dat 4 products; ledger: orders.db"
std::string startLine(const std::vector<CatalogueFileLoad> &files, const std::string &ledger) {
    std::ostringstream line;
    // SHOP_VERSION must be a string literal, since it is joined to the literals on either side.
    line << "shop " SHOP_VERSION " started; catalogue:";
    const char *separator = " ";
    for (const CatalogueFileLoad &file : files) {
        line << separator << file.fileName << ' ' << file.products
             << products(static_cast<std::size_t>(file.products));
        separator = ", ";
    }
    line << "; ledger: " << (ledger.empty() ? "none" : ledger);
    return line.str();
}

}  // namespace

// The settings are taken by value because their texts are moved from.
// cppcheck-suppress passedByValue
Web_Shop::Web_Shop(ShopSettings settings, std::unique_ptr<Ledger> ledger, Log *log)
    : loginUsername(std::move(settings.loginUsername)),
      loginPassword(std::move(settings.loginPassword)),
      peer(std::move(settings.peer)),
      catalogueFolder(std::move(settings.catalogueFolder)),
      ledgerShown(postgres_uri::masked(settings.ordersLocation)),
      log(log != nullptr ? *log : StandardErrorLog::shared()),
      input(std::cin, std::cout, settings.hidePasswordTyping),
      ledger(std::move(ledger)) {
    if (this->ledger) {
        checkouts = std::make_unique<LedgerCheckout>(*this->ledger, this->log);
        // A shop waiting for its customer holds no server connection beyond
        // the ledger's idle time.
        input.whileWaiting([this] { return this->ledger->releaseIdle(); });
    }
    readProducts();
}

// The catalogue goes in a few hundred pieces, whatever its size.
Web_Shop::~Web_Shop() = default;

void Web_Shop::readProducts() {
    CatalogueLoader loader(catalogueFolder);
    std::vector<CatalogueFileLoad> files = loader.load(catalogue);
    for (const CatalogueFileLoad &file : files) {
        if (!file.isWhole()) {
            log.warning(file.problem());
        }
    }
    log.info(startLine(files, ledgerShown));
}

void Web_Shop::addProductToList(Product *product) {
    catalogue.append(std::unique_ptr<Product>(product));
}

Product *Web_Shop::getProductFromList(int index) const {
    if (index < 0 || index >= getProductsListSize()) {
        return nullptr;
    }
    return catalogue.at(static_cast<std::size_t>(index));
}

void Web_Shop::runShop() {
    log.info("session start: " + peer);
    held = std::make_unique<HeldSignals>();
    input.endWhenReadable(held->descriptor());
    while (!doTerminate && input.canGoOn()) {
        if (!loginOK) {
            login();
            order.createOrder(customer);
            continue;
        }
        printMenu();
        char option = 0;
        if (input.readLetter(option)) {
            std::cout << '\n';
            carryOut(option);
            // A customer who left has nothing more to read.
            if (!doTerminate) {
                input.resynchronise();
            }
        }
    }
    settleAtTheEnd();
    logOrderLeftOpen();
    log.info("session end: " + peer);
}

void Web_Shop::login() {
    std::string username;
    std::string password;
    while (!loginOK) {
        std::cout << "Welcome "
                  << "To exit, type 'exit' as your username\n"
                  << '\n';
        if (!ask("Username > ", username)) {
            return;
        }
        if (username == "exit") {
            doTerminate = true;
            return;
        }
        if (!ask("Password > ", password, ConsoleInput::Echo::hidden)) {
            return;
        }
        if (username != loginUsername || password != loginPassword) {
            logFailedLogin();
            std::cout << "The username and/or password you have provided is invalid.\n\n";
            continue;
        }
        std::string name;
        std::string address;
        if (!ask("Kindly provide your name for identification > ", name) ||
            !ask("Kindly provide your shipping address > ", address)) {
            return;
        }
        customer.createCust(name, address);
        loginOK = true;
    }
}

bool Web_Shop::ask(const char *prompt, std::string &answer, ConsoleInput::Echo echo) {
    std::cout << prompt;
    return input.readLine(answer, echo);
}

// Whatever is not a number reads as -1, which numbers neither a product nor
// an ordered one.
bool Web_Shop::askNumber(const char *prompt, int &number) {
    std::cout << prompt;
    if (!input.readNumber(number)) {
        number = -1;
    }
    // A bad number is no reason to stop: the caller gets true with -1 and deals with it. False
    // means that the input is over.
    return input.canGoOn();
}

void Web_Shop::printMenu() {
    std::cout << "\nWhat would you like to do?\n"
              << "b - browse products\n"
              << "a - add a new product to order\n"
              << "s - show order\n"
              << "d - delete ordered product\n"
              << "c - checkout order\n"
              << "e - exit\n"
              << "Option > ";
}

void Web_Shop::carryOut(char option) {
    switch (option) {
        case 'b':
            browse();
            break;
        case 'a':
            addToOrder();
            break;
        case 's':
            order.display();
            break;
        case 'd':
            deleteFromOrder();
            break;
        case 'c':
            checkout();
            break;
        case 'e':
            cancel();
            break;
        default:
            break;  // an unknown letter is ignored; the menu comes back
    }
}

void Web_Shop::browse() {
    std::cout << "Browse products\n";
    OutputBuffer out(OutputBuffer::listingCapacity());
    catalogue.forEach([&out](const ProductText &product) { out.appendBlock(product); });
}

void Web_Shop::listNumberedCatalogue() {
    OutputBuffer out(OutputBuffer::listingCapacity());
    long counter = 0;
    catalogue.forEach([&](const ProductText &product) {
        out.append("[Number: ");
        out.append(counter++);
        out.append("]\n");
        out.appendBlock(product);
    });
}

void Web_Shop::addToOrder() {
    std::cout << "Add a new product to order\n";
    listNumberedCatalogue();
    int number = 0;
    if (!askNumber("Product number to add > ", number)) {
        return;
    }
    Product *product = getProductFromList(number);
    if (product == nullptr) {
        std::cout << "You have provided an invalid number.\n";
        return;
    }
    // The pointer is the catalogue's own and is deleted by releaseCatalogue, so the order must not
    // delete it.
    order.add(product);
}

void Web_Shop::deleteFromOrder() {
    std::cout << "Delete an order\n";
    order.display();
    int number = 0;
    if (askNumber("Product number to remove > ", number)) {
        order.del(number);
    }
}

void Web_Shop::checkout() {
    std::cout << "Checkout order\n"
              << "Order Summary Information\n";
    order.display();
    std::cout << "Delivery Information\n";
    customer.displayDetails();
    std::cout << '\n';
    if (!checkouts) {
        // Log and invoice must show the same number, so the counter moves on only in the second
        // call, which still receives the old value. The first checkout gets firstInvoiceNumber,
        // the next one more.
        logCheckout(invoiceNumber);
        printInvoice(invoiceNumber++);
        return;
    }
    recordCheckout();
}

// With a ledger the number is the one the recorded order got; the customer
// sees it only once the order is safely kept. A customer who leaves while
// the checkout is on its way does not cut it short.
void Web_Shop::recordCheckout() {
    const LedgerCheckout::Result result = checkouts->checkOut(order);
    if (endingSignal() != 0) {
        leftBySignal(checkouts->unsettled() ? checkouts->settle() : result);
        return;
    }
    switch (result.outcome) {
        case LedgerCheckout::Outcome::recordedEarlier:
            std::cout << "Your order was recorded at your earlier checkout, "
                      << "without the changes made since.\n";
            printInvoice(result.invoiceNumber);
            break;
        case LedgerCheckout::Outcome::recorded:
            logCheckout(result.invoiceNumber);
            printInvoice(result.invoiceNumber);
            break;
        case LedgerCheckout::Outcome::notRecorded:
            std::cout << "Your order could not be recorded and is still open: "
                      << "check out again, or type e to cancel.\n";
            break;
        case LedgerCheckout::Outcome::unknown:
            std::cout << "It is not yet known whether your order was recorded: check out again "
                      << "to find out. It is never recorded twice.\n";
            break;
    }
    // A number that cannot reach the customer is the operator's to know.
    if (!std::cout.flush() && !checkouts->unsettled() &&
        result.outcome != LedgerCheckout::Outcome::notRecorded) {
        checkouts->customerLeft("standard output failed", result);
    }
}

bool Web_Shop::leftBySignal(const LedgerCheckout::Result &last) {
    const int signalNumber = held ? held->arrived() : 0;
    if (signalNumber == 0) {
        return false;
    }
    checkouts->customerLeft(heldSignalName(signalNumber), last);
    checkoutLeftLogged = true;
    doTerminate = true;
    return true;
}

int Web_Shop::endingSignal() {
    return held ? held->arrived() : 0;
}

// Printing the invoice also logs the customer out, so it must be the last step of a checkout; the
// loop in runShop then turns to the next login.
void Web_Shop::printInvoice(int number) {
    std::cout << "Invoice Number: " << number << '\n' << "Thank you for shopping\n\n";
    loginOK = false;
}

// Never the customer's name or address: the log is kept longer, and read by
// more people, than the ledger.
void Web_Shop::logCheckout(int number) {
    std::ostringstream line;
    std::size_t count = order.getProducts().size();
    line << "checkout: invoice " << number << ", " << count << products(count) << ", total "
         << order.total() << (ledger ? "" : " (no ledger)");
    log.info(line.str());
}

// Neither the username typed nor the password: a customer who typed the
// password in the username's place would find it in the log.
void Web_Shop::logFailedLogin() {
    ++failedLogins;
    log.info("login failed: " + std::to_string(failedLogins) + " in this session, " + peer);
}

// A customer still logged in when the dialogue ends has neither checked out
// nor cancelled: the order goes with the shop, and the operator may want to
// know how often that happens. A customer who left by a signal in the
// middle of a checkout has had the line that says what became of it.
void Web_Shop::logOrderLeftOpen() {
    if (!loginOK || checkoutLeftLogged) {
        return;
    }
    std::size_t count = order.getProducts().size();
    log.info("customer left with an order open: " + std::to_string(count) + products(count));
}

void Web_Shop::cancel() {
    // On false the customer has already been told why, and has been logged out if the order proved
    // to be recorded.
    if (!settleBeforeCancel()) {
        return;
    }
    std::cout << "Order has been cancelled\n\n";
    loginOK = false;
}

// A cancel cannot take back an order that the ledger already holds, nor
// leave behind one that it might still come to hold.
bool Web_Shop::settleBeforeCancel() {
    if (!checkouts || !checkouts->unsettled()) {
        return true;
    }
    const LedgerCheckout::Result result = checkouts->settle();
    if (leftBySignal(result)) {
        return false;
    }
    bool cancelled = true;
    if (result.outcome == LedgerCheckout::Outcome::recordedEarlier) {
        std::cout << "Your order cannot be cancelled: it was recorded at your earlier checkout.\n";
        printInvoice(result.invoiceNumber);
        cancelled = false;
    } else if (result.outcome == LedgerCheckout::Outcome::unknown) {
        std::cout << "Your order cannot be cancelled yet: it is not yet known whether your "
                  << "earlier checkout was recorded. Check out again to find out; it is never "
                  << "recorded twice.\n";
        cancelled = false;
    }
    return cancelled;
}

// The dialogue ended with a checkout unsettled: the input ended, standard
// output failed, or the customer left by a signal while the shop waited for
// typing. Settled once more, the order gets its line in the log.
void Web_Shop::settleAtTheEnd() {
    if (!checkouts || !checkouts->unsettled()) {
        return;
    }
    if (endingSignal() != 0) {
        leftBySignal(checkouts->settle());
        return;
    }
    if (!std::cout) {
        checkouts->customerLeft("standard output failed", checkouts->settle());
        return;
    }
    const LedgerCheckout::Result result = checkouts->settle();
    if (leftBySignal(result)) {
        return;
    }
    if (result.outcome == LedgerCheckout::Outcome::recordedEarlier) {
        std::cout << "Your order was recorded at your earlier checkout.\n";
        printInvoice(result.invoiceNumber);
        checkouts->numberPrintedAtTheEnd(result.invoiceNumber,
                                         static_cast<bool>(std::cout.flush()));
    } else {
        checkouts->customerLeft("end of input", result);
    }
}
