#pragma once

#include <string>

// A SQLite ledger that can only be read as it is, and how SQLite opens one
// without making files beside it.
namespace sqlite_unchanging_copy {

// Returns true when the ledger at `path` can only be read as it is: in
// write-ahead-log mode, with no log beside it (so every recorded order is in
// the file itself and no shop has it open), and either a file that no one
// may write (no write permission for anyone, or immutable) or in a folder
// where this process cannot create the log and the shared-memory file that
// SQLite's readers of such a ledger otherwise make there. A copy or a backup
// kept read-only is one; a live ledger, whose shops write in its folder,
// never is.
bool isOne(const std::string &path);

// The SQLite URI that opens `path` as a file that does not change, without
// locks and without the files beside it.
std::string uri(const std::string &path);

}  // namespace sqlite_unchanging_copy
