// The fuzz input is the whole of standard input for one shop, over a small
// fixed catalogue. Every input is finite, so every run must end; libFuzzer's
// -timeout turns a run that takes long into a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ConsoleRedirection.h"
#include "FuzzWorkspace.h"
#include "shop/Web_Shop.h"

// libFuzzer calls its two entry points by these fixed names.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static const FuzzWorkspace workspace;
    workspace.writeFile("clothing.dat",
                        "Jacket JK-200 49.99 L Outerwear\n"
                        "WoolSocks WS-3 8.95 M Underwear\n");
    workspace.writeFile("weapon.dat",
                        "Crossbow CB-80 329.99 Hunting\n"
                        "Katana KT-1000 15750 Collecting\n");
    workspace.writeFile("survivalgear.dat",
                        "WaterBottle WB-1 12.5 Bottle 5y\n"
                        "EmergencyBlanket EB-1 3.5 Shelter 20y\n"
                        "RationPack RP-24 0.1 Food 3y\n");
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    ConsoleRedirection console(std::string_view(reinterpret_cast<const char *>(data), size));
    Web_Shop shop{ShopSettings()};
    shop.runShop();
    return 0;
}
