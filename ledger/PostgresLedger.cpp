#include "ledger/PostgresLedger.h"

#include <cstdint>
#include <cstdlib>

#include "ledger/LedgerMessages.h"
#include "ledger/OrderAssembler.h"
#include "ledger/PostgresRowValues.h"
#include "ledger/PostgresSchema.h"
#include "ledger/PostgresUri.h"

namespace {

// The whole checkout in one statement, so that the counter's row is locked
// only while the server runs it and commits, never while a message crosses
// the network. The lines and their fields come as arrays, one per column.
// Every row is inserted before the foreign keys are checked, at the end of
// the statement. A missing counter row inserts nothing and returns no row.
const char *const recordOrder = R"sql(
WITH number AS (
    UPDATE invoice_counter SET next_invoice = next_invoice + 1 WHERE id = 1
    RETURNING next_invoice - 1 AS invoice
), placed AS (
    INSERT INTO orders (invoice, placed_at, customer_name, shipping_address,
                        product_count, total_cents)
    SELECT invoice, date_trunc('second', now()), $1, $2, $3, $4 FROM number
), lines AS (
    INSERT INTO order_lines (invoice, position, category, name, model, price_cents)
    SELECT invoice, line.position, line.category, line.name, line.model, line.price_cents
    FROM number, unnest($5::bigint[], $6::text[], $7::bytea[], $8::bytea[], $9::bigint[])
        AS line (position, category, name, model, price_cents)
), fields AS (
    INSERT INTO order_line_fields (invoice, position, field_index, field, value)
    SELECT invoice, field.position, field.field_index, field.field, field.value
    FROM number, unnest($10::bigint[], $11::bigint[], $12::text[], $13::bytea[])
        AS field (position, field_index, field, value)
)
SELECT invoice FROM number
)sql";
// The time as the SQLite ledger keeps it, in UTC whatever the session's
// time zone.
const char *const placedAtText =
    R"(to_char(placed_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'))";

std::int64_t numberAt(const PgResult &rows, int row, int column) {
    return std::strtoll(PQgetvalue(rows.get(), row, column), nullptr, 10);
}

// The values of recordOrder's parameters for `order`.
std::vector<PostgresValue> orderValues(const LedgerOrder &order) {
    std::vector<std::int64_t> positions;
    std::vector<std::string> categories;
    std::vector<std::string> names;
    std::vector<std::string> models;
    std::vector<std::int64_t> prices;
    std::vector<std::int64_t> fieldPositions;
    std::vector<std::int64_t> fieldIndexes;
    std::vector<std::string> fields;
    std::vector<std::string> values;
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
    return {PostgresValue::bytes(order.customerName),
            PostgresValue::bytes(order.shippingAddress),
            PostgresValue::number(order.productCount),
            PostgresValue::number(order.totalCents),
            PostgresValue::numbers(positions),
            PostgresValue::texts(categories),
            PostgresValue::byteStrings(names),
            PostgresValue::byteStrings(models),
            PostgresValue::numbers(prices),
            PostgresValue::numbers(fieldPositions),
            PostgresValue::numbers(fieldIndexes),
            PostgresValue::texts(fields),
            PostgresValue::byteStrings(values)};
}

}  // namespace

PostgresLedger::PostgresLedger(const std::string &uri, int lockTimeoutMilliseconds)
    : uriMask(uri), connection(uri, lockTimeoutMilliseconds) {}

LedgerStatus PostgresLedger::open(LedgerAccess access) {
    LedgerStatus status = connection.connect();
    if (!status.ok()) {
        return failure(ledger_messages::cannotOpen, status);
    }
    status = postgres_schema::prepare(connection, access);
    return status.ok() ? status : LedgerStatus::failure(uriMask.shown() + ": " + status.message());
}

LedgerStatus PostgresLedger::record(const LedgerOrder &order, int &invoiceNumber) {
    // BEGIN on its own shows a connection that was lost while idle, before
    // anything is sent that might have been done; it locks nothing.
    LedgerStatus status = begin("BEGIN");
    std::vector<PgResult> results;
    if (status.ok()) {
        status = connection.pipeline({{recordOrder, orderValues(order)}, {"COMMIT", {}}}, results);
    }
    if (status.ok() && PQntuples(results[0].get()) != 1) {
        status = LedgerStatus::failure("the ledger's invoice counter is missing");
    }
    if (!status.ok()) {
        connection.rollback();
        return failure(ledger_messages::cannotRecord, status);
    }
    invoiceNumber = static_cast<int>(numberAt(results[0], 0, 0));
    return status;
}

LedgerStatus PostgresLedger::readOrders(const LedgerRange &range, const LedgerOrderSink &sink) {
    static const std::string select = OrderAssembler::selectText(placedAtText);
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
            });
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
