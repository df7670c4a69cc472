#pragma once

#include <memory>
#include <set>
#include <string>

#include "ScratchDirectory.h"
#include "Subprocess.h"

// A private sshd on 127.0.0.1 that serves the shop as the deployment's sshd
// snippet says, for the user who runs the tests. Its folder holds what the
// snippet names under /srv/shop, /var/log/shop and /etc/shop (the catalogue,
// the ledger, the log, the password file, the customers' keys), its host
// key and a client key that the customers' keys admit.
class SshServer {
  public:
    // Starts the server with the snippet at `snippetPath`, the catalogue of
    // `catalogueFolder` and the login password `password`, and the ledger
    // `ordersLocation` in place of the snippet's when it is given. Returns
    // empty when it runs, else why it cannot be run here.
    std::string start(const std::string &snippetPath, const std::string &catalogueFolder,
                      const std::string &password, const std::string &ordersLocation = "");
    ~SshServer();

    // The ssh client's arguments for one session with a terminal.
    std::vector<std::string> clientArguments() const;

    // The server's process id; every session's processes descend from it.
    pid_t pid() const { return server ? server->pid() : -1; }

    // The shops running now for the server's sessions, by process id.
    std::set<pid_t> runningShops() const;

    // Where the snippet's /srv/shop, /var/log/shop and /etc/shop are.
    std::string shopFolder() const { return directory.path() + "/srv"; }
    std::string logFolder() const { return directory.path() + "/log"; }

  private:
    std::string prepare(const std::string &snippetPath, const std::string &catalogueFolder,
                        const std::string &password, const std::string &ordersLocation);
    std::string writeConfiguration(const std::string &snippetPath,
                                   const std::string &ordersLocation);
    subprocess::Command serverCommand() const;

    ScratchDirectory directory;
    int port = 0;
    std::string userName;
    std::unique_ptr<subprocess::Child> server;
};
