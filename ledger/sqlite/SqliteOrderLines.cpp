/*
 * Writes an order's lines and their fields as rows, running two prepared statements again for each
 * row. The first failure ends the write but leaves the earlier rows in place, so undoing them
 * falls to the caller's transaction.
 */
#include "ledger/sqlite/SqliteOrderLines.h"

SqliteOrderLines::SqliteOrderLines(sqlite3 *connection)
    : line(connection,
           "INSERT INTO order_lines (invoice, position, category, name, model, "
           "price_cents) VALUES (?, ?, ?, ?, ?, ?)"),
      field(connection,
            "INSERT INTO order_line_fields (invoice, position, field_index, field, "
            "value) VALUES (?, ?, ?, ?, ?)") {}

bool SqliteOrderLines::write(const LedgerOrder &order, std::int64_t invoiceNumber) {
    for (const LedgerLine &ordered : order.lines) {
        line.reset();
        line.bind(invoiceNumber).bind(std::int64_t{ordered.position});
        // The line goes in before its fields, whose foreign key refers to its invoice and
        // position.
        if (!line.bind(ordered.category)
                 .bind(ordered.name)
                 .bind(ordered.model)
                 .bind(ordered.priceCents)
                 .run() ||
            !writeFields(ordered, invoiceNumber)) {
            return false;
        }
    }
    return true;
}

bool SqliteOrderLines::writeFields(const LedgerLine &ordered, std::int64_t invoiceNumber) {
    for (std::size_t index = 0; index < ordered.fields.size(); ++index) {
        field.reset();
        field.bind(invoiceNumber).bind(std::int64_t{ordered.position});
        // The index, from 0 within each line, completes the primary key, so two fields of the same
        // name do not collide.
        field.bind(static_cast<std::int64_t>(index));
        if (!field.bind(ordered.fields[index].first).bind(ordered.fields[index].second).run()) {
            return false;
        }
    }
    return true;
}
