// The fuzz input is the three catalogue files, in load order, separated by
// the line "%%". A file whose part is missing (fewer than two separators) is
// missing from the directory too. Each run loads the files into a fresh shop,
// logs in, browses, orders from the catalogue, checks out and tears it down.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ConsoleRedirection.h"
#include "FuzzWorkspace.h"
#include "shop/Web_Shop.h"

namespace {

const char *const catalogueFiles[] = {"clothing.dat", "weapon.dat", "survivalgear.dat"};
constexpr std::string_view separator = "%%\n";
constexpr std::string_view customerScript =
    "user\n123\nAnn\n1 Road\nb\na\n0\na\n1\na\n-1\ns\nd\n0\nc\nexit\n";

const FuzzWorkspace &workspace() {
    static const FuzzWorkspace theWorkspace;
    return theWorkspace;
}

// Writes the parts of `input` as the catalogue files; a file beyond the
// parts that `input` has is removed.
void layOutCatalogue(std::string_view input) {
    bool partsLeft = true;
    for (std::size_t file = 0; file < std::size(catalogueFiles); ++file) {
        if (!partsLeft) {
            workspace().removeFile(catalogueFiles[file]);
            continue;
        }
        std::size_t end =
            file + 1 < std::size(catalogueFiles) ? input.find(separator) : std::string_view::npos;
        workspace().writeFile(catalogueFiles[file], std::string(input.substr(0, end)));
        partsLeft = end != std::string_view::npos;
        input.remove_prefix(partsLeft ? end + separator.size() : input.size());
    }
}

}  // namespace

// libFuzzer calls its two entry points by these fixed names.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    workspace();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    layOutCatalogue(std::string_view(reinterpret_cast<const char *>(data), size));
    ConsoleRedirection console(customerScript);
    Web_Shop shop{ShopSettings()};
    shop.runShop();
    return 0;
}
