/*
 * Replays the typed input and walks the printed text beside it, with `at` marking how far that
 * text has been consumed. check alternates between login and one menu option per round; carryOut
 * picks the step, and the steps move `at` on through expect and takeUntil. A step returns false to
 * end the dialogue, whether by a difference or by its regular end, and only `problem` tells these
 * apart. Prices are read back out of the listed blocks, so the listing that add goes through comes
 * before any order can be totalled.
 */
#include "DialogueModel.h"

#include <cstdlib>
#include <limits>

#include "ShopScreens.h"

namespace {

using shop_screens::menu;
const std::string separator = "\n-------------------------\n";
const std::string addPrompt = "Product number to add > ";
const std::string removePrompt = "Product number to remove > ";
using shop_screens::notRecorded;

// The price a block lists, in cents, read as the shop's rules write it:
// dollars, and cents only when not zero, without a trailing zero.
std::int64_t listedCents(const std::string &block) {
    // The block must hold this label, as the digits are looked for right behind it. "$-12.05"
    // gives 12, then 1200, then 1205, and the sign last: -1205. The first digit after the point
    // counts ten cents, so "$3.5" is 350.
    const std::string label = "\nPrice: $";
    std::size_t at = block.find(label) + label.size();
    const bool negative = block[at] == '-';
    at += negative ? 1 : 0;
    std::int64_t cents = 0;
    for (; block[at] >= '0' && block[at] <= '9'; ++at) {
        cents = cents * 10 + (block[at] - '0');
    }
    cents *= 100;
    if (block[at] == '.') {
        cents += std::int64_t{10} * (block[at + 1] - '0');
        if (block[at + 2] >= '0' && block[at + 2] <= '9') {
            cents += block[at + 2] - '0';
        }
    }
    return negative ? -cents : cents;
}

std::string dollars(std::int64_t cents) {
    // Negated as an unsigned number, because the most negative std::int64_t has no positive
    // counterpart. 1250 becomes "12.5", 1205 "12.05" and -50 "-0.5".
    const std::uint64_t magnitude =
        cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    std::string text = (cents < 0 ? "-" : "") + std::to_string(magnitude / 100);
    const std::uint64_t fraction = magnitude % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

}  // namespace

DialogueModel::DialogueModel(std::string_view typed, std::size_t products, bool passwordHidden,
                             bool checkoutsMayFail)
    : input(std::string(typed)),
      products(products),
      passwordHidden(passwordHidden),
      checkoutsMayFail(checkoutsMayFail) {}

// Uses up `input` and `at` without rewinding them, so one object checks one dialogue.
std::string DialogueModel::check(const std::string &text) {
    printed = &text;
    for (;;) {
        if (!loggedIn) {
            if (!login()) {
                break;
            }
            // A login begins with an empty order, while the catalogue and the next invoice number
            // carry over from the visit before.
            order.clear();
            orderedMagnitudes = 0;
            continue;
        }
        char option = 0;
        if (!expect(menu)) {
            break;
        }
        if (!(input >> option)) {
            endOfInput();
            break;
        }
        if (!expect("\n") || !carryOut(option)) {
            break;
        }
        // A number that could not be read leaves the stream failed, and ignore would then take
        // nothing, so the state is cleared first. Only one character is dropped, not the rest of
        // the line: after "0 b" typed as a product number the space goes and 'b' is the next
        // option. Without this, a login after a checkout would take the leftover line break for an
        // empty username.
        input.clear();
        input.ignore(1);
    }
    return problem;
}

// Returns false when the dialogue is over: "exit", the end of the input, or
// a difference.
bool DialogueModel::login() {
    for (;;) {
        std::string username;
        std::string password;
        // The tests stand in the order of the screen, so a prompt is matched before its answer is
        // read. "exit" counts only as a username and ends the dialogue before the password prompt.
        if (!expect(shop_screens::banner) || readLine(username) != Read::done ||
            username == "exit" || !expect("Password > ") || readLine(password) != Read::done ||
            (passwordHidden && !expect("\n"))) {
            return false;
        }
        if (username == "user" && password == "123") {
            break;
        }
        if (!expect("The username and/or password you have provided is invalid.\n\n")) {
            return false;
        }
    }
    // If the input ends at the name or the address, this stays false and check stops instead of
    // expecting the menu.
    loggedIn = expect("Kindly provide your name for identification > ") &&
               readLine(name) == Read::done && expect("Kindly provide your shipping address > ") &&
               readLine(address) == Read::done;
    return loggedIn;
}

// An unknown letter prints nothing more, so the menu comes next. Cancelling and a recorded
// checkout clear loggedIn, which sends check back to login.
bool DialogueModel::carryOut(char option) {
    switch (option) {
        case 'b':
            return browse();
        case 'a':
            return add();
        case 's':
            return expect(summary());
        case 'd':
            return remove();
        case 'c':
            return checkout();
        case 'e':
            loggedIn = false;
            return expect("Order has been cancelled\n\n");
        default:
            return true;
    }
}

bool DialogueModel::browse() {
    return expect("Browse products\n") && listing(false);
}

bool DialogueModel::add() {
    int number = 0;
    if (!expect("Add a new product to order\n") || !listing(true) || !expect(addPrompt)) {
        return false;
    }
    Read read = readNumber(number);
    if (read == Read::ended) {
        return false;
    }
    // The sign is tested before the cast, which would turn -1 into a huge index. A refused number
    // does not end the dialogue.
    if (read == Read::failed || number < 0 || static_cast<std::size_t>(number) >= products) {
        return expect("You have provided an invalid number.\n");
    }
    const std::int64_t cents = listedCents(catalogue[static_cast<std::size_t>(number)]);
    const std::uint64_t magnitude =
        cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    // Magnitudes are summed rather than prices, so that the total in summary fits std::int64_t
    // whatever the signs and whichever products are removed later. Prices of 5.00 and -2.00 use up
    // 700 cents of room though their total is 3.00.
    if (magnitude >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - orderedMagnitudes) {
        return expect("The total of your order would be too large; the product was not added.\n");
    }
    order.push_back(static_cast<std::size_t>(number));
    orderedMagnitudes += magnitude;
    return expect("Product added.\n");
}

bool DialogueModel::remove() {
    int number = 0;
    if (!expect("Delete an order\n" + summary() + removePrompt)) {
        return false;
    }
    Read read = readNumber(number);
    if (read == Read::ended) {
        return false;
    }
    if (read == Read::failed || number < 0 || static_cast<std::size_t>(number) >= order.size()) {
        return expect("You have provided an invalid product number.\n");
    }
    // The price has to be taken before the erase, which moves later products down: removing number
    // 1 of 0, 1 and 2 makes the old 2 the new 1.
    const std::int64_t cents = listedCents(catalogue[order[static_cast<std::size_t>(number)]]);
    orderedMagnitudes -=
        cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    order.erase(order.begin() + number);
    return expect("Product deleted.\n");
}

// A ledger whose disk fills may fail to record the order, which then stays
// open and uses no number; any other ledger records every checkout, and no
// ledger at all takes no part in it.
bool DialogueModel::checkout() {
    if (!expect("Checkout order\nOrder Summary Information\n" + summary() +
                "Delivery Information\nReciever Name > " + name + "\nDelivery Address > " +
                address + "\n\n")) {
        return false;
    }
    // Looks ahead without moving `at`, since either answer may come here. After an accepted
    // refusal the customer is still logged in with the same order.
    if (printed->compare(at, notRecorded.size(), notRecorded) == 0) {
        return checkoutsMayFail ? expect(notRecorded)
                                : fail("a checkout not recorded on a ledger with room");
    }
    // Noted before the increment below, so the first checkout both notes and expects 1000.
    printedInvoices.push_back(nextInvoice);
    loggedIn = false;
    return expect("Invoice Number: " + std::to_string(nextInvoice++) +
                  "\nThank you for shopping\n\n");
}

// The listing runs up to the next prompt or menu; each block ends with the
// separator line. The first listing teaches the catalogue.
bool DialogueModel::listing(bool numbered) {
    std::string text;
    // takeUntil leaves the prompt or menu unconsumed, so that the next expect still checks it.
    if (!takeUntil(numbered ? addPrompt : menu, text)) {
        return false;
    }
    std::vector<std::string> blocks;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::string number = "[Number: " + std::to_string(blocks.size()) + "]\n";
        if (numbered && text.compare(from, number.size(), number) != 0) {
            return fail("a listing without " + number);
        }
        // The number line is left out of the block, so that both kinds of listing compare equal
        // and summary can put its own numbers in front.
        from += numbered ? number.size() : 0;
        const std::size_t end = text.find(separator, from);
        if (end == std::string::npos) {
            return fail("a listing's block without its separator");
        }
        blocks.push_back(text.substr(from, end + separator.size() - from));
        from = end + separator.size();
    }
    // With 3 products and a first listing of 2 blocks, nothing is learnt and the comparison below
    // reports the difference.
    if (catalogue.empty() && blocks.size() == products) {
        catalogue = blocks;
    }
    return blocks == catalogue ? true : fail("a listing that is not the catalogue");
}

// Numbers the blocks by their place in the order, not in the catalogue: product 4, added first, is
// listed as [Number: 0].
std::string DialogueModel::summary() const {
    std::string text = "Here is the summary of your order\n\n";
    std::int64_t total = 0;
    for (std::size_t number = 0; number < order.size(); ++number) {
        text += "[Number: " + std::to_string(number) + "]\n" + catalogue[order[number]];
        total += listedCents(catalogue[order[number]]);
    }
    return text + "\nNumber of Products: " + std::to_string(order.size()) +
           "\nTotal to Pay: " + dollars(total) + "\n";
}

// A mismatch leaves `at` where it is, so that fail quotes that place. As `at` moves only over
// matched or found text, it stays within the printed size, beyond which compare and substr would
// throw.
bool DialogueModel::expect(const std::string &text) {
    if (printed->compare(at, text.size(), text) != 0) {
        return fail("expected \"" + text.substr(0, 80) + "\"");
    }
    at += text.size();
    return true;
}

bool DialogueModel::takeUntil(const std::string &text, std::string &before) {
    const std::size_t found = printed->find(text, at);
    if (found == std::string::npos) {
        return fail("no \"" + text + "\" follows");
    }
    before = printed->substr(at, found - at);
    at = found;
    return true;
}

// The shop closes the open prompt with a line break, and its dialogue ends.
bool DialogueModel::endOfInput() {
    // The result is not needed: a missing line break is recorded in `problem`, and the dialogue
    // ends either way.
    expect("\n");
    return false;
}

// An empty line counts as read, and so does a last line without a line break.
DialogueModel::Read DialogueModel::readLine(std::string &line) {
    if (std::getline(input, line)) {
        return Read::done;
    }
    endOfInput();
    return Read::ended;
}

// Input has ended only when nothing but whitespace is left; what cannot be
// read as an int is no number.
DialogueModel::Read DialogueModel::readNumber(int &number) {
    // std::ws sets only the end-of-file state when it runs out, so eof() is tested too. It also
    // skips line breaks, so the number may stand on a later line. One too large for an int, such
    // as 99999999999, is failed, not ended.
    if (!(input >> std::ws) || input.eof()) {
        endOfInput();
        return Read::ended;
    }
    return (input >> number) ? Read::done : Read::failed;
}

// Keeps the first difference only, and returns false so that a step can report and stop in one
// statement.
bool DialogueModel::fail(const std::string &what) {
    if (problem.empty()) {
        problem = what + " at byte " + std::to_string(at) + ", where the shop printed \"" +
                  printed->substr(at, 120) + "\"";
    }
    return false;
}
