// The shop as a Unix command: its options, its environment fallbacks, its
// usage errors and `shop check`, run as the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dialogue.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "ShopScreens.h"

namespace {

// Starts the real program with chosen arguments, environment variables and typed input, and checks
// the status, output and errors it ends with. Most checks are rows of a table: each
// CommandLineCase is run once through runShop in a fresh scratch directory, with this text as its
// input, so that a run which does open the dialogue leaves it at once. The last test compares
// whole dialogues instead, to show that the catalogue folder may be the working directory, an
// option or a variable without changing what the customer sees.
const std::string exitAtOnce = "exit\n";
using shop_screens::banner;

// The environment goes in when the command is built; the arguments are set afterwards and replace
// the command's whole list. A caller that leaves out `environment` adds no variables.
subprocess::Outcome runShop(const std::string &workingDirectory, const std::string &input,
                            const std::vector<std::string> &arguments,
                            const subprocess::Environment &environment = {}) {
    subprocess::Command shop = shop_program::command(workingDirectory, input, environment);
    shop.arguments = arguments;
    return subprocess::run(shop);
}

// The table fills these fields by position, so a field added or moved here shifts the values in
// each row. The two strings `output` and `errors` are easy to confuse: the list between them is
// what keeps them apart.
struct CommandLineCase {
    const char *name;
    // One string is one argument, blanks included: the row with "a b" expects the program to
    // complain of a single argument `a b`, and the row with "x pw" keeps it whole, since only the
    // separate argument "pw" equals the password.
    std::vector<std::string> arguments;
    // The variables stand in for options that are not given. Where a row sets both, the option
    // must win: with `--orders .` and SHOP_ORDERS naming a missing folder, the error is about `.`.
    subprocess::Environment environment;
    // 0 for a run that ends well. 2 for a command line that cannot be used, which includes a
    // missing catalogue folder and `orders` or `upgrade` with no ledger named. 1 when a ledger is
    // named but cannot be opened, created or recognised.
    int status;
    // The whole standard output, or when `outputHolds` is set, lines that it
    // must hold.
    std::string output;
    // Used for the help screens, where only some lines matter. Those rows leave `output` as "",
    // which is then not compared.
    std::vector<std::string> outputHolds;
    // Compared whole in each row, so a password left unmasked fails the test. Masking also works
    // on the decoded form: `se%63ret` in the URI stands for `secret`, because %63 is the letter c,
    // and `--since secret` must therefore be quoted as `***`.
    std::string errors;
};

void PrintTo(const CommandLineCase &command, std::ostream *out) {
    *out << command.name;
}

// Gives "shop: --catalogue: 1 required DIR missing (see 'shop --help')" and a newline for the text
// "--catalogue: 1 required DIR missing". Errors about the ledger itself do not end with that hint,
// so their rows spell the message out. Arguments that were not expected are listed last first:
// `--from 1` is reported as `1 --from`.
std::string usageError(const std::string &what) {
    return "shop: " + what + " (see 'shop --help')\n";
}

// Each entry is searched for anywhere in the output, in no particular order. An entry that ends in
// a newline also fixes the end of its line, while one without it, such as "or a PostgreSQL URI",
// leaves the text that follows free to change.
const std::vector<std::string> helpLines = {
    "Usage: shop [OPTIONS] [SUBCOMMAND]\n",
    "  -h,--help                   Print this help and exit\n",
    "  --version                   Print the version and exit\n",
    "  --catalogue DIR (Env:SHOP_CATALOGUE)\n",
    "  --orders PATH (Env:SHOP_ORDERS)\n",
    "or a PostgreSQL URI",
    "  --log WHERE (Env:SHOP_LOG)",
    "  check                       Check the catalogue files",
    "  orders                      Print the orders recorded in the ledger",
    "  upgrade                     Bring the existing ledger that --orders names",
    "  copy                        Copy every order of the ledger",
};

// Each runs in a scratch directory holding the file `a-file` and typing
// "exit"; a usage error starts no dialogue, so nothing is read.
const CommandLineCase commandLineCases[] = {
    {"NoArgumentsRunsTheDialogue", {}, {}, 0, banner, {}, ""},
    {"Version", {"--version"}, {}, 0, "shop 1.3.0\n", {}, ""},
    {"StrayLedgerLocationShowsNoPassword",
     {"orders", "--orders", "postgresql://u:se%63ret@h/d", "postgresql://u:secret@h/d"},
     {},
     2,
     "",
     {},
     usageError("the following argument was not expected: postgresql://u:***@h/d")},
    // While a location holds a password, a usage error masks it where it
    // quotes what the user typed, and only there: inside a location, or a
    // value that is the password whole. The password "a" leaves "not a day"
    // whole, and a value that holds its letters among others.
    {"OneLetterPasswordLeavesTheShopsWordsWhole",
     {"--orders", "postgresql://u:a@h/d", "orders", "--since", "2026-13-01"},
     {},
     2,
     "",
     {},
     usageError("--since: not a day (YYYY-MM-DD): 2026-13-01")},
    {"LettersOfThePasswordInsideAValueStay",
     {"--orders", "postgresql://u:a@h/d", "orders", "--since", "2026-aa-01"},
     {},
     2,
     "",
     {},
     usageError("--since: not a day (YYYY-MM-DD): 2026-aa-01")},
    {"KeywordValueLocationThatHoldsAUriIsOneLocation",
     {"--orders", "password=postgresql://u:%59@h/d", "orders", "--since", "Y"},
     {},
     2,
     "",
     {},
     usageError("--since: not a day (YYYY-MM-DD): Y")},
    {"OneBlankPasswordLeavesTheBlanksOfAnotherArgument",
     {"orders", "--orders", "postgresql://u: @/db", "a b"},
     {},
     2,
     "",
     {},
     usageError("the following argument was not expected: a b")},
    {"PasswordAmongArgumentsNotExpectedIsMaskedAlone",
     {"orders", "--orders", "postgresql://u:pw@h/d", "x pw", "pw", "y"},
     {},
     2,
     "",
     {},
     usageError("the following arguments were not expected: y *** x pw")},
    {"PasswordAsAValueAfterAnEqualsSignIsMasked",
     {"--orders", "postgresql://u:a@h/d", "orders", "--since=a"},
     {},
     2,
     "",
     {},
     usageError("--since: not a day (YYYY-MM-DD): ***")},
    {"PasswordAsAnInvoiceNumberIsMasked",
     {"--orders=postgresql://u:a@h/d", "orders", "--from", "a"},
     {},
     2,
     "",
     {},
     usageError("--from: not an invoice number (0 to 2147483647): ***")},
    {"PasswordAsAFlagValueIsMasked",
     {"orders", "--csv=a", "--orders", "postgresql://u:a@h/d"},
     {},
     2,
     "",
     {},
     usageError("could not convert: --csv = ***")},
    {"PasswordOfTheVariablesLocationIsMasked",
     {"--catalogue", "a"},
     {{"SHOP_ORDERS", "postgresql://u:a@h/d"}},
     2,
     "",
     {},
     usageError("--catalogue: no such folder: ***")},
    {"LocationGivenToAnotherOptionShowsNoPassword",
     {"--catalogue", "postgresql://u:secret@h/d"},
     {},
     2,
     "",
     {},
     usageError("--catalogue: no such folder: postgresql://u:***@h/d")},
    {"PercentEncodedPasswordIsMaskedAsTyped",
     {"--orders", "postgresql://u:se%63ret@h/d", "orders", "--since", "secret"},
     {},
     2,
     "",
     {},
     usageError("--since: not a day (YYYY-MM-DD): ***")},
    {"QuotedKeywordPasswordIsMaskedAsRead",
     {"--orders", "host=h password='se cret'", "orders", "--since", "se cret"},
     {},
     2,
     "",
     {},
     usageError("--since: not a day (YYYY-MM-DD): ***")},
    {"OneLetterPasswordLeavesCountsWhole",
     {"--orders", "postgresql://u:a@h/d", "--catalogue"},
     {},
     2,
     "",
     {},
     usageError("--catalogue: 1 required DIR missing")},
    {"OneLetterPasswordLeavesRangesWhole",
     {"--orders", "postgresql://u:a@h/d", "orders", "--from", "2", "--to", "1"},
     {},
     2,
     "",
     {},
     usageError("--from: 2 is after --to 1")},
    {"VersionWithAnArgument",
     {"--version", "extra"},
     {},
     2,
     "",
     {},
     usageError("--version takes no other arguments")},
    {"VersionAfterAnOption",
     {"--catalogue", ".", "--version"},
     {},
     2,
     "",
     {},
     usageError("--version takes no other arguments")},
    {"Help", {"--help"}, {}, 0, "", helpLines, ""},
    {"ShortHelp", {"-h"}, {}, 0, "", helpLines, ""},
    {"HelpOfCheck", {"check", "--help"}, {}, 0, "", {"Usage: shop check [OPTIONS]\n"}, ""},
    {"UnknownOption",
     {"--bogus"},
     {},
     2,
     "",
     {},
     usageError("the following argument was not expected: --bogus")},
    {"PasswordIsNoOption",
     {"--password=123"},
     {},
     2,
     "",
     {},
     usageError("the following argument was not expected: --password=123")},
    {"MissingOptionValue",
     {"--catalogue"},
     {},
     2,
     "",
     {},
     usageError("--catalogue: 1 required DIR missing")},
    {"UnknownSubcommand",
     {"frobnicate"},
     {},
     2,
     "",
     {},
     usageError("the following argument was not expected: frobnicate")},
    {"OptionOfAnotherCommand",
     {"check", "--csv"},
     {},
     2,
     "",
     {},
     usageError("the following argument was not expected: --csv")},
    {"CatalogueFolderMissing",
     {"--catalogue", "no-such-folder"},
     {},
     2,
     "",
     {},
     usageError("--catalogue: no such folder: no-such-folder")},
    {"CatalogueFolderIsAFile",
     {"check", "--catalogue", "a-file"},
     {},
     2,
     "",
     {},
     usageError("--catalogue: not a folder: a-file")},
    {"CatalogueVariableFolderMissing",
     {},
     {{"SHOP_CATALOGUE", "no-such-folder"}},
     2,
     "",
     {},
     usageError("--catalogue: no such folder: no-such-folder")},
    {"LedgerInAMissingFolder",
     {"--orders", "no-such-folder/orders.ledger"},
     {},
     1,
     "The shop cannot take orders right now. Please try again later.\n",
     {},
     "shop: no-such-folder/orders.ledger: cannot be created: No such file or directory\n"},
    {"LedgerVariableNamesAFolder",
     {},
     {{"SHOP_ORDERS", "."}},
     1,
     "The shop cannot take orders right now. Please try again later.\n",
     {},
     "shop: .: is a directory, not a ledger file\n"},
    {"LedgerOptionWinsOverTheVariable",
     {"--orders", "."},
     {{"SHOP_ORDERS", "no-such-folder/orders.ledger"}},
     1,
     "The shop cannot take orders right now. Please try again later.\n",
     {},
     "shop: .: is a directory, not a ledger file\n"},
    {"OrdersWithoutALedger",
     {"orders"},
     {},
     2,
     "",
     {},
     "shop: orders: no ledger is named; give --orders PATH or set SHOP_ORDERS\n"},
    {"UpgradeWithoutALedger",
     {"upgrade"},
     {},
     2,
     "",
     {},
     "shop: upgrade: no ledger is named; give --orders PATH or set SHOP_ORDERS\n"},
    {"UpgradeOfALedgerThatDoesNotExistCreatesNone",
     {"upgrade", "--orders", "orders.ledger"},
     {},
     1,
     "",
     {},
     "shop: orders.ledger: cannot be opened: No such file or directory\n"},
    {"UpgradeOfAFileThatIsNoLedger",
     {"upgrade"},
     {{"SHOP_ORDERS", "a-file"}},
     1,
     "",
     {},
     "shop: a-file: is not a shop ledger\n"},
    {"UpgradeTakesNoOptionOfOrders",
     {"upgrade", "--orders", "orders.ledger", "--from", "1"},
     {},
     2,
     "",
     {},
     usageError("the following arguments were not expected: 1 --from")},
    {"OrdersOfALedgerThatDoesNotExist",
     {"orders", "--orders", "orders.ledger"},
     {},
     1,
     "",
     {},
     "shop: orders.ledger: cannot be opened: No such file or directory\n"},
    {"OrdersOfAFileThatIsNoLedger",
     {"--orders", "a-file", "orders", "--csv"},
     {},
     1,
     "",
     {},
     "shop: a-file: is not a shop ledger\n"},
    {"CatalogueOptionWinsOverTheVariable",
     {"--catalogue", "."},
     {{"SHOP_CATALOGUE", "no-such-folder"}},
     0,
     banner,
     {},
     ""},
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, GivesItsStatusOutputAndErrors) {
    const CommandLineCase &command = GetParam();
    ScratchDirectory directory;
    // Serves two kinds of row: as a catalogue path that exists but is not a folder, and as a
    // ledger path whose file exists but is not a ledger.
    directory.writeFile("a-file", "");
    for (const char *file : {"clothing.dat", "weapon.dat", "survivalgear.dat"}) {
        // All three files exist but are empty, so a row that reaches the dialogue has no missing
        // file to report and can expect empty errors.
        directory.writeFile(file, "");
    }
    // The scratch directory is the working directory, so `.` in a row means the folder with these
    // files, and `no-such-folder` and `orders.ledger` are sure not to exist.
    subprocess::Outcome outcome =
        runShop(directory.path(), exitAtOnce, command.arguments, command.environment);
    EXPECT_EQ(outcome.exitStatus, command.status);
    EXPECT_EQ(outcome.standardError, command.errors);
    if (command.outputHolds.empty()) {
        // An empty `output` is a real expectation here: after a usage error not even the banner
        // may appear.
        EXPECT_EQ(outcome.standardOutput, command.output);
    }
    for (const std::string &line : command.outputHolds) {
        // A missing line does not end the test, so one run names all the lines that the help
        // lacks.
        EXPECT_NE(outcome.standardOutput.find(line), std::string::npos)
            << "no \"" << line << "\" in:\n"
            << outcome.standardOutput;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, testing::ValuesIn(commandLineCases),
                         [](const testing::TestParamInfo<CommandLineCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(CatalogueFolder, GivesTheSameDialogueAsRunningInsideIt) {
    Dialogue visit = Dialogue::read("whole-dialogue-on-the-sample-catalogue");
    ScratchDirectory catalogue;
    visit.layOut(catalogue);
    subprocess::Outcome inside = runShop(catalogue.path(), visit.input, {});
    // These two stop the test, because the run inside the folder is the measure for the others: if
    // it had failed, an equal output below would prove nothing.
    ASSERT_EQ(inside.exitStatus, 0);
    ASSERT_EQ(inside.standardError, "");

    // Holds no catalogue files, so a shop that ignored the option or the variable and looked in
    // its working directory would find no products and print a different dialogue.
    ScratchDirectory elsewhere;
    subprocess::Outcome byOption =
        runShop(elsewhere.path(), visit.input, {"--catalogue", catalogue.path()});
    EXPECT_EQ(byOption.exitStatus, 0);
    EXPECT_EQ(byOption.standardError, "");
    EXPECT_EQ(byOption.standardOutput, inside.standardOutput);

    // No arguments this time, so the folder can only come from the variable.
    subprocess::Outcome byVariable =
        runShop(elsewhere.path(), visit.input, {}, {{"SHOP_CATALOGUE", catalogue.path()}});
    EXPECT_EQ(byVariable.exitStatus, 0);
    EXPECT_EQ(byVariable.standardError, "");
    EXPECT_EQ(byVariable.standardOutput, inside.standardOutput);
}

}  // namespace
