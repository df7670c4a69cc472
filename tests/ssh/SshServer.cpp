/*
 * Runs a private sshd on the loopback address out of a scratch folder, so that an ssh client
 * reaches the shop through the shipped snippet. start() comes first: it has the folder filled with
 * keys, password, catalogue copy and configuration, then launches the server and waits until it
 * listens. The port, user name and folder settled on the way are what the client arguments are
 * later built from. A problem travels up as a non-empty string, and an empty one means success.
 * Shops are found by walking /proc for descendants of the server's process.
 */
#include "SshServer.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ShopProgram.h"

namespace {

const char *const sshd = "/usr/sbin/sshd";
const char *const keygen = "/usr/bin/ssh-keygen";

// A port that nothing listens on now; the server takes it a moment later.
int freePort() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero in the cleared address, which asks the kernel to choose an unused one;
    // getsockname then tells which. When either call fails the result is 0.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    // sshd can bind the port only once this socket has let go of it.
    close(listener);
    return port;
}

std::string contentsOf(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Replaces `from` in `text`; returns false when it is not there.
bool replaceAll(std::string &text, const std::string &from, const std::string &to) {
    bool found = false;
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again: "ab" to "aab" would otherwise never end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        found = true;
    }
    return found;
}

// The parent of process `pid`, or 0.
pid_t parentOf(pid_t pid) {
    // For a process that has ended the text is empty: rfind gives npos, adding 1 wraps to 0, and
    // the failed reads leave the parent at 0.
    std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    // The command's name, in parentheses, may hold blanks; the state and the
    // parent follow its closing parenthesis.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

// A process counts as its own descendant. The walk ends at process 1, or at the 0 that parentOf()
// gives for a vanished process, so it needs no other error handling.
bool descendsFrom(pid_t pid, pid_t ancestor) {
    for (pid_t step = pid; step > 1; step = parentOf(step)) {
        if (step == ancestor) {
            return true;
        }
    }
    return false;
}

// ssh-keygen also writes the public half to `path` with ".pub" added, which prepare() reads.
bool makeKey(const std::string &path) {
    subprocess::Command command;
    command.program = keygen;
    command.arguments = {"-q", "-t", "ed25519", "-N", "", "-f", path};
    return subprocess::run(command).exitStatus == 0;
}

}  // namespace

std::string SshServer::start(const std::string &snippetPath, const std::string &catalogueFolder,
                             const std::string &password, const std::string &ordersLocation) {
    for (const char *program : {sshd, keygen, "/usr/bin/ssh"}) {
        if (access(program, X_OK) != 0) {
            return std::string(program) + " is missing (Debian: openssh-server, openssh-client)";
        }
    }
    std::string problem = prepare(snippetPath, catalogueFolder, password, ordersLocation);
    if (!problem.empty()) {
        return problem;
    }
    server = std::make_unique<subprocess::Child>(subprocess::start(serverCommand()));
    // Without this wait a client could connect before the port is open. The line comes from sshd's
    // standard error, which serverCommand() joins to the output.
    if (!server->waitForOutput("Server listening on")) {
        // Killed first, so that wait() does not sit out a server that still runs.
        server->signal(SIGKILL);
        return "sshd did not start: " + server->wait().standardOutput;
    }
    return std::string();
}

SshServer::~SshServer() {
    // There is no server when start() returned before launching one.
    if (server) {
        server->signal(SIGTERM);
        server->wait();
    }
}

std::string SshServer::prepare(const std::string &snippetPath, const std::string &catalogueFolder,
                               const std::string &password, const std::string &ordersLocation) {
    const passwd *user = getpwuid(geteuid());
    if (user == nullptr) {
        return "the user running the tests has no name";
    }
    userName = user->pw_name;
    // Chosen before any file is written, because known_hosts and sshd_config must name the same
    // port.
    port = freePort();
    const std::string &base = directory.path();
    for (const char *folder : {"/srv", "/log", "/etc"}) {
        std::filesystem::create_directory(base + folder);
    }
    std::filesystem::copy(catalogueFolder, base + "/srv/catalogue");
    directory.writeFile("etc/password", password + "\n");
    chmod((base + "/etc/password").c_str(), 0600);
    if (!makeKey(base + "/host_key") || !makeKey(base + "/client_key")) {
        return "ssh-keygen failed";
    }
    directory.writeFile("etc/authorized_keys", contentsOf(base + "/client_key.pub"));
    std::string hostKey = contentsOf(base + "/host_key.pub");
    directory.writeFile("known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " + hostKey);
    return writeConfiguration(snippetPath, ordersLocation);
}

// The snippet as shipped, moved into the scratch folder and given to the
// user running the tests; the server's own settings around it.
std::string SshServer::writeConfiguration(const std::string &snippetPath,
                                          const std::string &ordersLocation) {
    std::string snippet = contentsOf(snippetPath);
    const std::string shippedOrders = "SHOP_ORDERS=/srv/shop/orders.ledger";
    // This must precede the moves below, which rewrite /srv/shop and so would leave nothing to
    // match. With no location given, the ledger ends up in the scratch folder's srv.
    if (!ordersLocation.empty() &&
        !replaceAll(snippet, shippedOrders, "SHOP_ORDERS=" + ordersLocation)) {
        return "the snippet " + snippetPath + " no longer names " + shippedOrders;
    }
    const std::string &base = directory.path();
    const std::pair<std::string, std::string> moves[] = {
        {"Match User shop\n", "Match User " + userName + "\n"},
        {"/usr/bin/shop", shop_program::path()},
        {"/srv/shop", base + "/srv"},
        {"/var/log/shop", base + "/log"},
        {"/etc/shop", base + "/etc"},
    };
    // Each text must occur at least once, or a changed snippet could leave the server using the
    // system's real paths. With the base /tmp/x, "/srv/shop/orders.ledger" becomes
    // "/tmp/x/srv/orders.ledger".
    for (const auto &[from, to] : moves) {
        if (!replaceAll(snippet, from, to)) {
            std::string problem = "the snippet ";
            return problem.append(snippetPath).append(" no longer names ").append(from);
        }
    }
    directory.writeFile("shop.conf", snippet);
    directory.writeFile("sshd_config",
                        "ListenAddress 127.0.0.1\n"
                        "Port " +
                            std::to_string(port) +
                            "\n"
                            "HostKey " +
                            base +
                            "/host_key\n"
                            "PidFile " +
                            base +
                            "/sshd.pid\n"
                            "UsePAM no\n"
                            // The scratch folder is under /tmp, which all may write.
                            "StrictModes no\n"
                            // The test logs in as whoever runs it, root too.
                            "PermitRootLogin prohibit-password\n"
                            "Include " +
                            base + "/shop.conf\n");
    return std::string();
}

// Run as root, sshd wants its privilege separation folder in /run, which
// the package makes; without it the server gets a /run of its own, in a
// mount namespace that nothing else sees.
subprocess::Command SshServer::serverCommand() const {
    // exec puts sshd in the shell's place, so signals and the process number concern sshd itself;
    // -D keeps it from detaching and -e sends its log to standard error.
    std::string run =
        std::string("exec ") + sshd + " -D -e -f " + directory.path() + "/sshd_config 2>&1";
    subprocess::Command command;
    command.program = "/bin/sh";
    command.arguments = {"-c", run};
    if (geteuid() == 0 && access("/run/sshd", F_OK) != 0) {
        command.program = "/usr/bin/unshare";
        command.arguments = {"--mount", "/bin/sh", "-c",
                             "mount -t tmpfs tmpfs /run && mkdir /run/sshd && " + run};
    }
    command.inputStaysOpen = true;
    command.timeout = std::chrono::seconds(600);
    return command;
}

std::set<pid_t> SshServer::runningShops() const {
    // The exe links in /proc hold resolved paths, so a path through a symbolic link would never
    // compare equal.
    std::string shop = std::filesystem::canonical(shop_program::path()).string();
    std::set<pid_t> shops;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        std::error_code error;
        // The digits are checked first, which keeps stoi from throwing on entries such as "self".
        // A link that cannot be read, perhaps because the process just ended, sets `error` and
        // gives an empty path that matches nothing. The descent check leaves out shops started
        // elsewhere on the machine.
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            std::filesystem::read_symlink(entry.path() / "exe", error).string() == shop &&
            descendsFrom(std::stoi(name), pid())) {
            shops.insert(std::stoi(name));
        }
    }
    return shops;
}

std::vector<std::string> SshServer::clientArguments() const {
    const std::string &base = directory.path();
    // -tt forces a terminal on the far side, and /dev/null keeps the user's own ssh configuration
    // out. BatchMode makes the client fail instead of asking a question, and the log level keeps
    // its notices off the screen that the tests read.
    return {"-tt",
            "-F",
            "/dev/null",
            "-i",
            base + "/client_key",
            "-o",
            "IdentitiesOnly=yes",
            "-o",
            "BatchMode=yes",
            "-o",
            "StrictHostKeyChecking=yes",
            "-o",
            "UserKnownHostsFile=" + base + "/known_hosts",
            "-o",
            "LogLevel=ERROR",
            "-p",
            std::to_string(port),
            userName + "@127.0.0.1"};
}
