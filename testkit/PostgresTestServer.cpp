/*
 * Drives a PostgreSQL server for tests through a shell script and talks to it over its Unix
 * socket. The script and this class meet in the state file: the constructor has the script create
 * a server if it is to own one, then reads from that file either the socket folder or the reason
 * there is none. The URIs, and so the SQL helpers, build on that folder, while stop, crash and
 * start hand the script the same state file again.
 */
#include "PostgresTestServer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <unistd.h>

#include "Subprocess.h"
#include "ledger/postgres/PostgresConnection.h"

namespace {

// Runs postgres-server.sh `command` on `stateFile`, with the settings of the
// caller's environment that it reads and `settings`.
subprocess::Outcome runServerScript(const std::string &command, const std::string &stateFile,
                                    const subprocess::Environment &settings = {}) {
    subprocess::Command script;
    script.program = SHOP_POSTGRES_SERVER_SCRIPT;
    script.arguments = {command, stateFile};
    script.environment = settings;
    // The child otherwise gets just PATH and HOME, so these must be passed on by name; one that is
    // unset stays unset rather than becoming empty.
    for (const char *name : {"CI", "SHOP_POSTGRES_BINDIR", "TMPDIR"}) {
        if (const char *value = std::getenv(name)) {
            script.environment.emplace_back(name, value);
        }
    }
    // initdb and a first start on a busy machine; only a guard against a hang.
    script.timeout = std::chrono::seconds(300);
    return subprocess::run(script);
}

}  // namespace

// Made at the first call and kept until the process exits; as it is not owned, its destructor
// leaves the server running for other test processes.
const PostgresTestServer &PostgresTestServer::shared() {
    static const PostgresTestServer server(SHOP_POSTGRES_STATE_FILE, Ownership::useStarted);
    return server;
}

PostgresTestServer::PostgresTestServer(std::string stateFile, Ownership ownership,
                                       int maxConnections)
    : stateFile(std::move(stateFile)), owned(ownership == Ownership::startAndRemove) {
    if (owned) {
        subprocess::Environment settings;
        if (maxConnections > 0) {
            settings.emplace_back("SHOP_POSTGRES_MAX_CONNECTIONS", std::to_string(maxConnections));
        }
        runScript("create", settings);
    }
    readState();
}

// Calls runServerScript rather than runScript, whose exception on a non-zero status must not leave
// a destructor.
PostgresTestServer::~PostgresTestServer() {
    if (owned) {
        runServerScript("destroy", stateFile);
    }
}

// Only the first line counts: "host=/tmp/pg" gives the folder /tmp/pg. A missing file leaves the
// line empty, which ends in the last branch.
void PostgresTestServer::readState() {
    std::ifstream file(stateFile);
    std::string line;
    std::getline(file, line);
    if (line.rfind("host=", 0) == 0) {
        socketFolder = line.substr(5);
    } else if (line.rfind("unavailable=", 0) == 0) {
        reason = line.substr(12);
    } else {
        reason = "the test set-up started none (no " + stateFile + "; run the tests with ctest)";
    }
}

// The process id keeps test processes that share a server apart, and the counter, common to all
// instances, separates calls within one: ledger_4711_1, then ledger_4711_2.
std::string PostgresTestServer::createDatabase() const {
    static int created = 0;
    std::string name = "ledger_" + std::to_string(getpid()) + "_" + std::to_string(++created);
    administer("postgres", "CREATE DATABASE " + name);
    return name;
}

std::string PostgresTestServer::uri(const std::string &database,
                                    const std::string &userPart) const {
    // The folder goes into the host parameter because its slashes would end the authority part of
    // the URI.
    return "postgresql://" + userPart + "@/" + database + "?host=" + socketFolder;
}

void PostgresTestServer::administer(const std::string &database, const std::string &sql) const {
    PostgresConnection connection(uri(database), 10000);
    LedgerStatus status = connection.connect();
    if (status.ok()) {
        status = connection.executeScript(sql.c_str());
    }
    if (!status.ok()) {
        throw std::runtime_error(sql + ": " + status.message());
    }
}

std::vector<std::string> PostgresTestServer::column(const std::string &database,
                                                    const std::string &sql) const {
    PostgresConnection connection(uri(database), 10000);
    PgResult rows;
    LedgerStatus status = connection.connect();
    if (status.ok()) {
        status = connection.query(sql.c_str(), {}, rows);
    }
    if (!status.ok()) {
        throw std::runtime_error(sql + ": " + status.message());
    }
    std::vector<std::string> values;
    values.reserve(static_cast<std::size_t>(PQntuples(rows.get())));
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        // libpq gives an empty string for NULL, so the two look alike here.
        values.emplace_back(PQgetvalue(rows.get(), row, 0));
    }
    return values;
}

std::string PostgresTestServer::program(const std::string &name) const {
    std::ifstream file(socketFolder + "/bindir");
    std::string folder;
    std::getline(file, folder);
    return folder + "/" + name;
}

void PostgresTestServer::stop() const {
    runScript("stop");
}

void PostgresTestServer::crash() const {
    runScript("crash");
}

void PostgresTestServer::start() const {
    runScript("start");
}

bool PostgresTestServer::required() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

void PostgresTestServer::runScript(const std::string &command,
                                   const subprocess::Environment &settings) const {
    const subprocess::Outcome outcome = runServerScript(command, stateFile, settings);
    // A script killed by a signal or at the timeout has status -1, so it throws as well.
    if (outcome.exitStatus != 0) {
        throw std::runtime_error("postgres-server.sh " + command +
                                 " failed: " + outcome.standardError);
    }
}
