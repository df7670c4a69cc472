/*
 * Runs the pgbench program on a database of the test server and reads the rate out of its report.
 * Both measurements first prepare the database, one with pgbench's own tables and one with a
 * single counter row, and then share one timed run, so the preparation stays outside the measured
 * seconds. When pgbench fails, the caller gets its standard error and the rate is left as it was.
 */
#include "Pgbench.h"

#include <cstdlib>
#include <fstream>
#include <regex>

#include "Subprocess.h"

namespace pgbench {
namespace {

bool runPgbench(const PostgresTestServer &server, std::vector<std::string> arguments,
                subprocess::Outcome &outcome) {
    subprocess::Command command;
    command.program = server.program("pgbench");
    command.arguments = std::move(arguments);
    command.timeout = std::chrono::seconds(120);
    // The outcome is handed back on failure as well, because the callers take the reason from its
    // standard error.
    outcome = subprocess::run(command);
    return outcome.exitStatus == 0;
}

// The transactions per second in pgbench's report.
bool reportedRate(const subprocess::Outcome &outcome, double &perSecond, std::string &why) {
    // The group stops at the first character that is neither a digit nor a dot, so "tps = 812.40
    // (" gives 812.40. The first match in the report counts.
    static const std::regex tps(R"(tps = ([0-9.]+))");
    std::smatch found;
    if (!std::regex_search(outcome.standardOutput, found, tps)) {
        why = "no tps in pgbench's report: " + outcome.standardOutput;
        return false;
    }
    perSecond = std::strtod(found[1].str().c_str(), nullptr);
    return true;
}

// Runs pgbench with `arguments` from `clients` clients for `seconds`.
bool timedRun(const PostgresTestServer &server, const std::string &uri,
              std::vector<std::string> arguments, int clients, int seconds, double &perSecond,
              std::string &why) {
    // Each client gets a thread of its own. Without --no-vacuum pgbench would first vacuum its
    // standard tables, which the counter's database does not have. The URI is the positional
    // argument and follows the options.
    arguments.insert(arguments.end(), {"--no-vacuum", "--client=" + std::to_string(clients),
                                       "--jobs=" + std::to_string(clients),
                                       "--time=" + std::to_string(seconds), uri});
    subprocess::Outcome outcome;
    if (!runPgbench(server, arguments, outcome)) {
        why = outcome.standardError;
        return false;
    }
    return reportedRate(outcome, perSecond, why);
}

}  // namespace

bool simpleUpdates(const PostgresTestServer &server, const std::string &database, int clients,
                   int seconds, double &perSecond, std::string &why) {
    const std::string uri = server.uri(database);
    subprocess::Outcome outcome;
    if (!runPgbench(server, {"--initialize", "--quiet", uri}, outcome)) {
        why = outcome.standardError;
        return false;
    }
    return timedRun(server, uri, {"--skip-some-updates"}, clients, seconds, perSecond, why);
}

bool nextNumbers(const PostgresTestServer &server, const std::string &database,
                 const std::string &folder, int clients, int seconds, double &perSecond,
                 std::string &why) {
    // The table must not exist yet, so a database serves for one call. All clients update the same
    // row and so wait for each other's commits, which is the limit being measured. The first
    // transaction stores 1001 and returns 1000.
    server.administer(database,
                      "CREATE TABLE counter (id integer PRIMARY KEY, next_number integer NOT NULL);"
                      " INSERT INTO counter VALUES (1, 1000)");
    const std::string script = folder + "/next-number.sql";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the script before pgbench opens it.
    std::ofstream(script) << "UPDATE counter SET next_number = next_number + 1 WHERE id = 1"
                             " RETURNING next_number - 1;\n";
    return timedRun(server, server.uri(database), {"--file=" + script}, clients, seconds, perSecond,
                    why);
}

}  // namespace pgbench
