/*
 * Builds the phrase that names the client from the first two fields of SSH_CONNECTION, each
 * checked before it is used.
 */
#include "shop/SshPeer.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <sstream>

namespace {

bool isAddress(const std::string &text) {
    // Sized for the 16 bytes of an IPv6 address, so the 4 of an IPv4 one fit too.
    unsigned char address[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool isPort(const std::string &text) {
    // At most five digits reach atoi, so it cannot overflow: 99999 fits an int and fails the range
    // check.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return std::atoi(text.c_str()) <= 65535;
}

}  // namespace

namespace ssh_peer {

std::string described(const char *sshConnection) {
    if (sshConnection == nullptr) {
        return "local";
    }
    std::istringstream fields(sshConnection);
    std::string address;
    std::string port;
    if (!(fields >> address >> port) || !isAddress(address) || !isPort(port)) {
        return "from an unreadable SSH_CONNECTION";
    }
    return "from " + address + " port " + port;
}

}  // namespace ssh_peer
