#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Makes files read-only for everyone, the superuser included, for as long as
// it lives: with `chattr +i` (which needs the superuser, and stops writes
// through descriptors that are open already), or else by taking away the
// write permission, which stops only the opening of other users' writes.
class ReadOnlyFiles {
  public:
    // The files of `paths` that exist are made read-only.
    explicit ReadOnlyFiles(std::vector<std::string> paths);
    ~ReadOnlyFiles();
    ReadOnlyFiles(const ReadOnlyFiles &) = delete;
    ReadOnlyFiles &operator=(const ReadOnlyFiles &) = delete;

    // Returns false when the files could not be made read-only as promised;
    // `problem` says why.
    bool ok() const { return problem.empty(); }
    const std::string &why() const { return problem; }

    // Returns true when writes through descriptors opened before are
    // stopped too.
    bool stopsOpenDescriptors() const { return immutable; }

    // Gives the files back the permissions they had.
    void release();

  private:
    std::vector<std::string> paths;
    std::vector<mode_t> modes;
    bool immutable = false;
    bool held = false;
    std::string problem;
};
