#include <sys/prctl.h>

#include <csignal>
#include <iostream>

#include "shop/Program.h"

int main(int argc, char *argv[]) {
    // The shop flushes before every read and at exit, so standard output can
    // keep a buffer of its own instead of going through C stdio.
    std::ios::sync_with_stdio(false);
    // A reader that goes away must show as a write error, not kill the shop
    // silently mid-dialogue.
    std::signal(SIGPIPE, SIG_IGN);
    // The shop's memory holds the login's and the database's passwords: no
    // core file, and no other process of the same user may attach to it or
    // read its environment.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return program::run(argc, argv);
}
