#pragma once

#include <filesystem>
#include <string>

// A private, empty directory for one test, removed with everything in it
// when the test is done.
class ScratchDirectory {
  public:
    // Creates the directory inside `parent`, its name starting with `prefix`.
    explicit ScratchDirectory(
        const std::filesystem::path &parent = std::filesystem::temp_directory_path(),
        const std::string &prefix = "shop-test");
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    const std::string &path() const { return directoryPath; }

    // Writes `contents` to the file `name` inside the directory.
    void writeFile(const std::string &name, const std::string &contents) const;

  private:
    std::string directoryPath;
};
