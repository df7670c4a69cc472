/*
 * Builds the settings from their defaults, the environment and the state of standard input.
 */
#include "shop/ShopSettings.h"

#include <unistd.h>

#include <cstdlib>

#include "shop/SshPeer.h"

namespace {

void overrideFromEnvironment(const char *variable, std::string &setting) {
    // Only an unset variable keeps the default: one that is set but empty replaces it with an
    // empty string.
    if (const char *value = std::getenv(variable)) {
        setting = value;
    }
}

}  // namespace

ShopSettings ShopSettings::fromEnvironment() {
    ShopSettings settings;
    overrideFromEnvironment("SHOP_USERNAME", settings.loginUsername);
    overrideFromEnvironment("SHOP_PASSWORD", settings.loginPassword);
    overrideFromEnvironment("SHOP_PASSWORD_FILE", settings.loginPasswordFile);
    settings.hidePasswordTyping = isatty(STDIN_FILENO) == 1;
    settings.peer = ssh_peer::described(std::getenv("SSH_CONNECTION"));
    return settings;
}
