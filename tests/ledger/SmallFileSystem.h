#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ScratchDirectory.h"

// A file system of its own (tmpfs) for one test, small enough to fill, on a
// scratch folder. It is mounted in a mount namespace of the calling thread's
// own, so no other process sees it and nothing of it outlives the test.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(std::size_t bytes = 1 << 20);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Returns false when it could not be mounted; why() says why.
    bool ok() const { return problem.empty(); }
    const std::string &why() const { return problem; }

    // The folder it is mounted on.
    std::string path() const { return directory.path() + "/mounted"; }

    // Fills it to its last page with one file, until the returned holder is
    // destroyed: every write that needs more room then fails with ENOSPC.
    std::shared_ptr<void> fill() const;

  private:
    ScratchDirectory directory;
    bool mounted = false;
    std::string problem;
};
