// The fuzz input is the whole of standard input for one shop, over a small
// fixed catalogue. Every input is finite, so every run must end; libFuzzer's
// -timeout turns a run that takes long into a finding. Where standard input
// and output work, what the shop printed is checked against DialogueModel,
// which works it out from the input alone.
//
// An input whose first byte is a control character (below 0x20) starts with
// settings for the run: that byte's flags, then for each flag that takes a
// count its two bytes (least significant first), in flag order; the rest is
// standard input. Any other input is standard input as it stands.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ConsoleRedirection.h"
#include "DialogueModel.h"
#include "FileSizeLimit.h"
#include "FuzzWorkspace.h"
#include "PseudoTerminal.h"
#include "TerminalStandIn.h"
#include "ledger/sqlite/SqliteLedger.h"
#include "shop/Web_Shop.h"
#include "tools/OrdersReport.h"

namespace {

// The password is typed at a terminal that must not show it: the fuzzer's
// pseudo-terminal, or with notATerminal a descriptor that is none.
constexpr unsigned hidePassword = 1;
constexpr unsigned notATerminal = 2;
// Standard output fails after a count of bytes.
constexpr unsigned outputFills = 4;
// Standard input turns bad after a count of bytes.
constexpr unsigned inputBreaks = 8;
// Checkouts are recorded in a new ledger, whose files may grow to a count of
// kibibytes (0 for no limit), as if the disk were that full. The
// operator's reports of it follow the dialogue.
constexpr unsigned withLedger = 16;

const char *const ledgerFiles[] = {"orders.db", "orders.db-wal", "orders.db-shm"};

// The products of the catalogue that LLVMFuzzerInitialize writes.
constexpr std::size_t catalogueProducts = 7;

struct DialogueRun {
    unsigned flags = 0;
    std::size_t writable = ConsoleRedirection::unlimited;
    std::size_t readable = ConsoleRedirection::unlimited;
    std::size_t ledgerKibibytes = 0;
    std::string_view input;
};

// Takes a count off the front of `input`; a count cut short by the end of
// the input is what is left of it.
std::size_t takeCount(std::string_view &input) {
    std::size_t count = 0;
    for (int shift = 0; shift < 16 && !input.empty(); shift += 8) {
        count |= static_cast<std::size_t>(static_cast<unsigned char>(input.front())) << shift;
        input.remove_prefix(1);
    }
    return count;
}

DialogueRun readSettings(std::string_view input) {
    DialogueRun run;
    if (input.empty() || static_cast<unsigned char>(input.front()) >= 0x20) {
        run.input = input;
        return run;
    }
    run.flags = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    if ((run.flags & outputFills) != 0) {
        run.writable = takeCount(input);
    }
    if ((run.flags & inputBreaks) != 0) {
        run.readable = takeCount(input);
    }
    if ((run.flags & withLedger) != 0) {
        run.ledgerKibibytes = takeCount(input);
    }
    run.input = input;
    return run;
}

const FuzzWorkspace &workspace() {
    static const FuzzWorkspace theWorkspace;
    return theWorkspace;
}

std::string ledgerPath() {
    return workspace().path() + "/" + ledgerFiles[0];
}

std::unique_ptr<Ledger> openLedger(const DialogueRun &run) {
    if ((run.flags & withLedger) == 0) {
        return nullptr;
    }
    for (const char *file : ledgerFiles) {
        workspace().remove(file);
    }
    auto ledger = std::make_unique<SqliteLedger>(ledgerPath());
    if (!ledger->open(LedgerAccess::createWhenMissing).ok()) {
        throw std::runtime_error("cannot open a ledger at " + ledgerPath());
    }
    return ledger;
}

const PseudoTerminal &pseudoTerminal() {
    static const PseudoTerminal terminal;
    return terminal;
}

int nullDevice() {
    static const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return descriptor;
}

// Where standard input and output work, the dialogue must be the one that
// the input asks for; what is printed after it is the operator's.
void checkDialogue(const DialogueRun &run, const ConsoleRedirection &console) {
    if ((run.flags & (outputFills | inputBreaks)) != 0) {
        return;
    }
    const bool diskMayFill = (run.flags & withLedger) != 0 && run.ledgerKibibytes != 0;
    DialogueModel model(run.input, catalogueProducts, (run.flags & hidePassword) != 0, diskMayFill);
    std::string problem = model.check(console.printed());
    if (!problem.empty()) {
        std::fprintf(stderr, "the dialogue departs from its model: %s\n", problem.c_str());
        std::abort();
    }
}

void runShop(const DialogueRun &run) {
    ConsoleRedirection console(run.input, run.readable, run.writable);
    ShopSettings settings;
    settings.hidePasswordTyping = (run.flags & hidePassword) != 0;
    {
        Web_Shop shop{settings, openLedger(run)};
        const FileSizeLimit full(1024 * run.ledgerKibibytes);
        shop.runShop();
    }
    checkDialogue(run, console);
    if ((run.flags & withLedger) != 0) {
        settings.ordersLocation = ledgerPath();
        OrdersReport::run(settings, std::cout);
        settings.ordersAsCsv = true;
        OrdersReport::run(settings, std::cout);
    }
}

}  // namespace

// libFuzzer calls its two entry points by these fixed names.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    workspace();
    workspace().writeFile("clothing.dat",
                          "Jacket JK-200 49.99 L Outerwear\n"
                          "WoolSocks WS-3 8.95 M Underwear\n");
    workspace().writeFile("weapon.dat",
                          "Crossbow CB-80 329.99 Hunting\n"
                          "Katana KT-1000 15750 Collecting\n");
    workspace().writeFile("survivalgear.dat",
                          "WaterBottle WB-1 12.5 Bottle 5y\n"
                          "EmergencyBlanket EB-1 3.5 Shelter 20y\n"
                          "RationPack RP-24 0.1 Food 3y\n");
    pseudoTerminal();
    if (nullDevice() < 0) {
        throw std::runtime_error("cannot open /dev/null");
    }
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    DialogueRun run = readSettings(std::string_view(reinterpret_cast<const char *>(data), size));
    if ((run.flags & hidePassword) == 0) {
        runShop(run);
        return 0;
    }
    // Without a pseudo-terminal on the machine, no run is at a terminal.
    bool atTheTerminal = (run.flags & notATerminal) == 0 && pseudoTerminal().isOpen();
    {
        TerminalStandIn standIn(atTheTerminal ? pseudoTerminal().terminal() : nullDevice());
        runShop(run);
    }
    // However the dialogue ended, the customer must not be left with a
    // terminal that shows nothing.
    if (atTheTerminal && !pseudoTerminal().echoIsOn()) {
        std::abort();
    }
    return 0;
}
