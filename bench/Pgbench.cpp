#include "Pgbench.h"

#include <cstdlib>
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
    outcome = subprocess::run(command);
    return outcome.exitStatus == 0;
}

}  // namespace

bool simpleUpdates(const PostgresTestServer &server, const std::string &database, int clients,
                   int seconds, double &perSecond, std::string &why) {
    const std::string uri = server.uri(database);
    subprocess::Outcome outcome;
    if (!runPgbench(server, {"--initialize", "--quiet", uri}, outcome) ||
        !runPgbench(server,
                    {"--skip-some-updates", "--no-vacuum", "--client=" + std::to_string(clients),
                     "--jobs=" + std::to_string(clients), "--time=" + std::to_string(seconds), uri},
                    outcome)) {
        why = outcome.standardError;
        return false;
    }
    static const std::regex tps(R"(tps = ([0-9.]+))");
    std::smatch found;
    if (!std::regex_search(outcome.standardOutput, found, tps)) {
        why = "no tps in pgbench's report: " + outcome.standardOutput;
        return false;
    }
    perSecond = std::strtod(found[1].str().c_str(), nullptr);
    return true;
}

}  // namespace pgbench
