/*
 * Words a connection's last error by its primary result code and, for file errors, the system's
 * errno.
 */
#include "ledger/sqlite/SqliteError.h"

#include <cerrno>
#include <cstring>

namespace sqlite_error {

bool fromTheSystem(sqlite3 *connection) {
    // The low byte is the primary code: SQLITE_IOERR_FSYNC, 1034, becomes 10, SQLITE_IOERR.
    int code = sqlite3_errcode(connection) & 0xff;
    return code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL;
}

std::string describe(sqlite3 *connection) {
    if (connection == nullptr) {
        return "out of memory";
    }
    std::string message = sqlite3_errmsg(connection);
    if (!fromTheSystem(connection)) {
        return message;
    }
    int error = sqlite3_system_errno(connection);
    // SQLITE_FULL can also come without ENOSPC, as when a database reaches its page limit.
    if (error == ENOSPC || (sqlite3_errcode(connection) & 0xff) == SQLITE_FULL) {
        return "the disk is full";
    }
    if (error == EACCES || error == EPERM || error == EROFS) {
        return message + " (" + std::strerror(error) + ")";
    }
    return message;
}

}  // namespace sqlite_error
