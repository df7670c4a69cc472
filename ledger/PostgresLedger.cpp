#include "ledger/PostgresLedger.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ledger/LedgerMessages.h"
#include "ledger/OrderAssembler.h"
#include "ledger/PostgresRowValues.h"
#include "ledger/PostgresSchema.h"
#include "ledger/PostgresUri.h"

namespace {

// A checkout is this statement, sent with BEGIN and COMMIT in one pipeline.
// When no order waits for its number and no other shop is numbering, it
// takes the next number from the counter at once, so that a shop alone
// checks out in one commit; an order without a key, which nothing could find
// again, waits for the numbering instead and is numbered here. Otherwise the
// order is written without a number, committed as it is, and waits for its
// number (numberWaiting()). The counter's row is found by its key after the
// lock is taken, so its number is the latest committed whatever this
// statement saw when it began; an order that began to wait meanwhile is
// numbered by its own shop. Then it writes the order and its lines and their
// fields under the order's id (a checkout key recorded already fails it,
// after waiting for a transaction still under way with the same key), and
// returns the number. The lines and fields go as arrays, so that a checkout
// is the same few statements whatever its order holds: the pipeline stays
// small enough to send whole before reading, and the server plans and starts
// one insert per table instead of one per line.
const char *const insertOrder = R"sql(
WITH counter AS (
    UPDATE invoice_counter SET next_invoice = next_invoice + 1
    WHERE id = 1 AND NOT $15::boolean AND NOT EXISTS (SELECT FROM orders WHERE invoice IS NULL)
        AND pg_try_advisory_xact_lock(7310876101634229505)
    RETURNING next_invoice - 1 AS invoice
), number AS (
    SELECT coalesce((SELECT invoice FROM counter),
                    CASE WHEN $15::boolean THEN shop_take_number(1) END) AS invoice
), placed AS (
    INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, product_count,
                        total_cents, checkout_key)
    SELECT number.invoice, date_trunc('second', now()), $1, $2, $3, $4, NULLIF($5, '')
    FROM number
    RETURNING id, invoice
), lines AS (
    INSERT INTO order_lines (order_id, position, category, name, model, price_cents)
    SELECT placed.id, line.position, line.category, line.name, line.model, line.price_cents
    FROM placed, unnest($6::bigint[], $7::text[], $8::bytea[], $9::bytea[], $10::bigint[])
        AS line (position, category, name, model, price_cents)
), fields AS (
    INSERT INTO order_line_fields (order_id, position, field_index, field, value)
    SELECT placed.id, field.position, field.field_index, field.field, field.value
    FROM placed, unnest($11::bigint[], $12::bigint[], $13::text[], $14::bytea[])
        AS field (position, field_index, field, value)
)
SELECT invoice FROM placed
)sql";
// A number is confirmed when this transaction gave it, so that its own
// commit waits for the synchronous standbys, or when there are none to wait
// for: a number given by another shop's transaction is seen once that
// commit is on this server's disk.
const char *const numberRecordedOrder =
    "SELECT number, numbered_here OR current_setting('synchronous_standby_names') = ''"
    " FROM shop_number_recorded_order($1)";
const char *const withdrawOrder = "SELECT shop_withdraw_order($1)";
// The SQLSTATE of the numbering's refusal when the counter's row is gone.
const char *const counterMissing = "SH001";
// Ends the server process of a lost connection, identified by its id and
// its start, and waits for it: once it is gone, whatever it was doing is
// committed or rolled back for good. True when it is gone.
const char *const endProcess =
    "SELECT coalesce((SELECT pg_terminate_backend(pid, $3) FROM pg_stat_activity"
    " WHERE pid = $1 AND extract(epoch FROM backend_start) = $2::numeric), true)";

// The statements of a checkout, in the pipeline's order, and where the
// ones whose answers matter are.
struct Checkout {
    std::vector<PostgresStatement> statements;
    std::size_t orderStep = 0;
};

// The orders come in the order of their numbers, which the server sorts
// before it sends the first: on a ledger of a million orders that takes
// about ten seconds, so the first row has a deadline of its own.
constexpr int firstRowDeadlineMilliseconds = 10 * 60 * 1000;

// The time as the SQLite ledger keeps it, in UTC whatever the session's
// time zone.
const char *const placedAtText =
    R"(to_char(placed_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'))";

// The reason in a message of failure(ledger_messages::cannotRecord, ...).
std::string reasonIn(const std::string &message) {
    const std::string doing = std::string(": ") + ledger_messages::cannotRecord + ": ";
    const std::size_t at = message.find(doing);
    return at == std::string::npos ? message : message.substr(at + doing.size());
}

// The SQLSTATE of the error of `step`, empty when it did not fail.
std::string errorOf(const std::vector<PgResult> &results, std::size_t step) {
    if (results.size() <= step) {
        return "";
    }
    const char *state = PQresultErrorField(results[step].get(), PG_DIAG_SQLSTATE);
    return state == nullptr ? "" : state;
}

std::int64_t numberAt(const PgResult &rows, int row, int column) {
    return std::strtoll(PQgetvalue(rows.get(), row, column), nullptr, 10);
}

// The invoice number in the first column of a numbering's answer, 0 when
// it is null.
int numberIn(const PgResult &rows) {
    return PQgetisnull(rows.get(), 0, 0) ? 0 : static_cast<int>(numberAt(rows, 0, 0));
}

// Whether `step` failed on a checkout key that is recorded already; another
// order of the same number is damage, not this.
bool keyRecordedAlready(const std::vector<PgResult> &results, std::size_t step) {
    if (errorOf(results, step) != "23505") {
        return false;
    }
    const char *constraint = PQresultErrorField(results[step].get(), PG_DIAG_CONSTRAINT_NAME);
    return constraint != nullptr && std::string(constraint) == "orders_checkout_key_unique";
}

// Why the numbering failed at `step`, when the server told it.
LedgerStatus numberingRefusal(const std::vector<PgResult> &results, std::size_t step,
                              const LedgerStatus &status) {
    if (errorOf(results, step) == "22003") {
        return LedgerStatus::failure(ledger_messages::ledgerFull);
    }
    if (errorOf(results, step) == counterMissing) {
        return LedgerStatus::failure("the ledger's invoice counter is missing");
    }
    return status;
}

// An order's lines and their fields, column by column, as the checkout's
// array parameters take them.
struct OrderColumns {
    explicit OrderColumns(const LedgerOrder &order) {
        for (const LedgerLine &line : order.lines) {
            positions.push_back(line.position);
            categories.push_back(line.category);
            names.push_back(line.name);
            models.push_back(line.model);
            prices.push_back(line.priceCents);
            for (std::size_t index = 0; index < line.fields.size(); ++index) {
                fieldPositions.push_back(line.position);
                fieldIndexes.push_back(static_cast<std::int64_t>(index));
                fields.push_back(line.fields[index].first);
                values.push_back(line.fields[index].second);
            }
        }
    }

    std::vector<std::int64_t> positions;
    std::vector<std::string> categories;
    std::vector<std::string> names;
    std::vector<std::string> models;
    std::vector<std::int64_t> prices;
    std::vector<std::int64_t> fieldPositions;
    std::vector<std::int64_t> fieldIndexes;
    std::vector<std::string> fields;
    std::vector<std::string> values;
};

// The start of a transaction that writes to the ledger. It is read
// committed whatever the database's default, so that each statement of the
// numbering sees what the shop numbering before it committed; and its commit
// waits for the disk (and a synchronous standby's disk) at least, when the
// session's setting would wait for less.
std::vector<PostgresStatement> transactionStart(bool raiseDurability) {
    std::vector<PostgresStatement> statements = {{"BEGIN ISOLATION LEVEL READ COMMITTED", {}}};
    if (raiseDurability) {
        statements.push_back({"SET LOCAL synchronous_commit TO on", {}});
    }
    return statements;
}

// One statement of `name` in a transaction that writes to the ledger.
std::vector<PostgresStatement> transactionOf(bool raiseDurability, const char *sql,
                                             const std::string &value, const char *name) {
    std::vector<PostgresStatement> statements = transactionStart(raiseDurability);
    statements.push_back({sql, {PostgresValue::text(value)}, name});
    statements.push_back({"COMMIT", {}});
    return statements;
}

// The pipeline of a checkout of `order`.
Checkout checkoutStatements(const LedgerOrder &order, bool raiseDurability) {
    const OrderColumns columns(order);
    const PostgresValue key = PostgresValue::text(order.checkoutKey);
    Checkout checkout;
    checkout.statements = transactionStart(raiseDurability);
    // The orders waiting are found by their own index, which a plan made
    // while the ledger is nearly empty (and kept for the session) would pass
    // over for a scan of every order.
    checkout.statements.push_back({"SET LOCAL enable_seqscan TO off", {}});
    checkout.orderStep = checkout.statements.size();
    checkout.statements.push_back(
        {insertOrder,
         {PostgresValue::bytes(order.customerName), PostgresValue::bytes(order.shippingAddress),
          PostgresValue::number(order.productCount), PostgresValue::number(order.totalCents), key,
          PostgresValue::numbers(columns.positions), PostgresValue::texts(columns.categories),
          PostgresValue::byteStrings(columns.names), PostgresValue::byteStrings(columns.models),
          PostgresValue::numbers(columns.prices), PostgresValue::numbers(columns.fieldPositions),
          PostgresValue::numbers(columns.fieldIndexes), PostgresValue::texts(columns.fields),
          PostgresValue::byteStrings(columns.values),
          PostgresValue::text(order.checkoutKey.empty() ? "true" : "false")},
         "shop_record_order"});
    checkout.statements.push_back({"COMMIT", {}});
    return checkout;
}

// COMMIT's answer is the transaction's outcome, whatever follows it.
bool committed(const std::vector<PostgresStatement> &statements,
               const std::vector<PgResult> &results) {
    const std::size_t commitStep = statements.size() - 1;
    return results.size() > commitStep &&
           PQresultStatus(results[commitStep].get()) == PGRES_COMMAND_OK &&
           std::string(PQcmdStatus(results[commitStep].get())) == "COMMIT";
}

// Returns true when a statement failed before the connection was lost: the
// server then skipped the rest, COMMIT included.
bool failedBeforeCommit(const std::vector<PgResult> &results) {
    return std::any_of(results.begin(), results.end(), [](const PgResult &result) {
        return PQresultStatus(result.get()) == PGRES_FATAL_ERROR;
    });
}

}  // namespace

PostgresLedger::PostgresLedger(const std::string &uri, int lockTimeoutMilliseconds,
                               int deadlineMilliseconds, bool namedStatements,
                               std::chrono::milliseconds idleTime)
    : uriMask(uri),
      connection(uri, lockTimeoutMilliseconds, deadlineMilliseconds, namedStatements),
      fullDeadline(deadlineMilliseconds) {
    connection.setIdleTime(idleTime);
}

LedgerStatus PostgresLedger::open(LedgerAccess access) {
    LedgerStatus status = connect();
    if (!status.ok()) {
        return failure(ledger_messages::cannotOpen, status);
    }
    status = postgres_schema::prepare(connection, access);
    // A shop connects again for its first checkout, so that a shop whose
    // customer is still browsing holds none of the server's connections;
    // the operator's view reads at once, on this one.
    if (access == LedgerAccess::createWhenMissing) {
        connection.close();
    }
    LedgerStatus opened = status.ok()
                              ? LedgerStatus::success()
                              : LedgerStatus::failure(uriMask.shown() + ": " + status.message());
    for (const std::string &note : status.notes()) {
        opened.addNote(uriMask.shown() + ": " + note);
    }
    return opened;
}

// Besides connecting, finds out whether the session's synchronous_commit
// waits for less than "on": "off" and "local" wait for no standby or no disk
// at all, and "remote_write" takes a standby's write without its flush,
// which an operating system crash of the standby loses. "remote_apply"
// waits for more and is kept.
LedgerStatus PostgresLedger::connect() {
    LedgerStatus status = connection.connect();
    const std::string &setting = connection.synchronousCommitSetting();
    raiseDurability =
        status.ok() && (setting == "off" || setting == "local" || setting == "remote_write");
    return status;
}

// A send whose outcome is unknown is sent again under the same key, which
// is recorded at most once: the second send records the order, or finds it
// recorded by the first, or fails once the first can no longer commit. Its
// round trips share half a deadline, so that a customer waits one and a half
// deadlines at most.
LedgerStatus PostgresLedger::record(const LedgerOrder &order, int &invoiceNumber) {
    // A connection kept from a checkout longer ago than the idle time goes,
    // also when the shop could not close it on time.
    connection.closeIfIdle();
    LedgerStatus status = recordOnConnection(order, invoiceNumber);
    connection.markUsed();
    return status;
}

std::optional<std::chrono::milliseconds> PostgresLedger::releaseIdle() {
    return connection.closeIfIdle();
}

LedgerStatus PostgresLedger::recordOnConnection(const LedgerOrder &order, int &invoiceNumber) {
    LedgerStatus first = send(order, invoiceNumber);
    if (!first.outcomeUnknown()) {
        return first;
    }
    lostProcess = connection.serverProcess();
    const int deadline = connection.deadline();
    connection.setDeadline(std::max(1, deadline / 8));
    LedgerStatus again = send(order, invoiceNumber);
    connection.setDeadline(deadline);
    std::string note = uriMask.shown() + ": the outcome of the order with checkout key " +
                       order.checkoutKey + " was unknown after " + reasonIn(first.message()) +
                       "; sent again under its key: ";
    if (again.ok()) {
        note += "it is recorded as invoice " + std::to_string(invoiceNumber);
    } else if (again.outcomeUnknown()) {
        note += "still unknown; a checkout again under the same key records it at most once";
    } else {
        note += "it is not recorded";
    }
    again.addNote(note);
    return again;
}

// One send of the checkout. Unknown when the connection was lost, or the
// deadline passed, while COMMIT's answer was still due.
LedgerStatus PostgresLedger::send(const LedgerOrder &order, int &invoiceNumber) {
    // A connection that the server closed while it was idle (a restart, say)
    // is made again before anything is sent on it.
    LedgerStatus status = connection.stillOpen() ? LedgerStatus::success() : connect();
    if (!status.ok()) {
        return settledFailure(order.checkoutKey, failure(ledger_messages::cannotRecord, status),
                              invoiceNumber);
    }
    std::vector<PgResult> results;
    const Checkout checkout = checkoutStatements(order, raiseDurability);
    status = connection.pipeline(checkout.statements, results);
    if (committed(checkout.statements, results)) {
        lostProcess.clear();
        invoiceNumber = numberIn(results[checkout.orderStep]);
        return invoiceNumber != 0 ? LedgerStatus::success()
                                  : numberWaiting(order.checkoutKey, invoiceNumber);
    }
    if (connection.lost() && !failedBeforeCommit(results)) {
        return LedgerStatus::unknownOutcome(
            failure(ledger_messages::cannotRecord, status).message());
    }
    connection.rollback();
    if (keyRecordedAlready(results, checkout.orderStep)) {
        return recordedBefore(order.checkoutKey, invoiceNumber);
    }
    status = numberingRefusal(results, checkout.orderStep, status);
    return settledFailure(order.checkoutKey, failure(ledger_messages::cannotRecord, status),
                          invoiceNumber);
}

LedgerStatus PostgresLedger::findCheckout(const std::string &checkoutKey, int &invoiceNumber) {
    int found = 0;
    LedgerStatus status = settle(checkoutKey, found);
    if (!status.ok()) {
        return LedgerStatus::unknownOutcome(
            uriMask.shown() + ": whether the order with checkout key " + checkoutKey +
            " is recorded cannot be found out: " + status.message());
    }
    invoiceNumber = found;
    return status;
}

LedgerStatus PostgresLedger::readOrders(const LedgerRange &range, const LedgerOrderSink &sink) {
    static const std::string select =
        OrderAssembler::selectText(placedAtText, OrderAssembler::LinesKeyedBy::orderId);
    LedgerStatus status = begin("BEGIN READ ONLY");
    OrderAssembler assembler(sink);
    LedgerStatus damage = LedgerStatus::success();
    if (status.ok()) {
        // The day goes as its bytes, which are its text.
        status = connection.queryRows(
            select.c_str(),
            {PostgresValue::number(range.firstInvoice), PostgresValue::number(range.lastInvoice),
             PostgresValue::bytes(range.placedSince)},
            [&](const PGresult *row) {
                damage = assembler.take(PostgresRowValues(row));
                return damage.ok() && !assembler.stopped();
            },
            firstRowDeadlineMilliseconds);
    }
    if (status.ok()) {
        status = damage.ok() ? assembler.finish() : damage;
    }
    connection.rollback();
    return status.ok() ? status : failure(ledger_messages::cannotReadOrders, status);
}

LedgerStatus PostgresLedger::failure(const std::string &doing, const LedgerStatus &cause) const {
    return LedgerStatus::failure(uriMask.shown() + ": " + doing + ": " + cause.message());
}

// Finds for good whether `checkoutKey` is recorded, `found` its number or 0.
LedgerStatus PostgresLedger::settle(const std::string &checkoutKey, int &found) {
    const int deadline = connection.deadline();
    // Three round trips at most, each an eighth of the whole deadline: the
    // connection, the end of the lost process, the look-up.
    connection.setDeadline(std::max(1, fullDeadline / 8));
    const std::string lost = lostProcess;
    LedgerStatus status = connection.stillOpen() ? LedgerStatus::success() : connect();
    if (status.ok()) {
        status = endLostProcess();
    }
    int number = 0;
    if (status.ok()) {
        status = numberRecorded(checkoutKey, number);
    }
    connection.setDeadline(deadline);
    // Until the look-up answers, the earlier send is unsettled still, and the
    // next send settles it the same way: its process has ended, but it may
    // have committed first.
    if (!status.ok()) {
        lostProcess = lost;
    }
    if (status.ok()) {
        found = number;
    }
    return status;
}

LedgerStatus PostgresLedger::endLostProcess() {
    if (lostProcess.empty()) {
        return LedgerStatus::success();
    }
    const std::size_t space = lostProcess.find(' ');
    PgResult rows;
    LedgerStatus status =
        connection.query(endProcess,
                         {PostgresValue::text(lostProcess.substr(0, space)),
                          PostgresValue::text(lostProcess.substr(space + 1)),
                          PostgresValue::number(std::max(1, connection.deadline() / 2))},
                         rows);
    if (status.ok() && std::string(PQgetvalue(rows.get(), 0, 0)) != "t") {
        return LedgerStatus::failure("the server process of the lost connection (" + lostProcess +
                                     ") is still running");
    }
    if (status.ok()) {
        lostProcess.clear();
    }
    return status;
}

// A failure is final only once no transaction under way can still record
// the order that an earlier send of it left unsettled, and that send is
// found not to have recorded it.
LedgerStatus PostgresLedger::settledFailure(const std::string &checkoutKey, LedgerStatus failed,
                                            int &invoiceNumber) {
    if (lostProcess.empty()) {
        return failed;
    }
    int found = 0;
    const LedgerStatus status = settle(checkoutKey, found);
    if (!status.ok()) {
        return LedgerStatus::unknownOutcome(
            failed.message() +
            "; an earlier send of it may still be recorded: " + status.message());
    }
    if (found == 0) {
        return failed;
    }
    invoiceNumber = found;
    LedgerStatus recorded = LedgerStatus::success();
    recorded.addNote(uriMask.shown() + ": the order with checkout key " + checkoutKey +
                     " was recorded by an earlier send, as invoice " + std::to_string(found));
    return recorded;
}

// The order recorded under `checkoutKey` waits for its number, which the
// shop numbering now may be giving it. It is numbered, or taken back when
// the numbering refuses it for good, so that a customer told that the order
// is not recorded finds it so.
LedgerStatus PostgresLedger::numberWaiting(const std::string &checkoutKey, int &invoiceNumber) {
    int number = 0;
    LedgerStatus status = numberRecorded(checkoutKey, number);
    if (status.ok() && number == 0) {
        status = LedgerStatus::failure("the order has gone from the ledger while it was numbered");
    }
    if (status.ok()) {
        invoiceNumber = number;
        return status;
    }
    if (connection.lost()) {
        return LedgerStatus::unknownOutcome(
            failure(ledger_messages::cannotRecord, status).message());
    }
    return withdraw(checkoutKey, status, invoiceNumber);
}

// The number of the order recorded under `checkoutKey`, 0 when none is:
// numbered first when it waits for a number. A number that this
// connection's transaction did not give is confirmed by the standbys first.
LedgerStatus PostgresLedger::numberRecorded(const std::string &checkoutKey, int &number) {
    const std::vector<PostgresStatement> statements = transactionOf(
        raiseDurability, numberRecordedOrder, checkoutKey, "shop_number_recorded_order");
    std::vector<PgResult> results;
    LedgerStatus status = connection.pipeline(statements, results);
    if (!committed(statements, results)) {
        connection.rollback();
        return status.ok() ? LedgerStatus::failure("the numbering did not commit")
                           : numberingRefusal(results, statements.size() - 2, status);
    }
    const PgResult &answer = results[statements.size() - 2];
    number = numberIn(answer);
    const bool confirmed = std::string(PQgetvalue(answer.get(), 0, 1)) == "t";
    return number == 0 || confirmed ? status : awaitStandbys();
}

// Takes back the order recorded under `checkoutKey`, which the numbering
// `refused`; it stays, with its number, when a shop numbered it meanwhile.
// An order that cannot be taken back is recorded still, and waits for its
// number: a later checkout or look-up under its key numbers it.
LedgerStatus PostgresLedger::withdraw(const std::string &checkoutKey, const LedgerStatus &refused,
                                      int &invoiceNumber) {
    const std::vector<PostgresStatement> statements =
        transactionOf(raiseDurability, withdrawOrder, checkoutKey, "shop_withdraw_order");
    std::vector<PgResult> results;
    LedgerStatus status = connection.pipeline(statements, results);
    LedgerStatus notRecorded = failure(ledger_messages::cannotRecord, refused);
    if (committed(statements, results)) {
        const int number = numberIn(results[statements.size() - 2]);
        if (number == 0) {
            return notRecorded;
        }
        status = awaitStandbys();
        if (status.ok()) {
            invoiceNumber = number;
            return status;
        }
    }
    connection.rollback();
    // The next send goes on a new connection, as after a lost one, so that
    // settling it ends this connection's server process and nothing else.
    connection.close();
    return LedgerStatus::unknownOutcome(notRecorded.message() +
                                        "; it is recorded, waits for its number and cannot be"
                                        " taken back: " +
                                        status.message());
}

// An order numbered by another connection may be committed on this server
// alone: a server process that was ended while it waited for its
// synchronous standby leaves its commit in place without the standby's
// word. A commit of this connection's own returns only once the standbys
// have everything before it, so that a number is printed only for an order
// that they hold as well; with no synchronous standby it costs one flush. A
// transaction that writes nothing to the log but its commit commits without
// waiting for anyone, so this one locks the schema's row, which is written
// to the log, in a mode that no other shop's lock on it waits for.
LedgerStatus PostgresLedger::awaitStandbys() {
    std::vector<PostgresStatement> statements = transactionStart(raiseDurability);
    statements.push_back({"SELECT FROM ledger_schema FOR KEY SHARE", {}});
    statements.push_back({"COMMIT", {}});
    std::vector<PgResult> results;
    LedgerStatus status = connection.pipeline(statements, results);
    if (!status.ok()) {
        connection.rollback();
    }
    return status;
}

// The key is recorded already, by an earlier send of the same order.
LedgerStatus PostgresLedger::recordedBefore(const std::string &checkoutKey, int &invoiceNumber) {
    LedgerStatus found = numberWaiting(checkoutKey, invoiceNumber);
    if (found.ok()) {
        lostProcess.clear();
        found.addNote(uriMask.shown() + ": the order with checkout key " + checkoutKey +
                      " was recorded already, as invoice " + std::to_string(invoiceNumber));
    }
    return found;
}

LedgerStatus PostgresLedger::begin(const char *statement) {
    if (connection.connected()) {
        LedgerStatus status = connection.execute(statement);
        // A connection lost while idle, to a server restart say, shows only
        // now; nothing has been done on it, so a new one takes its place.
        if (status.ok() || connection.connected()) {
            return status;
        }
    }
    LedgerStatus status = connection.connect();
    return status.ok() ? connection.execute(statement) : status;
}
