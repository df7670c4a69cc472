#include "ReadOnlyFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Subprocess.h"

namespace {

bool runChattr(const char *flag, const std::string &path) {
    subprocess::Command chattr;
    chattr.program = "/usr/bin/chattr";
    chattr.arguments = {flag, path};
    return subprocess::run(chattr).exitStatus == 0;
}

}  // namespace

ReadOnlyFiles::ReadOnlyFiles(std::vector<std::string> candidates) {
    for (auto &path : candidates) {
        struct stat status {};
        if (stat(path.c_str(), &status) == 0) {
            paths.push_back(std::move(path));
            modes.push_back(status.st_mode & 07777);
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
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (immutable) {
            runChattr("-i", paths[i]);
        } else {
            chmod(paths[i].c_str(), modes[i]);
        }
    }
    held = false;
}
