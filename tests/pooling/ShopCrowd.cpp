/*
 * Starts real shop programs against one ledger and asks the server what they hold and what they
 * recorded. The constructor writes one catalogue folder, which all the shops share as their
 * working directory. The shops reach the ledger through the location given, which may lead through
 * a pool, while the crowd's own queries go straight to the server. The server is kept by reference
 * and must outlive the crowd.
 */
#include "ShopCrowd.h"

#include <chrono>
#include <thread>
#include <utility>

#include "ShopOnLedger.h"
#include "ShopProgram.h"

ShopCrowd::ShopCrowd(const PostgresTestServer &server, std::string database, std::string location)
    : server(server), database(std::move(database)), location(std::move(location)) {
    shop_texts::writeCatalogue(catalogue);
}

subprocess::Child ShopCrowd::start(const std::string &input) const {
    subprocess::Command command =
        shop_program::command(catalogue.path(), input, {{"SHOP_ORDERS", location}});
    // A shop sees no end of input after its last line, so the caller must send "exit" or stop it.
    command.inputStaysOpen = true;
    command.timeout = std::chrono::seconds(240);
    return subprocess::start(command);
}

// Customer 7 logs in, gives "Customer 7" and "7 Road", adds product 0 with "a" and checks out with
// "c". There is no "exit", so that visits can be joined.
std::string ShopCrowd::checkoutOf(int customer) {
    return shop_texts::JacketCheckout::get().login + "Customer " + std::to_string(customer) + "\n" +
           std::to_string(customer) + " Road\na\n0\nc\n";
}

std::vector<std::string> ShopCrowd::serverConnections() const {
    // The test's own connection goes to another database.
    return server.column("postgres",
                         "SELECT pid FROM pg_stat_activity WHERE application_name = 'shop'"
                         " AND datname = '" +
                             database + "' ORDER BY pid");
}

bool ShopCrowd::connectionsGoneWithin(int seconds) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!serverConnections().empty()) {
        // Checked only after a look at the server, so even a limit of 0 seconds gets one look.
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::vector<int> ShopCrowd::recordedInvoices() const {
    std::vector<int> invoices;
    for (const std::string &invoice :
         server.column(database, "SELECT invoice FROM orders ORDER BY invoice")) {
        invoices.push_back(std::stoi(invoice));
    }
    return invoices;
}

std::vector<int> invoicesFrom(int first, int count) {
    std::vector<int> invoices;
    for (int invoice = first; invoice < first + count; ++invoice) {
        invoices.push_back(invoice);
    }
    return invoices;
}
