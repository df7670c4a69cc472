#pragma once

#include <string>

// Where the customer of this run of the shop is connected from, as sshd
// tells a program that it starts for a connection: SSH_CONNECTION holds
// "client_ip client_port server_ip server_port". The log names the client by
// its address and port, as sshd's own log does, so that the operator can
// match a shop's lines to the connection that ran it.
namespace ssh_peer {

// Returns "from ADDRESS port PORT" for `sshConnection`, the value of
// SSH_CONNECTION, or "local" when it is null (a shop run at its own
// terminal). A value whose first two fields are not an IPv4 or IPv6 address
// and a port number is not quoted: it would carry whatever the environment
// holds into the log.
std::string described(const char *sshConnection);

}  // namespace ssh_peer
