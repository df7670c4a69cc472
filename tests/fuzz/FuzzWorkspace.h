#pragma once

#include <string>

#include "ScratchDirectory.h"

// A private scratch directory that is the working directory for a fuzzer's
// whole run, because the shop reads its catalogue files by bare name.
class FuzzWorkspace {
  public:
    FuzzWorkspace();

    // Writes `contents` to the file `name`, replacing what was there.
    void writeFile(const std::string &name, const std::string &contents) const;

    // Removes the file `name`, if there is one.
    void removeFile(const std::string &name) const;

  private:
    ScratchDirectory directory;
};
