// Whatever the catalogue files hold and whatever arrives on standard input,
// the shop ends with status 0, prints nothing beyond its dialogue, reports
// each catalogue problem in one line on standard error, and does not hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

using namespace std::string_literals;

enum class FileKind { regular, directory, unreadable };

struct CatalogueFile {
    std::string name;
    std::string contents;
    FileKind kind = FileKind::regular;
};

struct BadInputCase {
    const char *name;
    // Catalogue files not listed here are empty.
    std::vector<CatalogueFile> files;
    std::string input;
    std::string expectedOutput;
    std::string expectedErrors;
};

const std::string banner = "Welcome To exit, type 'exit' as your username\n\n";
const std::string loggingIn = banner + "Username > Password > " +
                              "Kindly provide your name for identification > " +
                              "Kindly provide your shipping address > ";
const std::string menu =
    "\nWhat would you like to do?\n"
    "b - browse products\n"
    "a - add a new product to order\n"
    "s - show order\n"
    "d - delete ordered product\n"
    "c - checkout order\n"
    "e - exit\n"
    "Option > ";
const std::string separator = "-------------------------\n";
const std::string login = "user\n123\nAnn\n1 Road\n";

std::string clothingBlock(const std::string &name, const std::string &model,
                          const std::string &price, const std::string &size,
                          const std::string &type) {
    return "CLOTHING\nName: " + name + "\nModel: " + model + "\nPrice: $" + price +
           "\nSize: " + size + "\nType: " + type + "\n" + separator;
}

const std::string jacket = "Jacket JK-200 49.99 L Outerwear\n";
const std::string jacketBlock = clothingBlock("Jacket", "JK-200", "49.99", "L", "Outerwear");
const std::string emptySummary =
    "Here is the summary of your order\n\n\nNumber of Products: 0\nTotal to Pay: 0\n";

// The catalogue cases log in, browse, cancel and exit.
const std::string browseInput = login + "b\ne\nexit\n";

std::string browseOutput(const std::string &blocks) {
    return loggingIn + menu + "\nBrowse products\n" + blocks + menu +
           "\nOrder has been cancelled\n\n" + banner + "Username > ";
}

std::string skipped(const std::string &file, int record, const std::string &why) {
    return "shop: " + file + ": record " + std::to_string(record) + " " + why +
           "; the rest of the file is skipped\n";
}

std::string incomplete(const std::string &file, int record) {
    return skipped(file, record, "is incomplete");
}

std::string badPrice(const std::string &file, int record) {
    return skipped(file, record, "has a price that is not a valid amount");
}

BadInputCase badPriceCase(const char *name, const std::string &price) {
    return {name,
            {{"clothing.dat", jacket + "Coat CT-1 " + price + " M Outerwear\n" + jacket}},
            browseInput,
            browseOutput(jacketBlock),
            badPrice("clothing.dat", 2)};
}

constexpr std::size_t tenMegabytesLength = std::size_t{10} * 1024 * 1024;
const std::string tenMegabytes(tenMegabytesLength, 'X');

std::vector<BadInputCase> catalogueCases() {
    return {
        {"CatalogueFileIsADirectory",
         {{"clothing.dat", "", FileKind::directory},
          {"weapon.dat", "Crossbow CB-80 329.99 Hunting\n"}},
         browseInput,
         browseOutput("WEAPON\nName: Crossbow\nModel: CB-80\nPrice: $329.99\nPurpose: Hunting\n" +
                      separator),
         "shop: clothing.dat: cannot be read: Is a directory\n"},
        {"CatalogueFileIsUnreadable",
         {{"clothing.dat", jacket, FileKind::unreadable}},
         browseInput,
         browseOutput(""),
         "shop: clothing.dat: cannot be opened: Permission denied\n"},
        {"BinaryGarbageInACatalogue",
         {{"clothing.dat", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\xf4\xff"s}},
         browseInput,
         browseOutput(""),
         badPrice("clothing.dat", 1)},
        {"NulBytesInsideTokensAreKept",
         {{"clothing.dat", "Ja\0cket JK\0-200 49.99 L\0 Outer\0wear\n"s}},
         browseInput,
         browseOutput(clothingBlock("Ja\0cket"s, "JK\0-200"s, "49.99", "L\0"s, "Outer\0wear"s)),
         ""},
        {"TenMegabyteNameIsListed",
         {{"clothing.dat", tenMegabytes + " JK-200 49.99 L Outerwear\n"}},
         browseInput,
         browseOutput(clothingBlock(tenMegabytes, "JK-200", "49.99", "L", "Outerwear")),
         ""},
        {"TenMegabyteTokenAloneIsAnIncompleteRecord",
         {{"weapon.dat", tenMegabytes}},
         browseInput,
         browseOutput(""),
         incomplete("weapon.dat", 1)},
        {"UnterminatedRecord",
         {{"clothing.dat", "Jacket JK-200 49.99 L"}},
         browseInput,
         browseOutput(""),
         incomplete("clothing.dat", 1)},
        {"LastRecordWithoutLineBreak",
         {{"clothing.dat", "Jacket JK-200 49.99 L Outerwear"}},
         browseInput,
         browseOutput(jacketBlock),
         ""},
        badPriceCase("PriceTooLargeForADouble", "1e400"),
        badPriceCase("PriceNan", "nan"),
        badPriceCase("PriceInf", "inf"),
        badPriceCase("PriceMinusInf", "-inf"),
        {"PriceMinusZeroIsZero",
         {{"clothing.dat", "Coat CT-1 -0 M Outerwear\n"}},
         browseInput,
         browseOutput(clothingBlock("Coat", "CT-1", "0", "M", "Outerwear")),
         ""},
    };
}

// Bytes that are neither whitespace nor a menu letter: each one is an unknown
// command, and the one after it is discarded by the resynchronisation.
std::string highBytes() {
    std::string bytes;
    for (int byte = 0x80; byte <= 0xff; ++byte) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

std::string ignoredCommands(int count) {
    std::string output;
    for (int command = 0; command < count; ++command) {
        output += "\n" + menu;
    }
    return output;
}

const std::string addListing =
    "\nAdd a new product to order\n[Number: 0]\n" + jacketBlock + "Product number to add > ";
const std::string checkoutOutput =
    "\nCheckout order\nOrder Summary Information\n" + emptySummary +
    "Delivery Information\nReciever Name > Ann\nDelivery Address > 1 Road\n\n"
    "Invoice Number: 1000\nThank you for shopping\n\n";

// Standard input cases, over a catalogue of one jacket.
std::vector<BadInputCase> inputCases() {
    const std::vector<CatalogueFile> files = {{"clothing.dat", jacket}};
    const std::string invalid = "The username and/or password you have provided is invalid.\n\n";
    return {
        {"GarbageWithoutLineBreakAtTheUsername", files, highBytes(),
         banner + "Username > Password > \n", ""},
        {"ControlAndNulBytesAsCredentials", files, "\0\x01\x02\x1b[2J\n\xff\xfe\0\n"s,
         banner + "Username > Password > " + invalid + banner + "Username > \n", ""},
        {"GarbageAsCommands", files, login + highBytes(),
         loggingIn + menu + ignoredCommands(64) + "\n", ""},
        {"TenMegabyteUsername", files, tenMegabytes + "\n123\nexit\n",
         banner + "Username > Password > " + invalid + banner + "Username > ", ""},
        {"TenMegabyteProductNumber", files, login + "a\n" + std::string(tenMegabytesLength, '7'),
         loggingIn + menu + addListing + "You have provided an invalid number.\n" + menu + "\n",
         ""},
        {"InputEndsAtTheUsername", files, "", banner + "Username > \n", ""},
        {"InputEndsAtThePassword", files, "user\n", banner + "Username > Password > \n", ""},
        {"InputEndsAtTheName", files, "user\n123\n",
         banner + "Username > Password > Kindly provide your name for identification > \n", ""},
        {"InputEndsAtTheAddress", files, "user\n123\nAnn\n", loggingIn + "\n", ""},
        {"InputEndsAtTheMenu", files, login, loggingIn + menu + "\n", ""},
        {"InputEndsAtTheProductNumberToAdd", files, login + "a\n",
         loggingIn + menu + addListing + "\n", ""},
        {"InputEndsAtTheProductNumberToRemove", files, login + "d\n",
         loggingIn + menu + "\nDelete an order\n" + emptySummary + "Product number to remove > \n",
         ""},
        {"InputEndsAtTheLoginAfterCheckout", files, login + "c\n",
         loggingIn + menu + checkoutOutput + banner + "Username > \n", ""},
        {"InputEndsInsideALine", files, "us", banner + "Username > Password > \n", ""},
    };
}

void layOut(const ScratchDirectory &directory, const std::vector<CatalogueFile> &files) {
    for (const char *name : {"clothing.dat", "weapon.dat", "survivalgear.dat"}) {
        directory.writeFile(name, "");
    }
    for (const CatalogueFile &file : files) {
        std::string path = directory.path() + "/" + file.name;
        if (file.kind == FileKind::directory) {
            unlink(path.c_str());
            mkdir(path.c_str(), 0755);
            continue;
        }
        directory.writeFile(file.name, file.contents);
        if (file.kind == FileKind::unreadable) {
            chmod(path.c_str(), 0);
        }
    }
}

bool needsAnUnreadableFile(const BadInputCase &badInput) {
    for (const CatalogueFile &file : badInput.files) {
        if (file.kind == FileKind::unreadable) {
            return true;
        }
    }
    return false;
}

// Names the case in reports instead of dumping its bytes, some megabytes long.
void PrintTo(const BadInputCase &badInput, std::ostream *out) {
    *out << badInput.name;
}

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, EndsWithStatusZeroAndOnlyItsDialogue) {
    if (needsAnUnreadableFile(GetParam()) && geteuid() == 0) {
        GTEST_SKIP() << "running as root, which can read a file whatever its permissions";
    }
    ScratchDirectory directory;
    layOut(directory, GetParam().files);
    subprocess::Outcome outcome = shop_program::run(directory.path(), GetParam().input);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.killedBySignal, 0);
    EXPECT_EQ(outcome.exitStatus, 0);
    // A mismatch in megabytes of output would bury the report, so the whole
    // comparison is one truth value when the texts are large.
    if (GetParam().expectedOutput.size() < 100000) {
        EXPECT_EQ(outcome.standardOutput, GetParam().expectedOutput);
    } else {
        EXPECT_TRUE(outcome.standardOutput == GetParam().expectedOutput)
            << "standard output of " << outcome.standardOutput.size() << " bytes, expected "
            << GetParam().expectedOutput.size();
    }
    EXPECT_EQ(outcome.standardError, GetParam().expectedErrors);
}

std::string caseName(const testing::TestParamInfo<BadInputCase> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, BadInput, testing::ValuesIn(catalogueCases()), caseName);
INSTANTIATE_TEST_SUITE_P(StandardInput, BadInput, testing::ValuesIn(inputCases()), caseName);

}  // namespace
