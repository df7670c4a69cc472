#include "ledger/postgres/PostgresConnection.h"

#include "ledger/postgres/PostgresUri.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// libpq's messages span several lines; the ledger's messages are one.
std::string oneLine(const char *message) {
    std::string line;
    bool space = false;
    for (const char *c = message; *c != '\0'; ++c) {
        if (std::isspace(static_cast<unsigned char>(*c)) != 0) {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += *c;
    }
    return line.empty() ? "unknown error" : line;
}

// The server's own words where it gave any, else libpq's.
std::string reason(const PGconn *connection, const PGresult *result) {
    const char *primary =
        result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    return oneLine(primary != nullptr ? primary : PQerrorMessage(connection));
}

// The server's notices (a ROLLBACK with nothing to roll back, say) are no
// business of the shop's standard error.
void ignoreNotice(void * /*unused*/, const char * /*message*/) {}

// The values of a statement's parameters as libpq takes them, pointing into
// the values themselves.
struct Parameters {
    explicit Parameters(const std::vector<PostgresValue> &values) {
        for (const PostgresValue &value : values) {
            contents.push_back(value.content.data());
            lengths.push_back(static_cast<int>(value.content.size()));
            formats.push_back(value.binary ? 1 : 0);
        }
    }
    int count() const { return static_cast<int>(contents.size()); }

    std::vector<const char *> contents;
    std::vector<int> lengths;
    std::vector<int> formats;
};

// The server's answers when a named statement is not where this connection
// prepared it (invalid_sql_statement_name), or is where it never prepared
// it (duplicate_prepared_statement).
const char *const statementNameMissing = "26000";
const char *const statementNameTaken = "42P05";

bool succeeded(const PGresult *result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// An error that the server reported for one statement, on a connection that
// goes on; anything else (a FATAL, a broken connection) ends the session and
// says nothing of what the server did with the statements in flight.
bool statementError(const PGconn *connection, const PGresult *result) {
    const char *severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    return PQstatus(connection) == CONNECTION_OK && severity != nullptr &&
           std::strcmp(severity, "ERROR") == 0;
}

// Waits until the socket of `connection` is ready for `events` or the
// deadline passes. Returns the events that came, 0 at the deadline.
short waitFor(const PGconn *connection, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd socket{PQsocket(connection), events, 0};
        const int ready = poll(&socket, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready > 0) {
            return socket.revents;
        }
        if (ready == 0 || errno != EINTR) {
            return 0;
        }
    }
}

// Sends whatever libpq still holds, reading what the server sends meanwhile
// so that neither side waits for the other. Returns false when the deadline
// passed or the connection broke.
bool flush(PGconn *connection, Clock::time_point deadline) {
    for (;;) {
        const int left = PQflush(connection);
        if (left <= 0) {
            return left == 0;
        }
        const short ready = waitFor(connection, POLLIN | POLLOUT, deadline);
        if (ready == 0 || ((ready & POLLIN) != 0 && PQconsumeInput(connection) == 0)) {
            return false;
        }
    }
}

// Waits until libpq holds a whole result (or knows the connection broke).
// Returns false when the deadline passed first. With `slide`, the deadline
// moves on by as much whenever bytes arrive, so that a long stream of rows
// is bounded by the server's silences and not by its length.
bool awaitResult(PGconn *connection, Clock::time_point &deadline,
                 std::chrono::milliseconds slide = std::chrono::milliseconds(0)) {
    while (PQisBusy(connection) == 1) {
        if (waitFor(connection, POLLIN, deadline) == 0) {
            return false;
        }
        if (PQconsumeInput(connection) == 0) {
            return true;
        }
        if (slide.count() > 0) {
            deadline = Clock::now() + slide;
        }
    }
    return true;
}

// Whether a statement of `results` was cancelled by a statement timeout.
bool cancelledByTimeout(const std::vector<PgResult> &results) {
    return std::any_of(results.begin(), results.end(), [](const PgResult &result) {
        const char *state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        return state != nullptr && std::strcmp(state, "57014") == 0;
    });
}

// Polls libpq's connection attempt to its end within the deadline.
bool awaitConnection(PGconn *connection, Clock::time_point deadline) {
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        const short events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        if (waitFor(connection, events, deadline) == 0) {
            return false;
        }
        state = PQconnectPoll(connection);
    }
    return state == PGRES_POLLING_OK;
}

Clock::time_point deadlineIn(int milliseconds) {
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

// A server whose every connection slot is taken (SQLSTATE 53300) refuses a
// new connection at once, and one whose queue of connections not yet
// accepted is full refuses it on a Unix socket (EAGAIN); both pass as soon
// as other connections end. libpq gives such a failure no code, only the
// server's words or the system's.
bool serverFull(const std::string &message) {
    return message.find("too many clients already") != std::string::npos ||
           message.find("remaining connection slots are reserved") != std::string::npos ||
           message.find(std::strerror(EAGAIN)) != std::string::npos;
}

// The pause before the next attempt to connect to a full server: growing from
// a few milliseconds to a quarter of a second, each drawn at random from its
// upper half, so that shops that found the server full together do not all
// come back at once.
std::chrono::milliseconds pauseBefore(int attempt) {
    static std::minstd_rand random{std::random_device{}()};
    const int longest = std::min(250, 5 << std::min(attempt, 6));
    return std::chrono::milliseconds(
        std::uniform_int_distribution<int>(longest / 2, longest)(random));
}

// A location that libpq cannot read fails at once, whatever the words of its
// message (which quote the location, and so may say anything).
bool parsesAsAConnectionString(const std::string &uri) {
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(uri.c_str(), &error);
    PQfreemem(error);
    PQconninfoFree(options);
    return options != nullptr;
}

}  // namespace

PostgresConnection::PostgresConnection(const std::string &uri, int lockTimeoutMilliseconds,
                                       int deadlineMilliseconds, bool namedStatements)
    : uri(postgres_uri::normalised(uri)),
      lockTimeoutMilliseconds(lockTimeoutMilliseconds),
      deadlineMilliseconds(deadlineMilliseconds),
      silentHostMilliseconds(std::max(1000, deadlineMilliseconds / 4)),
      namedStatements(namedStatements),
      parses(parsesAsAConnectionString(this->uri)),
      mask(uri) {}

PostgresConnection::Clock::time_point PostgresConnection::deadlineFromNow() const {
    return deadlineIn(deadlineMilliseconds);
}

LedgerStatus PostgresConnection::connect(Clock::time_point until) {
    // Connections come and go with the checkouts, so a busy server may have
    // all its slots taken for a moment; a slot frees as soon as a checkout
    // elsewhere ends.
    LedgerStatus status = connectOnce(until);
    for (int attempt = 0; !status.ok() && parses && serverFull(status.message()); ++attempt) {
        const std::chrono::milliseconds pause = pauseBefore(attempt);
        if (Clock::now() + pause >= until) {
            break;
        }
        std::this_thread::sleep_for(pause);
        status = connectOnce(until);
    }
    if (status.ok()) {
        markUsed();
    }
    return status;
}

LedgerStatus PostgresConnection::connectOnce(Clock::time_point until) {
    LedgerStatus status = startConnection(until);
    if (status.ok()) {
        status = setUpSession(until);
    }
    if (!status.ok()) {
        handle.reset();
    }
    return status;
}

// Settings before dbname are defaults that the URI's own parameters
// override. The keepalives and the TCP user timeout let the kernel notice a
// server that is gone while the shop waits; over a Unix socket libpq ignores
// them.
LedgerStatus PostgresConnection::startConnection(Clock::time_point until) {
    const std::string seconds = std::to_string(std::max(2, (deadlineMilliseconds + 999) / 1000));
    const std::string idle = std::to_string(std::max(1, deadlineMilliseconds / 2000));
    const std::string userTimeout = std::to_string(silentHostMilliseconds);
    const char *keys[] = {"connect_timeout",           "keepalives",       "keepalives_idle",
                          "keepalives_interval",       "keepalives_count", "tcp_user_timeout",
                          "fallback_application_name", "dbname",           nullptr};
    const char *values[] = {seconds.c_str(),     "1",    idle.c_str(), "1",    "3",
                            userTimeout.c_str(), "shop", uri.c_str(),  nullptr};
    handle.reset(PQconnectStartParams(keys, values, 1));
    if (handle == nullptr) {
        return LedgerStatus::failure("out of memory");
    }
    if (PQstatus(handle.get()) == CONNECTION_BAD || !awaitConnection(handle.get(), until)) {
        const bool late = PQstatus(handle.get()) != CONNECTION_BAD;
        return late ? LedgerStatus::failure("no answer from the server within the deadline")
                    : failed(oneLine(PQerrorMessage(handle.get())));
    }
    PQsetNoticeProcessor(handle.get(), ignoreNotice, nullptr);
    return PQsetnonblocking(handle.get(), 1) == 0 ? LedgerStatus::success()
                                                  : failed(oneLine(PQerrorMessage(handle.get())));
}

// One round trip, in a transaction with the ledger's settings: the server
// process's identity and the session's synchronous_commit.
LedgerStatus PostgresConnection::setUpSession(Clock::time_point until) {
    preparedHere.clear();
    raiseDurability = false;
    std::vector<PostgresStatement> statements = transactionStart("BEGIN READ ONLY");
    statements.push_back(
        {"SELECT pg_backend_pid(), (SELECT extract(epoch FROM backend_start)"
         " FROM pg_stat_get_activity(pg_backend_pid())),"
         " current_setting('synchronous_commit')",
         {}});
    statements.push_back({"COMMIT", {}});
    std::vector<PgResult> results;
    LedgerStatus status = roundTrip(statements, true, results, until);
    // The transaction's first statements run under the login's own
    // statement timeout, before they set the ledger's; a new server process
    // reads its catalogues then, which a timeout of a few milliseconds may
    // cut short. The second try finds them read.
    for (int retry = 0; retry < 3 && !status.ok() && !lostAnswers && cancelledByTimeout(results);
         ++retry) {
        status = roundTrip(statements, true, results, until);
    }
    if (status.ok()) {
        const PGresult *row = results[statements.size() - 2].get();
        process.pid = PQgetvalue(row, 0, 0);
        process.started = PQgetisnull(row, 0, 1) == 1 ? "" : PQgetvalue(row, 0, 1);
        const std::string setting = PQgetvalue(row, 0, 2);
        raiseDurability = setting == "off" || setting == "local" || setting == "remote_write";
    }
    return status;
}

std::vector<PostgresStatement> PostgresConnection::transactionStart(const char *begin) const {
    std::vector<PostgresStatement> statements = {
        {begin, {}},
        {"SELECT set_config('lock_timeout', $1, true), set_config('statement_timeout', '0', true),"
         " set_config('idle_in_transaction_session_timeout', $2, true)",
         {PostgresValue::number(lockTimeoutMilliseconds),
          PostgresValue::number(deadlineMilliseconds)}}};
    if (raiseDurability) {
        statements.push_back({"SET LOCAL synchronous_commit TO on", {}});
    }
    return statements;
}

bool PostgresConnection::connected() const {
    return handle != nullptr && PQstatus(handle.get()) == CONNECTION_OK;
}

// A server sends nothing to an idle session of the ledger's but its last
// words before it ends it (a restart, pg_terminate_backend), so a socket
// that is readable while idle belongs to a session that is over or ending.
bool PostgresConnection::stillOpen() {
    if (!connected()) {
        return false;
    }
    pollfd socket{PQsocket(handle.get()), POLLIN, 0};
    if (poll(&socket, 1, 0) != 0) {
        handle.reset();
        return false;
    }
    return true;
}

void PostgresConnection::close() {
    handle.reset();
}

std::optional<std::chrono::milliseconds> PostgresConnection::closeIfIdle() {
    if (!connected()) {
        return std::nullopt;
    }
    const auto idle = std::chrono::steady_clock::now() - lastUse;
    if (idle >= idleTime) {
        close();
        return std::nullopt;
    }
    return std::chrono::ceil<std::chrono::milliseconds>(idleTime - idle);
}

LedgerStatus PostgresConnection::execute(const char *sql,
                                         const std::vector<PostgresValue> &values) {
    PgResult rows;
    return query(sql, values, rows);
}

LedgerStatus PostgresConnection::query(const char *sql, const std::vector<PostgresValue> &values,
                                       PgResult &rows) {
    std::vector<PgResult> results;
    LedgerStatus status = roundTrip({{sql, values}}, false, results, deadlineFromNow());
    if (!results.empty()) {
        rows = std::move(results[0]);
    }
    return status;
}

LedgerStatus PostgresConnection::executeScript(const char *sql, Clock::time_point until) {
    lostAnswers = false;
    if (!connected()) {
        return LedgerStatus::failure("not connected");
    }
    if (PQsendQuery(handle.get(), sql) != 1 || !flush(handle.get(), until)) {
        return loseConnection(nullptr);
    }
    LedgerStatus status = LedgerStatus::success();
    for (;;) {
        if (!awaitResult(handle.get(), until)) {
            return loseConnection(nullptr);
        }
        PgResult result(PQgetResult(handle.get()));
        if (result == nullptr) {
            return status;
        }
        if (status.ok() && !succeeded(result.get())) {
            status = failed(reason(handle.get(), result.get()));
        }
    }
}

LedgerStatus PostgresConnection::pipeline(const std::vector<PostgresStatement> &statements,
                                          std::vector<PgResult> &results, Clock::time_point until) {
    return roundTrip(statements, true, results, until);
}

bool PostgresConnection::send(const PostgresStatement &statement) {
    const Parameters parameters(statement.values);
    if (namedStatements && statement.prepared != nullptr) {
        return PQsendQueryPrepared(handle.get(), statement.prepared, parameters.count(),
                                   parameters.contents.data(), parameters.lengths.data(),
                                   parameters.formats.data(), 0) == 1;
    }
    return PQsendQueryParams(handle.get(), statement.sql, parameters.count(), nullptr,
                             parameters.contents.data(), parameters.lengths.data(),
                             parameters.formats.data(), 0) == 1;
}

// Outside a pipeline there is one statement; in one, the statements go out
// together with the pipeline's end, which gives a result of its own.
LedgerStatus PostgresConnection::roundTrip(const std::vector<PostgresStatement> &statements,
                                           bool asPipeline, std::vector<PgResult> &results,
                                           Clock::time_point until) {
    lostAnswers = false;
    namesGaveOut = false;
    results.clear();
    if (!connected()) {
        return LedgerStatus::failure("not connected");
    }
    bool sent = !asPipeline || PQenterPipelineMode(handle.get()) == 1;
    std::vector<Answer> answers;
    for (const PostgresStatement &statement : statements) {
        if (statement.isSyncPoint()) {
            sent = sent && PQpipelineSync(handle.get()) == 1;
            answers.push_back({nullptr, true});
            continue;
        }
        if (asPipeline && prepareFirst(statement, sent)) {
            answers.push_back({statement.prepared, false});
        }
        const bool named = namedStatements && statement.prepared != nullptr;
        sent = sent && send(statement);
        answers.push_back({nullptr, false, named ? statement.prepared : nullptr});
    }
    sent = sent && (!asPipeline || PQpipelineSync(handle.get()) == 1);
    if (!sent || !flush(handle.get(), until)) {
        return loseConnection(nullptr);
    }
    LedgerStatus status = receive(answers, asPipeline, results, until);
    if (!lostAnswers && asPipeline && PQexitPipelineMode(handle.get()) != 1) {
        status = loseConnection(nullptr);
    }
    stopNamingWhereNamesGiveOut(answers, results);
    keepStatementAnswers(answers, results);
    return status;
}

// A statement is prepared on the connection in the same pipeline that first
// runs it, just before it, so that it costs no round trip of its own, is
// planned inside the transaction that the pipeline began, and only once the
// ledger's tables are there to be planned against. Returns true when it is.
bool PostgresConnection::prepareFirst(const PostgresStatement &statement, bool &sent) {
    if (!namedStatements || statement.prepared == nullptr ||
        !preparedHere.insert(statement.prepared).second) {
        return false;
    }
    sent = sent && PQsendPrepare(handle.get(), statement.prepared, statement.sql, 0, nullptr) == 1;
    return true;
}

// Drops the answers of the preparations from `results`, and forgets each
// statement whose preparation did not succeed.
void PostgresConnection::keepStatementAnswers(const std::vector<Answer> &answers,
                                              std::vector<PgResult> &results) {
    std::vector<PgResult> kept;
    for (std::size_t answer = 0; answer < answers.size(); ++answer) {
        const bool arrived = answer < results.size();
        if (answers[answer].prepares == nullptr) {
            if (arrived) {
                kept.push_back(std::move(results[answer]));
            }
        } else if (!arrived || !succeeded(results[answer].get())) {
            preparedHere.erase(answers[answer].prepares);
        }
    }
    results = std::move(kept);
}

// A server connection of this one's own keeps what it prepared until the
// session ends, so either answer means that each transaction may run on
// another, where no name can be relied on.
void PostgresConnection::stopNamingWhereNamesGiveOut(const std::vector<Answer> &answers,
                                                     const std::vector<PgResult> &results) {
    for (std::size_t answer = 0; answer < answers.size() && answer < results.size(); ++answer) {
        if (answers[answer].prepares == nullptr && answers[answer].runs == nullptr) {
            continue;
        }
        const char *state = PQresultErrorField(results[answer].get(), PG_DIAG_SQLSTATE);
        if (state != nullptr && (std::strcmp(state, statementNameMissing) == 0 ||
                                 std::strcmp(state, statementNameTaken) == 0)) {
            namedStatements = false;
            namesGaveOut = true;
            preparedHere.clear();
            return;
        }
    }
}

// Each statement's result is followed by a null that ends it; a sync
// point's is not.
LedgerStatus PostgresConnection::receive(const std::vector<Answer> &answers, bool asPipeline,
                                         std::vector<PgResult> &results, Clock::time_point until) {
    // A pipeline is a checkout, which the customer waits for as a whole.
    const std::chrono::milliseconds slide(asPipeline ? 0 : deadlineMilliseconds);
    LedgerStatus status = LedgerStatus::success();
    for (const Answer &answer : answers) {
        if (!awaitResult(handle.get(), until, slide)) {
            return loseConnection(nullptr);
        }
        PgResult result(PQgetResult(handle.get()));
        if (answer.sync) {
            if (PQresultStatus(result.get()) != PGRES_PIPELINE_SYNC) {
                return loseConnection(result.get());
            }
            results.push_back(std::move(result));
            continue;
        }
        if (result == nullptr ||
            (!succeeded(result.get()) && PQresultStatus(result.get()) != PGRES_PIPELINE_ABORTED &&
             !statementError(handle.get(), result.get()))) {
            return loseConnection(result.get());
        }
        if (status.ok() && !succeeded(result.get()) &&
            PQresultStatus(result.get()) != PGRES_PIPELINE_ABORTED) {
            status = failed(reason(handle.get(), result.get()));
        }
        results.push_back(std::move(result));
        if (!awaitResult(handle.get(), until) || PgResult(PQgetResult(handle.get())) != nullptr) {
            return loseConnection(nullptr);
        }
    }
    if (asPipeline) {
        if (!awaitResult(handle.get(), until)) {
            return loseConnection(nullptr);
        }
        PgResult end(PQgetResult(handle.get()));
        if (PQresultStatus(end.get()) != PGRES_PIPELINE_SYNC) {
            return loseConnection(end.get());
        }
    }
    return status;
}

// The connection is left in a state that nothing else can use; a new one is
// made for the next round trip.
LedgerStatus PostgresConnection::loseConnection(const PGresult *result) {
    const bool broken =
        handle == nullptr || PQstatus(handle.get()) == CONNECTION_BAD || result != nullptr;
    LedgerStatus status =
        LedgerStatus::failure(broken ? reason(handle.get(), result)
                                     : "no answer from the server within the deadline of " +
                                           std::to_string(deadlineMilliseconds) + " ms");
    lostAnswers = true;
    handle.reset();
    return status;
}

LedgerStatus PostgresConnection::queryRows(const char *sql,
                                           const std::vector<PostgresValue> &values,
                                           const std::function<bool(const PGresult *)> &eachRow,
                                           int firstRowMilliseconds) {
    lostAnswers = false;
    if (!connected()) {
        return LedgerStatus::failure("not connected");
    }
    const PostgresStatement statement{sql, values};
    if (!send(statement) || PQsetSingleRowMode(handle.get()) != 1 ||
        !flush(handle.get(), deadlineIn(deadlineMilliseconds))) {
        return loseConnection(nullptr);
    }
    const std::chrono::milliseconds slide(deadlineMilliseconds);
    Clock::time_point deadline = deadlineIn(std::max(deadlineMilliseconds, firstRowMilliseconds));
    LedgerStatus status = LedgerStatus::success();
    for (;;) {
        if (!awaitResult(handle.get(), deadline, slide)) {
            return loseConnection(nullptr);
        }
        PgResult result(PQgetResult(handle.get()));
        if (result == nullptr) {
            return status;
        }
        if (PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) {
            if (status.ok() && !eachRow(result.get())) {
                handle.reset();
                return status;
            }
        } else if (status.ok() && !succeeded(result.get())) {
            status = failed(reason(handle.get(), result.get()));
        }
    }
}

// libpq's and the server's words may quote the location, or a password
// within it; the shop's own never do.
LedgerStatus PostgresConnection::failed(std::string text) const {
    return LedgerStatus::failure(mask.scrub(std::move(text)));
}

void PostgresConnection::rollback() {
    if (connected()) {
        execute("ROLLBACK");
    }
}
