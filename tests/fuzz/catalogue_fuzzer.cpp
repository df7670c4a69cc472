// The fuzz input is the three catalogue files, laid out as CatalogueLayout.h
// says. Each run loads them into a fresh shop, logs in, browses, orders from
// the catalogue, checks out and tears the shop down; then `shop check` reads
// the same files, and what it reports must agree with what the browse
// listed, and with what loading the files by stream extraction gives, which
// shares no code with the shop's loader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "CatalogueAgreement.h"
#include "CatalogueLayout.h"
#include "ConsoleRedirection.h"
#include "FuzzWorkspace.h"
#include "shop/Web_Shop.h"
#include "tools/CatalogueCheck.h"

namespace {

constexpr std::string_view customerScript =
    "user\n123\nAnn\n1 Road\nb\na\n0\na\n1\na\n-1\ns\nd\n0\nc\nexit\n";

const FuzzWorkspace &workspace() {
    static const FuzzWorkspace theWorkspace;
    return theWorkspace;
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
    layOutCatalogue(workspace(), std::string_view(reinterpret_cast<const char *>(data), size));
    ConsoleRedirection console(customerScript);
    ShopSettings settings;
    settings.catalogueFolder = workspace().path();
    {
        Web_Shop shop{settings};
        shop.runShop();
    }
    std::ostringstream report;
    CatalogueCheck(settings).run(report);
    std::string problem = compareBrowseWithCheck(console.printed(), report.str());
    if (problem.empty()) {
        problem = compareCheckWithStreamLoads(workspace().path(), report.str());
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "browse and check disagree: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
