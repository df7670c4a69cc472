// What a dialogue folder cannot hold: a catalogue file that is a directory,
// a FIFO, a device or a socket, or cannot be read, and tokens of ten
// megabytes. Each case is the dialogue
// of a folder under tests/shop/dialogues, changed as the case says, and ends
// as that dialogue does: status 0, exactly its output, and each catalogue
// problem in one line on standard error.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Dialogue.h"
#include "ScratchDirectory.h"

namespace {

enum class FileKind { regular, directory, unreadable, fifo, device, socket };

struct BadInputCase {
    const char *name;
    const char *folder;
    // Each first text, wherever the dialogue holds it, becomes the second.
    std::vector<std::pair<std::string, std::string>> replacements;
    // clothing.dat is laid out as this kind of file.
    FileKind clothingKind = FileKind::regular;
};

constexpr std::size_t tenMegabytes = std::size_t{10} * 1024 * 1024;
const char *const missingClothing = "missing-catalogue-file-is-reported-and-the-others-load";
const char *const missingFileProblem = "No such file or directory";

std::vector<BadInputCase> badInputCases() {
    const std::string longToken(tenMegabytes, 'X');
    return {
        {"CatalogueFileIsADirectory",
         missingClothing,
         {{std::string("cannot be opened: ") + missingFileProblem,
           "cannot be read: Is a directory"}},
         FileKind::directory},
        {"CatalogueFileIsAFifoWithoutAWriter",
         missingClothing,
         {{missingFileProblem, "it is a FIFO, not a regular file"}},
         FileKind::fifo},
        {"CatalogueFileIsADeviceWithoutEnd",
         missingClothing,
         {{missingFileProblem, "it is a character device, not a regular file"}},
         FileKind::device},
        {"CatalogueFileIsASocket",
         missingClothing,
         {{missingFileProblem, "it is a socket, not a regular file"}},
         FileKind::socket},
        {"CatalogueFileIsUnreadable",
         missingClothing,
         {{missingFileProblem, "Permission denied"}},
         FileKind::unreadable},
        {"TenMegabyteNameIsListed", "a-name-of-any-length-is-listed", {{"LongName", longToken}}},
        {"TenMegabyteTokenAloneIsAnIncompleteRecord",
         "a-lone-token-is-an-incomplete-record",
         {{"LoneToken", longToken}}},
        {"TenMegabyteUsername",
         "a-wrong-username-of-any-length-is-refused",
         {{"LongUsername", longToken}}},
        {"TenMegabyteProductNumber",
         "a-product-number-too-large-for-an-int-is-invalid",
         {{"77777777777", std::string(tenMegabytes, '7')}}},
    };
}

// A socket bound to `path`, left open: the file stays a socket while the
// test runs and goes with the scratch directory.
void bindSocket(const std::string &path) {
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
}

void layOutClothing(const ScratchDirectory &directory, FileKind kind) {
    std::string path = directory.path() + "/clothing.dat";
    if (kind == FileKind::directory) {
        mkdir(path.c_str(), 0755);
    } else if (kind == FileKind::unreadable) {
        directory.writeFile("clothing.dat", "Jacket JK-200 49.99 L Outerwear\n");
        chmod(path.c_str(), 0);
    } else if (kind == FileKind::fifo) {
        mkfifo(path.c_str(), 0644);
    } else if (kind == FileKind::device) {
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    } else if (kind == FileKind::socket) {
        bindSocket(path);
    }
}

// Names the case in reports instead of dumping its bytes, some megabytes long.
void PrintTo(const BadInputCase &badInput, std::ostream *out) {
    *out << badInput.name;
}

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, EndsLikeItsDialogue) {
    if (GetParam().clothingKind == FileKind::unreadable && geteuid() == 0) {
        GTEST_SKIP() << "running as root, which can read a file whatever its permissions";
    }
    Dialogue dialogue = Dialogue::read(GetParam().folder);
    for (const auto &[from, to] : GetParam().replacements) {
        ASSERT_GT(dialogue.replace(from, to), 0) << "the dialogue holds no " << from;
    }
    ScratchDirectory directory;
    dialogue.layOut(directory);
    layOutClothing(directory, GetParam().clothingKind);
    dialogue.expectSpokenIn(directory);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(badInputCases()),
                         [](const testing::TestParamInfo<BadInputCase> &info) {
                             return info.param.name;
                         });

}  // namespace
