/*
 * Runs SQL over one libpq connection and turns what libpq reports into LedgerStatus values.
 * connect() has to come first, because nothing here reconnects by itself: without a live
 * connection the methods that run SQL return a failure, and rollback() does nothing. A single
 * result, a stream of rows, a script and a pipelined batch each have their own method, as libpq
 * wants its results collected differently for each. The shared state is the handle, which a failed
 * connect(), an abandoned row stream or a pipeline that cannot be closed leaves empty until
 * connect() is called again.
 */
#include "ledger/PostgresConnection.h"

#include "ledger/PostgresUri.h"

#include <cctype>
#include <utility>

namespace {

// libpq's messages span several lines; the ledger's messages are one.
std::string oneLine(const char *message) {
    std::string line;
    bool space = false;
    for (const char *c = message; *c != '\0'; ++c) {
        if (std::isspace(static_cast<unsigned char>(*c)) != 0) {
            // Whitespace is only remembered here and written before the next visible character, so
            // runs shrink to one space and both ends are trimmed: "a\n  b\n" becomes "a b".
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
    // The field is null when the result carries no error from the server, as when the connection
    // broke, and the connection's own message is used then.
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
    // Only pointers are stored, so `values` must outlive this object and stay unchanged until
    // libpq has been given the arrays.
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

// A statement without rows ends in PGRES_COMMAND_OK, one with rows in PGRES_TUPLES_OK, even if
// there are none. Single rows and the pipeline's end have statuses of their own, which the callers
// test for.
bool succeeded(const PGresult *result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

}  // namespace

// In the initialisers `uri` is the parameter, not the member: the mask is built from the location
// as it was given, while libpq gets the normalised one.
PostgresConnection::PostgresConnection(const std::string &uri, int lockTimeoutMilliseconds)
    : uri(postgres_uri::normalised(uri)),
      lockTimeoutMilliseconds(lockTimeoutMilliseconds),
      mask(uri) {}

LedgerStatus PostgresConnection::connect() {
    // Settings before dbname are defaults that the URI's own parameters
    // override; an unanswered connection attempt must not hang a checkout.
    const char *keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char *values[] = {"10", "shop", uri.c_str(), nullptr};
    // The final 1 lets libpq expand dbname as a whole connection URI instead of taking it for a
    // plain database name.
    handle.reset(PQconnectdbParams(keys, values, 1));
    if (handle == nullptr) {
        return LedgerStatus::failure("out of memory");
    }
    if (PQstatus(handle.get()) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied into the status before the handle
        // is released.
        LedgerStatus status = failed(oneLine(PQerrorMessage(handle.get())));
        handle.reset();
        return status;
    }
    PQsetNoticeProcessor(handle.get(), ignoreNotice, nullptr);
    // set_config is used because SET takes no parameters; false makes the setting last for the
    // session, not just the current transaction.
    return execute("SELECT set_config('lock_timeout', $1, false)",
                   {PostgresValue::number(lockTimeoutMilliseconds)});
}

// Reads libpq's local state without asking the server, so a connection that died while idle still
// counts as connected until an operation fails on it.
bool PostgresConnection::connected() const {
    return handle != nullptr && PQstatus(handle.get()) == CONNECTION_OK;
}

LedgerStatus PostgresConnection::execute(const char *sql,
                                         const std::vector<PostgresValue> &values) {
    PgResult rows;
    return query(sql, values, rows);
}

LedgerStatus PostgresConnection::query(const char *sql, const std::vector<PostgresValue> &values,
                                       PgResult &rows) {
    if (!connected()) {
        return LedgerStatus::failure("not connected");
    }
    const Parameters parameters(values);
    // The null leaves the parameter types to the server to infer, and the last 0 asks for results
    // as text.
    rows.reset(PQexecParams(handle.get(), sql, parameters.count(), nullptr,
                            parameters.contents.data(), parameters.lengths.data(),
                            parameters.formats.data(), 0));
    if (rows == nullptr || !succeeded(rows.get())) {
        return failed(reason(handle.get(), rows.get()));
    }
    return LedgerStatus::success();
}

LedgerStatus PostgresConnection::queryRows(const char *sql,
                                           const std::vector<PostgresValue> &values,
                                           const std::function<bool(const PGresult *)> &eachRow) {
    if (!connected()) {
        return LedgerStatus::failure("not connected");
    }
    const Parameters parameters(values);
    // Single-row mode can be chosen only right after sending, before the first result is fetched.
    if (PQsendQueryParams(handle.get(), sql, parameters.count(), nullptr,
                          parameters.contents.data(), parameters.lengths.data(),
                          parameters.formats.data(), 0) != 1 ||
        PQsetSingleRowMode(handle.get()) != 1) {
        return LedgerStatus::failure(reason(handle.get(), nullptr));
    }
    LedgerStatus status = LedgerStatus::success();
    // The loop goes on to the null result even after a failure, since libpq accepts no new command
    // before that. An error can also arrive after some rows, so `eachRow` may have seen part of a
    // read that ends in failure.
    for (PgResult result(PQgetResult(handle.get())); result != nullptr;
         result.reset(PQgetResult(handle.get()))) {
        if (PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) {
            if (status.ok() && !eachRow(result.get())) {
                // Stopping early counts as success; dropping the connection spares reading the
                // remaining rows.
                handle.reset();
                break;
            }
        } else if (status.ok() && !succeeded(result.get())) {
            status = LedgerStatus::failure(reason(handle.get(), result.get()));
        }
    }
    return status;
}

LedgerStatus PostgresConnection::executeScript(const char *sql) {
    if (!connected()) {
        return LedgerStatus::failure("not connected");
    }
    // PQexec accepts several statements in one string, stops at the first that fails and returns
    // the last result, so one check covers the whole script.
    PgResult rows(PQexec(handle.get(), sql));
    if (rows == nullptr || !succeeded(rows.get())) {
        return failed(reason(handle.get(), rows.get()));
    }
    return LedgerStatus::success();
}

LedgerStatus PostgresConnection::pipeline(const std::vector<PostgresStatement> &statements,
                                          std::vector<PgResult> &results) {
    if (!connected()) {
        return LedgerStatus::failure("not connected");
    }
    bool sent = PQenterPipelineMode(handle.get()) == 1;
    for (const PostgresStatement &statement : statements) {
        // After the first statement that cannot be sent, the short circuit skips the others and
        // the sync.
        sent = sent && send(statement);
    }
    // The sync marks the end of the batch and makes the server flush its answers; receive()
    // expects its result last.
    sent = sent && PQpipelineSync(handle.get()) == 1;
    LedgerStatus status =
        sent ? receive(statements.size(), results) : failed(reason(handle.get(), nullptr));
    // Results still due (the connection was lost halfway, say) leave the
    // connection in a state that nothing else can use; a new one is made.
    if (PQexitPipelineMode(handle.get()) != 1) {
        handle.reset();
    }
    return status;
}

// Queues the statement without waiting for an answer. libpq copies the parameters into its own
// buffer, so the local arrays may go when this returns.
bool PostgresConnection::send(const PostgresStatement &statement) {
    const Parameters parameters(statement.values);
    return PQsendQueryParams(handle.get(), statement.sql, parameters.count(), nullptr,
                             parameters.contents.data(), parameters.lengths.data(),
                             parameters.formats.data(), 0) == 1;
}

// Each statement's result is followed by a null that ends it; the pipeline's
// end gives a result of its own.
LedgerStatus PostgresConnection::receive(std::size_t statements, std::vector<PgResult> &results) {
    LedgerStatus status = LedgerStatus::success();
    results.clear();
    // For two statements the calls yield result, null, result, null and then the sync. After a
    // failed statement the later ones still answer, as aborted, so reading continues and `status`
    // keeps the first reason, the one that explains the rest.
    for (std::size_t statement = 0; statement < statements; ++statement) {
        PgResult result(PQgetResult(handle.get()));
        PgResult beyondItsEnd(result == nullptr ? nullptr : PQgetResult(handle.get()));
        if (result == nullptr || beyondItsEnd != nullptr) {
            // The answers no longer line up with the statements, so reading stops with results
            // still due, and pipeline() then drops the connection.
            return failed(reason(handle.get(), result.get()));
        }
        if (status.ok() && !succeeded(result.get())) {
            status = failed(reason(handle.get(), result.get()));
        }
        results.push_back(std::move(result));
    }
    PgResult end(PQgetResult(handle.get()));
    // A null result has the status of a fatal error, so a missing end is reported as a failure
    // too.
    if (status.ok() && PQresultStatus(end.get()) != PGRES_PIPELINE_SYNC) {
        status = failed(reason(handle.get(), end.get()));
    }
    return status;
}

// libpq's and the server's words may quote the location, or a password
// within it; the shop's own never do.
LedgerStatus PostgresConnection::failed(std::string text) const {
    return LedgerStatus::failure(mask.scrub(std::move(text)));
}

void PostgresConnection::rollback() {
    if (connected()) {
        // The status is dropped: a caller rolling back usually has an earlier failure to report.
        execute("ROLLBACK");
    }
}
