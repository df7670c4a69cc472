/*
 * Gives a test a tmpfs of a chosen size, mounted where only the calling thread's mount namespace
 * shows it. The constructor makes the folder, enters the namespace and mounts, in that order; the
 * first step of the last two that fails leaves its reason in problem and ends the set-up. The
 * thread stays in the new namespace afterwards.
 */
#include "SmallFileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path) << text;
}

// A namespace of the thread's own, in which mounts are private: the
// superuser's, or else one inside a user namespace of the process's own,
// where an ordinary user may mount a tmpfs.
bool enterPrivateMounts(std::string &problem) {
    if (unshare(CLONE_NEWNS) != 0) {
        // Read before the second unshare: in a new user namespace without a map, both calls would
        // return the overflow ID.
        const uid_t user = getuid();
        const gid_t group = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            problem =
                std::string("no mount namespace of its own can be made: ") + std::strerror(errno);
            return false;
        }
        // The kernel refuses an ordinary user's gid_map until setgroups is denied.
        writeFile("/proc/self/setgroups", "deny");
        // User 1000, for example, writes "0 1000 1": root inside is that one user outside.
        writeFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
        writeFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        problem = std::string("mounts cannot be made private: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

SmallFileSystem::SmallFileSystem(std::size_t bytes) {
    std::filesystem::create_directory(path());
    if (!enterPrivateMounts(problem)) {
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem = std::string("a tmpfs cannot be mounted: ") + std::strerror(errno);
        return;
    }
    mounted = true;
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted) {
        umount2(path().c_str(), MNT_DETACH);
    }
}

std::shared_ptr<void> SmallFileSystem::fill() const {
    const std::string filler = path() + "/filler";
    int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::vector<char> page(4096, 'x');
    // A short write still counts as progress, so the loop ends only when nothing more fits.
    while (descriptor >= 0 && write(descriptor, page.data(), page.size()) > 0) {
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
    // A shared_ptr made with a deleter runs it even for a null pointer, so dropping the last copy
    // removes the filler.
    return std::shared_ptr<void>(nullptr, [filler](void *) { unlink(filler.c_str()); });
}
