#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shop/InputEcho.h"
#include "shop/ShopSettings.h"

namespace CLI {
class App;
}

// What the program is asked to do.
enum class ShopCommand {
    // Help, the version or a usage error has been printed; exit.
    none,
    // The shop's dialogue.
    shop,
    // Check the catalogue files and report what the shop would load.
    check,
    // Print the orders recorded in the ledger.
    orders,
    // Bring the ledger to this shop's schema.
    upgrade,
    // Copy every order of one ledger into another that holds none.
    copy,
};

// The shop's command line: its options, its subcommands and the environment
// variables that stand in for options. Parsing only fills in the settings
// and names the command; the command itself runs elsewhere.
//
// An option lands in a field of ShopSettings. One that every command takes is
// declared in addSharedOptions, and an environment variable for it with
// envname (the option wins). A subcommand gets an enumerator in ShopCommand,
// a method of its own that declares it and its own options (see
// addCheckCommand), and a case in program::runCommand. Subcommands fall
// through to the shared options, so `shop check --catalogue DIR` and `shop
// --catalogue DIR check` mean the same.
class CommandLine {
  public:
    // The parser fills in `settings`, which must outlive it.
    explicit CommandLine(ShopSettings &settings);
    ~CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // Parses the arguments. Help and the version go to standard output, a
    // usage error in one line to standard error; the command is then none.
    ShopCommand parse(int argc, const char *const *argv);

    // The status to exit with when parse returned none: 0 after help or the
    // version, 2 after a usage error.
    int exitStatus() const { return status; }

    static constexpr int usageErrorStatus = 2;

  private:
    void addSharedOptions();
    void addCheckCommand();
    void addOrdersCommand();
    void addUpgradeCommand();
    void addCopyCommand();
    ShopCommand chosenCommand() const;
    // Every text the user gave: the arguments after the program's name and
    // the environment variables that stand in for options.
    std::vector<std::string> inputOf(int argc, const char *const *argv) const;

    ShopSettings &settings;
    // The user's input as usage errors quote it, set at each parse.
    InputEcho echo;
    std::unique_ptr<CLI::App> app;
    CLI::App *checkCommand = nullptr;
    CLI::App *ordersCommand = nullptr;
    CLI::App *upgradeCommand = nullptr;
    CLI::App *copyCommand = nullptr;
    int status = 0;
};
