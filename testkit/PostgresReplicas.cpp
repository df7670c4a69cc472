#include "PostgresReplicas.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "Subprocess.h"
#include "ledger/postgres/PostgresConnection.h"

namespace {

const char *nameOf(PostgresReplicas::Server server) {
    return server == PostgresReplicas::Server::primary ? "primary" : "standby";
}

// The servers' folder goes where this program's scratch directories go, so
// that a caller that gives the tests a temporary folder of their own (and
// removes it after them) removes the servers' too.
subprocess::Environment environmentOf(const PostgresReplicas::Network *network) {
    const std::string temporary = std::filesystem::temp_directory_path().string();
    if (network == nullptr) {
        return {{"TMPDIR", temporary}};
    }
    return {{"TMPDIR", temporary},
            {"SHOP_REPLICA_PRIMARY_NETNS", network->primaryNamespace},
            {"SHOP_REPLICA_STANDBY_NETNS", network->standbyNamespace},
            {"SHOP_REPLICA_PRIMARY_ADDRESS", network->primaryAddress},
            {"SHOP_REPLICA_STANDBY_ADDRESS", network->standbyAddress},
            {"SHOP_REPLICA_NETWORK", network->subnet}};
}

}  // namespace

PostgresReplicas::PostgresReplicas(const Network *network)
    : stateFile(state.path() + "/replicas.state") {
    run({"create"}, network);
    std::ifstream file(stateFile);
    std::string line;
    std::getline(file, line);
    if (line.rfind("folder=", 0) == 0) {
        folder = line.substr(7);
    } else {
        reason = line.rfind("unavailable=", 0) == 0 ? line.substr(12) : "no state file";
    }
}

PostgresReplicas::~PostgresReplicas() {
    try {
        run({"destroy"});
    } catch (const std::exception &) {
        // The folder's name is in the state file, which goes with `state`;
        // a server that cannot be stopped stays, as the script said.
    }
}

std::string PostgresReplicas::socketFolder(Server server) const {
    return folder + "/" + nameOf(server);
}

std::string PostgresReplicas::uri(const std::string &database, const std::vector<Server> &servers,
                                  const std::string &parameters) const {
    std::string hosts;
    for (Server server : servers) {
        hosts += (hosts.empty() ? "" : ",") + socketFolder(server);
    }
    return "postgresql://postgres@/" + database + "?host=" + hosts +
           (parameters.empty() ? "" : "&" + parameters);
}

std::string PostgresReplicas::createDatabase() const {
    static int created = 0;
    std::string name = "failover_" + std::to_string(++created);
    administer(Server::primary, "postgres", "CREATE DATABASE " + name);
    waitUntilTheStandbyHas(name);
    return name;
}

// A synchronous commit returns once the standby has written the change,
// which it then replays a moment later; only then can it be connected to.
void PostgresReplicas::waitUntilTheStandbyHas(const std::string &database) const {
    for (int attempt = 0;; ++attempt) {
        PostgresConnection connection(uri(database, {Server::standby}, ""), 10000);
        LedgerStatus status = connection.connect();
        if (status.ok()) {
            return;
        }
        if (attempt == 3000) {
            throw std::runtime_error("the standby never had " + database + ": " + status.message());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void PostgresReplicas::administer(Server server, const std::string &database,
                                  const std::string &sql) const {
    PostgresConnection connection(uri(database, {server}, ""), 10000);
    LedgerStatus status = connection.connect();
    if (status.ok()) {
        status = connection.executeScript(sql.c_str());
    }
    if (!status.ok()) {
        throw std::runtime_error(sql + ": " + status.message());
    }
}

void PostgresReplicas::stop(Server server, const std::string &mode) const {
    run({"stop", nameOf(server), mode});
}

void PostgresReplicas::start(Server server) const {
    run({"start", nameOf(server)});
}

void PostgresReplicas::promote(Server server) const {
    run({"promote", nameOf(server)});
}

// The script's exit status 77 means that no server can be run here; the
// state file then says why.
void PostgresReplicas::run(const std::vector<std::string> &arguments,
                           const Network *network) const {
    subprocess::Command command;
    command.program = SHOP_POSTGRES_REPLICAS_SCRIPT;
    command.arguments = {arguments[0], stateFile};
    command.arguments.insert(command.arguments.end(), arguments.begin() + 1, arguments.end());
    command.environment = environmentOf(network);
    command.timeout = std::chrono::seconds(180);
    subprocess::Outcome outcome = subprocess::run(command);
    if (outcome.exitStatus != 0 && !(arguments[0] == "create" && outcome.exitStatus == 77)) {
        throw std::runtime_error("postgres-replicas.sh " + arguments[0] +
                                 " failed: " + outcome.standardError);
    }
}
