/*
 * Runs pgbouncer.sh to create a pooler on construction and to destroy it on destruction, with the
 * state file linking the two runs. The first line of that file becomes either the socket folder,
 * from which uri() builds its result, or the reason there is none. So uri() is of use only while
 * that reason is empty.
 */
#include "PgBouncerTestServer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "Subprocess.h"

namespace {

// pgbouncer.sh's exit status for "no PgBouncer here".
constexpr int unavailableStatus = 77;

subprocess::Outcome runScript(const std::vector<std::string> &arguments) {
    subprocess::Command script;
    script.program = SHOP_PGBOUNCER_SCRIPT;
    script.arguments = arguments;
    for (const char *name : {"CI", "TMPDIR"}) {
        // getenv returns null for an unset variable, which is then left out.
        if (const char *value = std::getenv(name)) {
            script.environment.emplace_back(name, value);
        }
    }
    script.timeout = std::chrono::seconds(60);
    return subprocess::run(script);
}

}  // namespace

PgBouncerTestServer::PgBouncerTestServer(const PostgresTestServer &server, std::string stateFile,
                                         int poolSize)
    : stateFile(std::move(stateFile)) {
    // The member is read through this->, since the parameter of the same name has been moved from.
    const subprocess::Outcome outcome =
        runScript({"create", this->stateFile, server.socket(), std::to_string(poolSize)});
    if (outcome.exitStatus != 0 && outcome.exitStatus != unavailableStatus) {
        throw std::runtime_error("pgbouncer.sh create failed: " + outcome.standardError);
    }
    std::ifstream file(this->stateFile);
    std::string state;
    std::getline(file, state);
    // "host=/tmp/p" gives "/tmp/p". A file that cannot be opened leaves the line empty, which ends
    // as "no state file".
    if (state.rfind("host=", 0) == 0) {
        socketFolder = state.substr(5);
    } else {
        reason = state.rfind("unavailable=", 0) == 0 ? state.substr(12) : "no state file";
    }
}

PgBouncerTestServer::~PgBouncerTestServer() {
    runScript({"destroy", stateFile});
}

std::string PgBouncerTestServer::uri(const std::string &database,
                                     const std::string &parameters) const {
    return "postgresql://postgres@/" + database + "?host=" + socketFolder + "&port=6432" +
           (parameters.empty() ? "" : "&" + parameters);
}
