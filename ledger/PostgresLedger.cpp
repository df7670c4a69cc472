#include "ledger/PostgresLedger.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ledger/PostgresSchema.h"
#include "ledger/PostgresUri.h"

namespace {

const char *const takeNumber =
    "UPDATE invoice_counter SET next_invoice = next_invoice + 1 RETURNING next_invoice - 1";
const char *const insertOrder =
    "INSERT INTO orders (invoice, placed_at, customer_name, shipping_address,"
    " product_count, total_cents) VALUES ($1, date_trunc('second', now()), $2, $3, $4, $5)";
const char *const insertLine =
    "INSERT INTO order_lines (invoice, position, category, name, model, price_cents)"
    " VALUES ($1, $2, $3, $4, $5, $6)";
const char *const insertField =
    "INSERT INTO order_line_fields (invoice, position, field_index, field, value)"
    " VALUES ($1, $2, $3, $4, $5)";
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

}  // namespace

PostgresLedger::PostgresLedger(const std::string &uri, int lockTimeoutMilliseconds)
    : shownUri(PostgresUri::masked(uri)), connection(uri, lockTimeoutMilliseconds) {}

LedgerStatus PostgresLedger::open(LedgerAccess access) {
    LedgerStatus status = connection.connect();
    if (!status.ok()) {
        return failure("cannot be opened", status);
    }
    status = PostgresSchema::prepare(connection, access);
    return status.ok() ? status : LedgerStatus::failure(shownUri + ": " + status.message());
}

LedgerStatus PostgresLedger::record(const LedgerOrder &order, int &invoiceNumber) {
    int number = 0;
    LedgerStatus status = begin("BEGIN");
    if (status.ok()) {
        status = writeOrder(order, number);
    }
    if (status.ok()) {
        status = connection.execute("COMMIT");
    }
    if (!status.ok()) {
        connection.rollback();
        return failure("the order cannot be recorded", status);
    }
    invoiceNumber = number;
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
        return failure("the orders cannot be read", status);
    }
    orders = std::move(read);
    return status;
}

LedgerStatus PostgresLedger::failure(const std::string &doing, const LedgerStatus &cause) const {
    return LedgerStatus::failure(shownUri + ": " + doing + ": " + cause.message());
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

LedgerStatus PostgresLedger::writeOrder(const LedgerOrder &order, int &invoiceNumber) {
    LedgerStatus status = takeInvoiceNumber(invoiceNumber);
    if (status.ok()) {
        status = connection.execute(
            insertOrder,
            {PostgresValue::number(invoiceNumber), PostgresValue::bytes(order.customerName),
             PostgresValue::bytes(order.shippingAddress), PostgresValue::number(order.productCount),
             PostgresValue::number(order.totalCents)});
    }
    return status.ok() ? insertLines(order, invoiceNumber) : status;
}

LedgerStatus PostgresLedger::takeInvoiceNumber(int &invoiceNumber) {
    PgResult rows;
    LedgerStatus status = connection.query(takeNumber, {}, rows);
    if (status.ok() && PQntuples(rows.get()) != 1) {
        return LedgerStatus::failure("the ledger's invoice counter is missing");
    }
    if (status.ok()) {
        invoiceNumber = static_cast<int>(numberAt(rows, 0, 0));
    }
    return status;
}

LedgerStatus PostgresLedger::insertLines(const LedgerOrder &order, int invoiceNumber) {
    LedgerStatus status = LedgerStatus::success();
    for (const LedgerLine &line : order.lines) {
        const PostgresValue invoice = PostgresValue::number(invoiceNumber);
        const PostgresValue position = PostgresValue::number(line.position);
        status = connection.execute(
            insertLine,
            {invoice, position, PostgresValue::text(line.category), PostgresValue::bytes(line.name),
             PostgresValue::bytes(line.model), PostgresValue::number(line.priceCents)});
        for (std::size_t index = 0; status.ok() && index < line.fields.size(); ++index) {
            status = connection.execute(
                insertField,
                {invoice, position, PostgresValue::number(static_cast<std::int64_t>(index)),
                 PostgresValue::text(line.fields[index].first),
                 PostgresValue::bytes(line.fields[index].second)});
        }
        if (!status.ok()) {
            break;
        }
    }
    return status;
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
