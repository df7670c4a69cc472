#pragma once

#include <string>
#include <utility>
#include <vector>

// The outcome of a ledger operation: success, or a failure that carries a
// message in words an operator can act on. Failures never cross the ledger's
// interface as exceptions or as a bare false. Either may carry notes for the
// operator: things worth knowing that did not decide the outcome (a new
// ledger created, an unknown commit outcome and how it was settled).
class LedgerStatus {
  public:
    static LedgerStatus success() { return LedgerStatus(Kind::success, std::string()); }
    static LedgerStatus failure(std::string message) {
        return LedgerStatus(Kind::failure, std::move(message));
    }
    // A failure after which the ledger cannot tell whether the operation took
    // effect (a commit sent and its answer lost, and no way to ask again in
    // time). Retrying the same order with the same checkout key is safe.
    static LedgerStatus unknownOutcome(std::string message) {
        return LedgerStatus(Kind::unknownOutcome, std::move(message));
    }

    bool ok() const { return kind == Kind::success; }
    // True only for unknownOutcome(); such a status is also not ok().
    bool outcomeUnknown() const { return kind == Kind::unknownOutcome; }

    // Empty on success.
    const std::string &message() const { return text; }

    void addNote(std::string note) { operatorNotes.push_back(std::move(note)); }
    // In the order they were added.
    const std::vector<std::string> &notes() const { return operatorNotes; }

    // Details are facts for the operator's log that need no one's attention
    // (how the ledger's server stands at start): logged at its lowest
    // priority, which standard error does not show.
    void addDetail(std::string detail) { operatorDetails.push_back(std::move(detail)); }
    const std::vector<std::string> &details() const { return operatorDetails; }

  private:
    enum class Kind { success, failure, unknownOutcome };

    LedgerStatus(Kind kind, std::string message) : kind(kind), text(std::move(message)) {}

    Kind kind;
    std::string text;
    std::vector<std::string> operatorNotes;
    std::vector<std::string> operatorDetails;
};
