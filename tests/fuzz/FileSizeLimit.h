#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

// While it lives, no file of this process grows beyond a limit, as though
// the disk were full there: a write that would pass it fails (EFBIG) instead
// of raising SIGXFSZ. A limit of 0 leaves files as they are.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  private:
    bool limited = false;
    rlimit before{};
    struct sigaction signalBefore {};
};
