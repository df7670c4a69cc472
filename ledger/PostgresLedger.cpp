#include "ledger/PostgresLedger.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ledger/LedgerMessages.h"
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
const char *const selectOrders =
    "SELECT invoice, to_char(placed_at AT TIME ZONE 'UTC',"
    " 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), customer_name, shipping_address, product_count,"
    " total_cents FROM orders ORDER BY invoice";
const char *const selectLines =
    "SELECT invoice, position, category, name, model, price_cents FROM order_lines"
    " ORDER BY invoice, position";
const char *const selectFields =
    "SELECT invoice, position, field, value FROM order_line_fields"
    " ORDER BY invoice, position, field_index";

std::int64_t numberAt(const PgResult &rows, int row, int column) {
    return std::strtoll(PQgetvalue(rows.get(), row, column), nullptr, 10);
}

std::string textAt(const PgResult &rows, int row, int column) {
    return PQgetvalue(rows.get(), row, column);
}

// bytea columns arrive in their hexadecimal text form.
std::string bytesAt(const PgResult &rows, int row, int column) {
    std::size_t length = 0;
    unsigned char *bytes = PQunescapeBytea(
        reinterpret_cast<const unsigned char *>(PQgetvalue(rows.get(), row, column)), &length);
    std::string value(reinterpret_cast<const char *>(bytes), bytes == nullptr ? 0 : length);
    PQfreemem(bytes);
    return value;
}

// Returns the order numbered `invoiceNumber` in `orders`, which are sorted by
// number, or null.
LedgerOrder *orderNumbered(std::vector<LedgerOrder> &orders, std::int64_t invoiceNumber) {
    auto found = std::lower_bound(
        orders.begin(), orders.end(), invoiceNumber,
        [](const LedgerOrder &order, std::int64_t number) { return order.invoiceNumber < number; });
    return found == orders.end() || found->invoiceNumber != invoiceNumber ? nullptr : &*found;
}

// Returns the line of `order` at `position`, or null.
LedgerLine *lineAt(LedgerOrder *order, int position) {
    if (order == nullptr) {
        return nullptr;
    }
    auto found =
        std::find_if(order->lines.begin(), order->lines.end(),
                     [position](const LedgerLine &line) { return line.position == position; });
    return found == order->lines.end() ? nullptr : &*found;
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

LedgerStatus PostgresLedger::readOrders(std::vector<LedgerOrder> &orders) {
    std::vector<LedgerOrder> read;
    LedgerStatus status = begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (status.ok()) {
        status = readOrderRows(read);
    }
    if (status.ok()) {
        status = readLineRows(read);
    }
    if (status.ok()) {
        status = readFieldRows(read);
    }
    connection.rollback();
    if (!status.ok()) {
        return failure(ledger_messages::cannotReadOrders, status);
    }
    orders = std::move(read);
    return status;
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

LedgerStatus PostgresLedger::readOrderRows(std::vector<LedgerOrder> &orders) {
    PgResult rows;
    LedgerStatus status = connection.query(selectOrders, {}, rows);
    for (int row = 0; status.ok() && row < PQntuples(rows.get()); ++row) {
        LedgerOrder order;
        order.invoiceNumber = static_cast<int>(numberAt(rows, row, 0));
        order.placedAt = textAt(rows, row, 1);
        order.customerName = bytesAt(rows, row, 2);
        order.shippingAddress = bytesAt(rows, row, 3);
        order.productCount = static_cast<int>(numberAt(rows, row, 4));
        order.totalCents = numberAt(rows, row, 5);
        orders.push_back(std::move(order));
    }
    return status;
}

LedgerStatus PostgresLedger::readLineRows(std::vector<LedgerOrder> &orders) {
    PgResult rows;
    LedgerStatus status = connection.query(selectLines, {}, rows);
    for (int row = 0; status.ok() && row < PQntuples(rows.get()); ++row) {
        LedgerOrder *order = orderNumbered(orders, numberAt(rows, row, 0));
        if (order == nullptr) {
            continue;
        }
        LedgerLine line;
        line.position = static_cast<int>(numberAt(rows, row, 1));
        line.category = textAt(rows, row, 2);
        line.name = bytesAt(rows, row, 3);
        line.model = bytesAt(rows, row, 4);
        line.priceCents = numberAt(rows, row, 5);
        order->lines.push_back(std::move(line));
    }
    return status;
}

LedgerStatus PostgresLedger::readFieldRows(std::vector<LedgerOrder> &orders) {
    PgResult rows;
    LedgerStatus status = connection.query(selectFields, {}, rows);
    for (int row = 0; status.ok() && row < PQntuples(rows.get()); ++row) {
        LedgerLine *line = lineAt(orderNumbered(orders, numberAt(rows, row, 0)),
                                  static_cast<int>(numberAt(rows, row, 1)));
        if (line != nullptr) {
            line->fields.emplace_back(textAt(rows, row, 2), bytesAt(rows, row, 3));
        }
    }
    return status;
}
