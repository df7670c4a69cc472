/*
 * Lowers the soft RLIMIT_FSIZE, never above the hard limit, after setting SIGXFSZ to be ignored,
 * and on destruction restores the limit before the signal's old action.
 */
#include "FileSizeLimit.h"

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
    if (bytes == 0 || getrlimit(RLIMIT_FSIZE, &before) != 0) {
        return;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &signalBefore);
    rlimit limit = before;
    limit.rlim_cur = bytes < before.rlim_max ? bytes : before.rlim_max;
    limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (limited) {
        setrlimit(RLIMIT_FSIZE, &before);
        sigaction(SIGXFSZ, &signalBefore, nullptr);
    }
}
