#include <csignal>
#include <iostream>

#include "shop/ShopSettings.h"
#include "shop/Web_Shop.h"

int main() {
    // The shop flushes before every read and at exit, so standard output can
    // keep a buffer of its own instead of going through C stdio.
    std::ios::sync_with_stdio(false);
    // A reader that goes away must show as a write error, not kill the shop
    // silently mid-dialogue.
    std::signal(SIGPIPE, SIG_IGN);
    {
        Web_Shop shop(ShopSettings::fromEnvironment());
        shop.runShop();
    }
    if (!std::cout.flush()) {
        std::cerr << "shop: cannot write to standard output\n";
        return 1;
    }
    return 0;
}
