/*
 * Starts and stops a PgBouncer in front of a test PostgreSQL by running the script
 * SHOP_PGBOUNCER_SCRIPT. The constructor runs its `create` and learns the outcome from the first
 * line of a state file; the destructor hands the same file to `destroy`. A machine without
 * PgBouncer yields a reason, not an exception.
 */
#include "PgBouncerTestServer.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace {

// Makes `text` one shell word: it's becomes 'it'\''s'.
std::string quoted(const std::string &text) {
    std::string shell = "'";
    for (char c : text) {
        shell += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return shell + "'";
}

// pgbouncer.sh's exit status for "no PgBouncer here".
constexpr int unavailableStatus = 77;

}  // namespace

PgBouncerTestServer::PgBouncerTestServer(const PostgresTestServer &server, std::string stateFile,
                                         int poolSize)
    : stateFile(std::move(stateFile)) {
    // The member is read here, since the parameter of the same name has been moved from.
    const std::string line = "'" SHOP_PGBOUNCER_SCRIPT "' create " + quoted(this->stateFile) +
                             " " + quoted(server.socket()) + " " + std::to_string(poolSize);
    const int status = std::system(line.c_str());
    if (status != 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != unavailableStatus)) {
        throw std::runtime_error("pgbouncer.sh create failed");
    }
    std::ifstream file(this->stateFile);
    std::string state;
    std::getline(file, state);
    // "host=/tmp/b" gives the folder /tmp/b.
    if (state.rfind("host=", 0) == 0) {
        socketFolder = state.substr(5);
    } else {
        reason = state.rfind("unavailable=", 0) == 0 ? state.substr(12) : "no state file";
    }
}

PgBouncerTestServer::~PgBouncerTestServer() {
    std::system(("'" SHOP_PGBOUNCER_SCRIPT "' destroy " + quoted(stateFile)).c_str());
}

// `parameters` must already be in URI query form, joined by "&".
std::string PgBouncerTestServer::uri(const std::string &database,
                                     const std::string &parameters) const {
    return "postgresql://postgres@/" + database + "?host=" + socketFolder + "&port=6432" +
           (parameters.empty() ? "" : "&" + parameters);
}
