// The fuzz input is a command line and a catalogue. The lines up to the
// first line "%%" are the words after `shop`, one a line; leading ones of the
// form SHOP_NAME=value set that environment variable for the run instead, as
// they would in a shell. The rest is the catalogue, laid out in the working
// directory as CatalogueLayout.h says. Each run takes the settings from the
// environment and the command line as the program does, and carries out
// `shop check` and `shop orders`; the dialogue is the other targets' work.
// The working directory also holds a ledger, orders.db, with a few orders
// whose names test the reports. A PostgreSQL location is opened only where
// libpq fails at once or looks for its server at the socket folder that
// PGHOST names, in the workspace, where there is none: no run sends anything
// anywhere.
//
// Two oracles: the exit status says what was printed, and the password that
// libpq reads from the ledger location never shows. When the texts of the
// command line that hold the location, or that are the password, spell that
// password once, it is run a second time with another password of the same
// length in its place, and must print exactly the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CatalogueLayout.h"
#include "ConsoleRedirection.h"
#include "FuzzWorkspace.h"
#include "LibpqOptions.h"
#include "ledger/postgres/PostgresUri.h"
#include "ledger/sqlite/SqliteLedger.h"
#include "shop/CommandLine.h"
#include "shop/Program.h"
#include "shop/ShopSettings.h"

namespace {

constexpr std::string_view separator = "%%\n";
const char *const shopVariables[] = {"SHOP_USERNAME", "SHOP_PASSWORD", "SHOP_ORDERS",
                                     "SHOP_CATALOGUE"};

// The ledger location of the last run, as the settings took it.
std::string ordersLocation;

const FuzzWorkspace &workspace() {
    static const FuzzWorkspace theWorkspace;
    return theWorkspace;
}

// Returns the variable's name when `word` sets one of the shop's, else empty.
std::string variableSetBy(const std::string &word) {
    std::size_t equals = word.find('=');
    if (word.rfind("SHOP_", 0) != 0 || equals == std::string::npos ||
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") < equals) {
        return std::string();
    }
    return word.substr(0, equals);
}

using Variables = std::vector<std::pair<std::string, std::string>>;

// A command line as a shell would run it: the variables set before it, and
// its words from `shop` on.
struct CommandLineRun {
    Variables variables;
    std::vector<std::string> words{"shop"};
};

// Takes the command-line part off the front of `input`.
CommandLineRun takeCommandLine(std::string_view &input) {
    std::size_t end = input.find(separator);
    std::string_view lines = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + separator.size());
    CommandLineRun run;
    while (!lines.empty()) {
        std::size_t lineEnd = lines.find('\n');
        std::string word(lines.substr(0, lineEnd));
        lines.remove_prefix(lineEnd == std::string_view::npos ? lines.size() : lineEnd + 1);
        std::string variable = run.words.size() == 1 ? variableSetBy(word) : std::string();
        if (variable.empty()) {
            run.words.push_back(word);
        } else {
            run.variables.emplace_back(variable, word.substr(variable.size() + 1));
        }
    }
    return run;
}

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void clearShopVariables(const Variables &variables) {
    for (const auto &variable : variables) {
        unsetenv(variable.first.c_str());
    }
}

std::vector<const char *> argvOf(const std::vector<std::string> &words) {
    std::vector<const char *> argv;
    argv.reserve(words.size());
    for (const std::string &word : words) {
        argv.push_back(word.c_str());
    }
    return argv;
}

// Each sample order under a key of its own, as the shop gives every order.
LedgerOrder orderFor(const std::string &name, std::int64_t cents) {
    static int made = 0;
    LedgerOrder order;
    order.checkoutKey = std::string(31, '0') + "0123456789abcdef"[made++ % 16];
    order.customerName = name;
    order.shippingAddress = "1 Road, \"The Hill\"\r\nNowhere";
    if (cents != 0) {
        LedgerLine line;
        line.category = "clothing";
        line.name = "Coat";
        line.model = "C-1";
        line.priceCents = cents;
        line.fields = {{"size", "L"}, {"type", "Outer, wear"}};
        order.lines.push_back(line);
        order.productCount = 1;
        order.totalCents = cents;
    }
    return order;
}

// A product of a category that this shop does not know, as a later one may
// record it. Its field is one that the CSV has a column for: a field of no
// column makes `shop orders --csv` refuse the ledger.
LedgerOrder orderOfAnUnknownCategory() {
    LedgerOrder order = orderFor("Bea", 2500);
    order.lines[0].category = "gift card";
    order.lines[0].fields = {{"type", "G-1"}};
    return order;
}

void recordSampleOrders() {
    SqliteLedger ledger(workspace().path() + "/orders.db");
    int invoice = 0;
    if (!ledger.open(LedgerAccess::createWhenMissing).ok() ||
        !ledger.record(orderFor("Ann", 4999), invoice).ok() ||
        !ledger.record(orderFor("Zoë \"Z\", Smith\x1b[2J\x7f", -5), invoice).ok() ||
        !ledger.record(orderFor("Nobody", 0), invoice).ok() ||
        !ledger.record(orderOfAnUnknownCategory(), invoice).ok()) {
        throw std::runtime_error("cannot record the sample orders");
    }
}

// Whether libpq, given `location`, would fail or look for a server only at
// the socket folder that PGHOST names, inside the workspace, where there is
// none: a run never sends anything anywhere. A SQLite path is read in place.
bool reachesNoServer(const std::string &location) {
    if (!postgres_uri::names(location)) {
        return true;
    }
    LibpqOptions options = parseWithLibpq(postgres_uri::normalised(location));
    if (options == nullptr) {
        return true;
    }
    for (const char *key : {"host", "hostaddr", "service"}) {
        if (!optionOf(options.get(), key).empty()) {
            return false;
        }
    }
    return !postgres_uri::names(optionOf(options.get(), "dbname"));
}

struct Outcome {
    int status = 0;
    std::string printed;
    std::string errors;
    bool operator==(const Outcome &other) const {
        return status == other.status && printed == other.printed && errors == other.errors;
    }
};

// Runs the command line as the program does, but only `shop check` and
// `shop orders`.
Outcome runCommandLine(const CommandLineRun &run, ShopCommand &command) {
    for (const auto &[variable, value] : run.variables) {
        setenv(variable.c_str(), value.c_str(), 1);
    }
    std::vector<const char *> argv = argvOf(run.words);
    Outcome outcome;
    {
        ConsoleRedirection console("");
        ShopSettings settings = ShopSettings::fromEnvironment();
        CommandLine commandLine(settings);
        command = commandLine.parse(static_cast<int>(argv.size()), argv.data());
        if (command == ShopCommand::none) {
            outcome.status = commandLine.exitStatus();
        } else if (command == ShopCommand::check ||
                   (command == ShopCommand::orders && reachesNoServer(settings.ordersLocation))) {
            outcome.status = program::runCommand(command, settings);
        }
        std::cout.flush();
        outcome.printed = console.printed();
        outcome.errors = console.errors();
        ordersLocation = settings.ordersLocation;
    }
    clearShopVariables(run.variables);
    return outcome;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A file of `shop check` loaded whole when its line is just its count.
bool checkFoundEveryFileWhole(const std::string &printed) {
    std::vector<std::string> lines = linesOf(printed);
    for (std::size_t file = 0; file < 3 && file < lines.size(); ++file) {
        const std::string &line = lines[file];
        const std::size_t space = line.rfind(' ');
        const std::string tail = line.substr(space + 1);
        if ((tail != "product" && tail != "products") ||
            line.find(", then ") != std::string::npos) {
            return false;
        }
    }
    return lines.size() >= 3;
}

// The exit status says what the printed text says: 2 is a usage error of
// one line and nothing else, 1 a failure said on standard error (or by
// check's report), 0 success without a failure.
void requireStatusMatches(ShopCommand command, const Outcome &outcome) {
    std::vector<std::string> errors = linesOf(outcome.errors);
    bool allShop = std::all_of(errors.begin(), errors.end(), [](const std::string &line) {
        return line.rfind("shop: ", 0) == 0;
    });
    require(allShop);
    if (outcome.status == CommandLine::usageErrorStatus) {
        require(errors.size() == 1 && outcome.printed.empty());
    } else if (command == ShopCommand::none) {
        require(outcome.status == 0 && errors.empty() && !outcome.printed.empty());
    } else if (command == ShopCommand::check) {
        require(errors.empty() &&
                (outcome.status == 0) == checkFoundEveryFileWhole(outcome.printed));
    } else if (command == ShopCommand::orders && outcome.status == 1) {
        require(!errors.empty() && outcome.printed.empty());
    }
}

// Where the ledger location starts in `text`: a text of the command line
// is the location itself or ends with it after an = (`--orders=...`).
std::size_t locationStart(const std::string &text) {
    if (text == ordersLocation) {
        return 0;
    }
    const std::string tail = "=" + ordersLocation;
    const bool ends = text.size() > tail.size() &&
                      text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    return ends ? text.size() - ordersLocation.size() : std::string::npos;
}

// Whether `at`, an offset into the ledger location, lies inside a span of
// the location that spells its password. The same letters elsewhere (in the
// user name, say) are no password, and the shop shows them.
bool insidePasswordSpan(std::size_t at, std::size_t length) {
    for (const postgres_uri::Span &span : postgres_uri::passwordSpans(ordersLocation)) {
        if (at >= span.begin && at + length <= span.begin + span.length) {
            return true;
        }
    }
    return false;
}

// A keyword/value value as libpq reads it: without its quotes, each
// backslash taking the character after it.
std::string unquoted(const std::string &text) {
    const bool quotes = text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
    std::string value;
    for (std::size_t at = quotes ? 1 : 0; at < text.size() - (quotes ? 1 : 0); ++at) {
        at += text[at] == '\\' && at + 1 < text.size() ? 1 : 0;
        value += text[at];
    }
    return value;
}

// Whether the shop may take `text` for the password typed on its own, which
// it masks whole.
bool spellsWhole(const std::string &text, const std::string &password) {
    return text == password || postgres_uri::percentDecoded(text) == password ||
           unquoted(text) == password;
}

// Puts another password of the same length, of letters that it does not
// hold, in the place of the one place where the command line spells
// `password` in the texts that hold the ledger location or spell the
// password whole. Returns false when those texts spell it anywhere else as
// well, or anywhere but in a password span of the location. Every other
// text is shown as typed, whatever letters it shares with the password, so
// it counts for nothing.
bool replacePassword(CommandLineRun &run, const std::string &password) {
    std::vector<std::string *> texts;
    for (auto &variable : run.variables) {
        texts.push_back(&variable.second);
    }
    for (std::string &word : run.words) {
        texts.push_back(&word);
    }
    std::string *where = nullptr;
    std::size_t found = 0;
    for (std::string *text : texts) {
        if (text->find(ordersLocation) == std::string::npos && !spellsWhole(*text, password)) {
            continue;
        }
        for (std::size_t at = text->find(password); at != std::string::npos;
             at = text->find(password, at + 1)) {
            const std::size_t start = locationStart(*text);
            const bool inPassword = start != std::string::npos && at >= start &&
                                    insidePasswordSpan(at - start, password.size());
            where = found++ == 0 && inPassword ? text : nullptr;
        }
    }
    if (found != 1 || where == nullptr) {
        return false;
    }
    // The other password is spelt nowhere else either, so that nothing but
    // the password itself differs between the two runs.
    for (char letter : std::string("ZYXWVUTSRQ")) {
        const std::string other(password.size(), letter);
        bool unused = password.find(letter) == std::string::npos;
        for (const std::string *text : texts) {
            unused = unused && text->find(other) == std::string::npos;
        }
        if (unused) {
            where->replace(where->find(password), password.size(), other);
            return true;
        }
    }
    return false;
}

void requireNoPasswordShown(CommandLineRun run, const Outcome &outcome) {
    LibpqOptions options = parseWithLibpq(postgres_uri::normalised(ordersLocation));
    const std::string password = optionOf(options.get(), "password");
    if (password.empty() || !replacePassword(run, password)) {
        return;
    }
    ShopCommand command = ShopCommand::none;
    if (!(runCommandLine(run, command) == outcome)) {
        std::fprintf(stderr, "the password of the ledger location shows: %s%s\n",
                     outcome.printed.c_str(), outcome.errors.c_str());
        std::abort();
    }
}

}  // namespace

// libFuzzer calls its two entry points by these fixed names.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    workspace();
    recordSampleOrders();
    for (const char *variable : shopVariables) {
        unsetenv(variable);
    }
    // libpq's defaults: no server, no service file, no password file.
    for (const char *variable : {"PGHOSTADDR", "PGSERVICE", "PGSYSCONFDIR", "PGPASSWORD"}) {
        unsetenv(variable);
    }
    setenv("PGHOST", (workspace().path() + "/no-server").c_str(), 1);
    setenv("PGSERVICEFILE", (workspace().path() + "/no-service-file").c_str(), 1);
    setenv("PGPASSFILE", (workspace().path() + "/no-password-file").c_str(), 1);
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    CommandLineRun run = takeCommandLine(input);
    layOutCatalogue(workspace(), input);
    ShopCommand command = ShopCommand::none;
    Outcome outcome = runCommandLine(run, command);
    requireStatusMatches(command, outcome);
    requireNoPasswordShown(run, outcome);
    return 0;
}
