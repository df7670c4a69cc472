#pragma once

#include <csignal>

// While it lives, the signals that end the shop (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) are held instead of ending it at once, so that a checkout on its
// way is not cut off and the shop can settle what its customer leaves
// behind. They are blocked, not caught: no wait of the ledger's is cut short
// by them, and a read of the customer's typing learns of them through
// descriptor(). A signal that the shop was started with ignored (SIGHUP
// under nohup) stays ignored. When the holder goes, a signal that came and
// was not taken with arrived() ends the shop as it would have without the
// holder.
class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

    // Readable once one of the held signals has come; -1 when the signals
    // could not be held.
    int descriptor() const { return signalDescriptor; }

    // Takes every held signal that has come, and returns the first that
    // ever came, or 0.
    int arrived();

  private:
    sigset_t held{};
    sigset_t found{};
    int signalDescriptor = -1;
    int first = 0;
};

// What the operator reads for `signalNumber` of the held ones, such as
// "hang-up".
const char *heldSignalName(int signalNumber);
