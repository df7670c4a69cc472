/*
 * Drives one shop program by typing a customer's lines and searching the output it has printed so
 * far. A checkout or cancel types its lines, waits until one of the texts that can end such a turn
 * appears at or after `seen`, then moves `seen` past it, so that the next turn cannot take old
 * output for its answer. The answer also sets `orderOpen`, by which close() chooses how to leave
 * the shop. Calls must follow the shop's state: checkOut() types a login, while retry() and
 * cancel() need an order that is still open.
 */
#include "Till.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "ShopProgram.h"
#include "ShopScreens.h"

namespace {

using shop_screens::banner;
using shop_screens::menu;
// Each ending takes in the screen that follows the message, so that `seen` lands behind it.
// cancel() looks for the bare menu and would otherwise take the one shown after a refused checkout
// for its own answer.
const std::string recorded = "Thank you for shopping\n\n" + banner;
const std::string stillOpen = shop_screens::notRecorded + menu;
const std::string stillUnknown = shop_screens::outcomeUnknown + menu;

std::string ipProgram() {
    for (const char *path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (std::ifstream(path).good()) {
            return path;
        }
    }
    return "ip";
}

const std::string cancelledThen = "Order has been cancelled\n\n" + banner;

// The invoice number printed in `turn`, or 0.
int invoiceIn(const std::string &turn) {
    static const std::regex number("Invoice Number: (\\d+)\n");
    std::smatch match;
    return std::regex_search(turn, match, number) ? std::stoi(match[1]) : 0;
}

subprocess::Command tillCommand(const std::string &directory, const std::string &uri,
                                const std::string &netns) {
    subprocess::Command command = shop_program::command(directory, "", {{"SHOP_ORDERS", uri}});
    if (!netns.empty()) {
        // The result is `ip netns exec NAME SHOP`: the shop's path must be copied into the
        // arguments before `command.program` is replaced.
        command.arguments = {"netns", "exec", netns, command.program};
        command.program = ipProgram();
    }
    command.inputStaysOpen = true;
    command.timeout = std::chrono::seconds(600);
    return command;
}

}  // namespace

// The shop opens its ledger before the first login.
Till::Till(const std::string &directory, const std::string &uri, const std::string &netns)
    : child(subprocess::start(tillCommand(directory, uri, netns))) {
    child.waitForOutput(banner);
}

Till::Answer Till::checkOut(const std::string &customer) {
    child.type("user\n123\n" + customer + "\nAddress\na\n0\nc\n");
    ++typed;
    return answer();
}

Till::Answer Till::retry() {
    child.type("c\n");
    ++typed;
    return answer();
}

// The cancel is done at the next login, or refused with the menu again, or
// refused with the number of the order, recorded already.
Till::Answer Till::cancel() {
    child.type("e\n");
    std::string turn;
    const std::string *ending = nullptr;
    Answer answer;
    answer.ended = !child.waitForOutputWhere([&](const std::string &output) {
        const std::size_t done = output.find(cancelledThen, seen);
        const std::size_t refused = output.find(menu, seen);
        const std::size_t numbered = output.find(recorded, seen);
        // A text not found gives npos, which is larger than any position, so the minimum is the
        // ending that came first.
        const std::size_t found = std::min({done, refused, numbered});
        if (found == std::string::npos) {
            return false;
        }
        ending = found == done ? &cancelledThen : found == refused ? &menu : &recorded;
        turn = output.substr(seen, found - seen);
        return true;
    });
    if (!answer.ended) {
        seen += turn.size() + ending->size();
        const bool cancelled = ending != &menu;
        answer.invoiceNumber = invoiceIn(turn);
        // A menu without a number leaves the order open; a number before it means the order is
        // recorded, so close() has nothing to cancel.
        orderOpen = !cancelled && answer.invoiceNumber == 0;
    }
    return answer;
}

subprocess::Outcome Till::close() {
    child.type(orderOpen ? "e\nexit\n" : "exit\n");
    return child.wait();
}

// The answer is the first of the two endings of a checkout after the last
// one; a recorded order's number comes just before its ending.
Till::Answer Till::answer() {
    const auto started = std::chrono::steady_clock::now();
    std::string turn;
    const std::string *ending = nullptr;
    Answer answer;
    answer.ended = !child.waitForOutputWhere([&](const std::string &output) {
        std::size_t found = std::string::npos;
        for (const std::string *candidate : {&recorded, &stillOpen, &stillUnknown}) {
            const std::size_t at = output.find(*candidate, seen);
            if (at < found) {
                found = at;
                ending = candidate;
            }
        }
        if (found == std::string::npos) {
            return false;
        }
        turn = output.substr(seen, found - seen);
        return true;
    });
    answer.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Without an answer `seen` and `orderOpen` stay as the turn before left them; only the time
    // waited is filled in.
    if (answer.ended) {
        return answer;
    }
    const bool isRecorded = ending == &recorded;
    // With `seen` at 500 and the ending found at 620, the turn is 120 characters long and `seen`
    // becomes 620 plus the ending's length.
    seen += turn.size() + ending->size();
    orderOpen = !isRecorded;
    answer.invoiceNumber = isRecorded ? invoiceIn(turn) : 0;
    // A recorded order whose number is not found counts as ended, since an `invoiceNumber` of 0
    // alone would read as an order still open.
    answer.ended = isRecorded && answer.invoiceNumber == 0;
    return answer;
}

void writeTillCatalogue(const std::string &directory) {
    const std::pair<const char *, const char *> files[] = {
        {"clothing.dat", "Jacket JK-200 49.99 L Outerwear\n"},
        {"weapon.dat", "Crossbow CB-80 329.99 Hunting\n"},
        {"survivalgear.dat", "WaterBottle WB-1 12.5 Bottle 5y\n"}};
    for (const auto &[name, contents] : files) {
        std::ofstream file(directory + "/" + name);
        file << contents;
        if (!file) {
            throw std::runtime_error("cannot write " + directory + "/" + name);
        }
    }
}
