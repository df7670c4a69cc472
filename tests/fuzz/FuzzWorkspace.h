#pragma once

#include <string>

#include "ScratchDirectory.h"

// A private scratch directory that is the working directory for a fuzzer's
// whole run, where a shop without a catalogue folder looks for its files. It
// lives in memory where the machine has /dev/shm, so that the files a target
// writes on every execution cost no disk writes.
class FuzzWorkspace {
  public:
    FuzzWorkspace();

    const std::string &path() const { return directory.path(); }

    // Writes `contents` to the file `name`, replacing what was there.
    void writeFile(const std::string &name, const std::string &contents) const;

    // Puts an empty directory where the file `name` would be: a file that
    // opens but cannot be read, also for root, whom no permission stops.
    // REQUIRES: nothing is at `name`.
    void makeDirectory(const std::string &name) const;

    // Removes the file or directory `name`, if there is one.
    void remove(const std::string &name) const;

  private:
    ScratchDirectory directory;
};
