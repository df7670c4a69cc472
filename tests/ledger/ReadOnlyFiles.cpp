#include "ReadOnlyFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

bool runChattr(const char *flag, const std::string &path) {
    pid_t child = fork();
    if (child == 0) {
        execlp("chattr", "chattr", flag, path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

ReadOnlyFiles::ReadOnlyFiles(std::vector<std::string> candidates) {
    for (auto &path : candidates) {
        if (std::filesystem::exists(path)) {
            paths.push_back(std::move(path));
        }
    }
    immutable = geteuid() == 0;
    for (const auto &path : paths) {
        bool done = immutable ? runChattr("+i", path) : chmod(path.c_str(), 0400) == 0;
        if (!done) {
            problem = (immutable ? "chattr +i failed on " : "chmod failed on ") + path;
        }
    }
    held = true;
}

ReadOnlyFiles::~ReadOnlyFiles() {
    release();
}

void ReadOnlyFiles::release() {
    if (!held) {
        return;
    }
    for (const auto &path : paths) {
        if (immutable) {
            runChattr("-i", path);
        } else {
            chmod(path.c_str(), 0600);
        }
    }
    held = false;
}
