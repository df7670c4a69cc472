#include "shop/CommandLine.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <regex>
#include <string>

#include "ledger/postgres/PostgresUri.h"

namespace {

// An error that a CLI11 validator reports; empty when the value is fine.
std::string checkFolder(const std::string &folder, const InputEcho &echo) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        return "no such folder: " + echo.shown(folder);
    }
    if (!S_ISDIR(status.st_mode)) {
        return "not a folder: " + echo.shown(folder);
    }
    return "";
}

void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A location that looks like a URI of another scheme would otherwise become
// a new SQLite file of that odd name, taking orders that belong elsewhere.
std::string checkLedgerLocation(const std::string &location, const InputEcho &echo) {
    std::string reason = postgres_uri::mistake(location);
    if (reason.empty()) {
        return reason;
    }
    // The reason quotes the location's scheme, all of it before "...".
    const std::string scheme = reason.substr(0, reason.find("..."));
    replaceAll(reason, scheme + "...", echo.shown(scheme) + "...");
    return reason;
}

// Sets `number` and returns an empty text when `text` is an invoice number:
// decimal digits only (no sign, no other base), from 0 to the largest
// number the ledger hands out.
std::string readInvoiceNumber(const std::string &text, std::int64_t &number,
                              const InputEcho &echo) {
    const std::size_t mostDigits = std::to_string(INT_MAX).size();
    bool digits =
        !text.empty() && text.size() <= mostDigits &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoll(text) > INT_MAX) {
        return "not an invoice number (0 to " + std::to_string(INT_MAX) + "): " + echo.shown(text);
    }
    number = std::stoll(text);
    return "";
}

// An option of `command` that takes an invoice number into `bound`.
void addInvoiceOption(CLI::App &command, const char *name, std::int64_t &bound,
                      const InputEcho &echo, const char *description) {
    command
        .add_option_function<std::string>(
            name,
            [&bound, &echo](const std::string &text) { readInvoiceNumber(text, bound, echo); },
            description)
        ->type_name("N")
        ->check(CLI::Validator(
            [&echo](const std::string &text) {
                std::int64_t number = 0;
                return readInvoiceNumber(text, number, echo);
            },
            ""));
}

// A day of the calendar as YYYY-MM-DD; empty when `text` is one.
std::string checkDay(const std::string &text, const InputEcho &echo) {
    static const std::regex form("([0-9]{4})-([0-9]{2})-([0-9]{2})");
    std::smatch parts;
    if (std::regex_match(text, parts, form)) {
        int year = std::stoi(parts[1]);
        int month = std::stoi(parts[2]);
        int day = std::stoi(parts[3]);
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int monthDays[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (month >= 1 && month <= 12 && day >= 1 && day <= monthDays[month - 1]) {
            return "";
        }
    }
    return "not a day (YYYY-MM-DD): " + echo.shown(text);
}

// Returns the usage error `message` of CLI11's, in which everything after
// the first `marker` is the user's input, with that input as `shown` shows
// it. Without the marker the message is of a form the shop does not know,
// and it is shown all as input.
std::string quotingAfter(const std::string &message, const std::string &marker,
                         const std::function<std::string(const std::string &)> &shown) {
    const std::size_t at = message.find(marker);
    if (at == std::string::npos) {
        return shown(message);
    }
    const std::size_t input = at + marker.size();
    return message.substr(0, input) + shown(message.substr(input));
}

// Returns CLI11's usage error with the user's input in it as `echo` shows
// it. An error of the shop's own validators quotes the input through the
// echo already; CLI11 quotes it after the colon of the arguments it did not
// expect (joined by blanks) and after the = of a value it could not
// convert, and names only options and counts in its other errors of the
// options that the shop has.
std::string shownError(const CLI::ParseError &error, const InputEcho &echo) {
    std::string message = error.what();
    if (!echo.holdsPasswords() || dynamic_cast<const CLI::ValidationError *>(&error) != nullptr ||
        dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr ||
        dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
        return message;
    }
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        return quotingAfter(message, ": ",
                            [&echo](const std::string &list) { return echo.shownList(list); });
    }
    if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr) {
        return quotingAfter(message, " = ",
                            [&echo](const std::string &value) { return echo.shown(value); });
    }
    return echo.shown(message);
}

// One line, as the shell user sees every other command's usage errors.
void reportUsageError(std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    if (!message.empty()) {
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    }
    std::cerr << "shop: " << message << " (see 'shop --help')\n";
}

}  // namespace

CommandLine::CommandLine(ShopSettings &settings)
    : settings(settings), app(std::make_unique<CLI::App>("An interactive console shop.", "shop")) {
    app->set_version_flag("--version", "shop " SHOP_VERSION, "Print the version and exit");
    app->set_help_flag("-h,--help", "Print this help and exit");
    app->require_subcommand(0, 1);
    app->footer(
        "The login's credentials come from SHOP_USERNAME and SHOP_PASSWORD, or the file that\n"
        "SHOP_PASSWORD_FILE names, never from the command line. Exit status: 0 success, 1 a\n"
        "write error, a failed check, a ledger, log or password file that cannot be used, 2\n"
        "a usage error. See shop(1).");
    addSharedOptions();
    addCheckCommand();
    addOrdersCommand();
    addUpgradeCommand();
    addCopyCommand();
}

CommandLine::~CommandLine() = default;

void CommandLine::addSharedOptions() {
    app->add_option("--catalogue", settings.catalogueFolder,
                    "The folder that holds clothing.dat, weapon.dat and survivalgear.dat "
                    "(default: the working directory)")
        ->type_name("DIR")
        ->envname("SHOP_CATALOGUE")
        ->check(CLI::Validator(
            [this](const std::string &folder) { return checkFolder(folder, echo); }, ""));
    app->add_option("--orders", settings.ordersLocation,
                    "The ledger that records every checked-out order and numbers its invoice: "
                    "the path of a SQLite file, created when missing, or a PostgreSQL URI, "
                    "postgresql://... (default: no ledger)")
        ->type_name("PATH")
        ->envname("SHOP_ORDERS")
        ->check(CLI::Validator(
            [this](const std::string &location) { return checkLedgerLocation(location, echo); },
            ""));
    app->add_option("--log", settings.logDestination,
                    "Where the shop's log goes: stderr, syslog or the path of a file that lines "
                    "are appended to (default: stderr)")
        ->type_name("WHERE")
        ->envname("SHOP_LOG");
}

void CommandLine::addCheckCommand() {
    checkCommand = app->add_subcommand(
        "check",
        "Check the catalogue files and say what the shop would load; exit 1 if a file "
        "is missing or stops early. With --orders, check the ledger instead and say how it "
        "stands; exit 1 if it cannot take orders");
    checkCommand->fallthrough();
}

void CommandLine::addOrdersCommand() {
    ordersCommand = app->add_subcommand(
        "orders", "Print the orders recorded in the ledger that --orders names, oldest first");
    ordersCommand->add_flag("--csv", settings.ordersAsCsv,
                            "One CSV row per ordered product, for a spreadsheet");
    LedgerRange &range = settings.ordersRange;
    addInvoiceOption(*ordersCommand, "--from", range.firstInvoice, echo,
                     "Only the orders from invoice number N on");
    addInvoiceOption(*ordersCommand, "--to", range.lastInvoice, echo,
                     "Only the orders up to invoice number N");
    ordersCommand
        ->add_option("--since", range.placedSince,
                     "Only the orders placed on that day (UTC) or later")
        ->type_name("YYYY-MM-DD")
        ->check(CLI::Validator([this](const std::string &day) { return checkDay(day, echo); }, ""));
    ordersCommand->callback([this, &range] {
        if (range.firstInvoice > range.lastInvoice) {
            throw CLI::ValidationError("--from", echo.shown(std::to_string(range.firstInvoice)) +
                                                     " is after --to " +
                                                     echo.shown(std::to_string(range.lastInvoice)));
        }
    });
    ordersCommand->fallthrough();
}

void CommandLine::addUpgradeCommand() {
    upgradeCommand = app->add_subcommand(
        "upgrade",
        "Bring the existing ledger that --orders names to this shop's schema, once every shop "
        "of an older version has stopped; exit 1 if it cannot be upgraded");
    upgradeCommand->fallthrough();
}

void CommandLine::addCopyCommand() {
    copyCommand = app->add_subcommand(
        "copy",
        "Copy every order of the ledger --from names into the one --to names, which must hold "
        "none, with their invoice numbers; then the first takes no more checkouts");
    const CLI::Validator location(
        [this](const std::string &given) { return checkLedgerLocation(given, echo); }, "");
    copyCommand
        ->add_option("--from", settings.copySource,
                     "The ledger to copy: the path of a SQLite file or a PostgreSQL URI")
        ->type_name("SOURCE")
        ->required()
        ->check(location);
    copyCommand
        ->add_option("--to", settings.copyTarget,
                     "The ledger to copy into, created when missing: the path of a SQLite file "
                     "or a PostgreSQL URI")
        ->type_name("TARGET")
        ->required()
        ->check(location);
    copyCommand->callback([this] {
        if (settings.copySource == settings.copyTarget) {
            throw CLI::ValidationError("--to", "names the same ledger as --from");
        }
    });
    copyCommand->fallthrough();
}

ShopCommand CommandLine::parse(int argc, const char *const *argv) {
    echo = InputEcho(inputOf(argc, argv));
    try {
        app->parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::cout << app->help();
        return ShopCommand::none;
    } catch (const CLI::CallForVersion &version) {
        // CLI11 answers the flag wherever it stands; anything beside it is a
        // mistake that must not pass unnoticed.
        if (argc != 2) {
            reportUsageError("--version takes no other arguments");
            status = usageErrorStatus;
            return ShopCommand::none;
        }
        std::cout << version.what() << '\n';
        return ShopCommand::none;
    } catch (const CLI::ParseError &error) {
        reportUsageError(shownError(error, echo));
        status = usageErrorStatus;
        return ShopCommand::none;
    }
    settings.ordersNamed = app->get_option("--orders")->count() > 0;
    return chosenCommand();
}

std::vector<std::string> CommandLine::inputOf(int argc, const char *const *argv) const {
    std::vector<std::string> input(argv + std::min(argc, 1), argv + argc);
    for (const CLI::Option *option : app->get_options()) {
        const char *value =
            option->get_envname().empty() ? nullptr : std::getenv(option->get_envname().c_str());
        if (value != nullptr) {
            input.emplace_back(value);
        }
    }
    return input;
}

ShopCommand CommandLine::chosenCommand() const {
    if (checkCommand->parsed()) {
        return ShopCommand::check;
    }
    if (ordersCommand->parsed()) {
        return ShopCommand::orders;
    }
    if (upgradeCommand->parsed()) {
        return ShopCommand::upgrade;
    }
    if (copyCommand->parsed()) {
        return ShopCommand::copy;
    }
    return ShopCommand::shop;
}
