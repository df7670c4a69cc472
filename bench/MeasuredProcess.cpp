/*
 * Forks a child that sets up its directory, streams and environment and then executes the program,
 * while the parent times it from before the fork until after the wait. Both public calls share one
 * path: without a marker the output is discarded, with one the parent drains a pipe to its end and
 * only then waits. The child cannot throw to the parent, so a failed setup shows up as exit status
 * 126 and a failed exec as 127.
 */
#include "MeasuredProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

// Runs in the child, so a failure ends it with _exit, which leaves alone the exit handlers and
// unflushed stdio buffers copied from the parent.
void redirect(const char *path, int flags, int descriptor) {
    int opened = open(path, flags);
    if (opened < 0 || dup2(opened, descriptor) < 0) {
        _exit(126);
    }
    close(opened);
}

[[noreturn]] void startProgram(const std::string &program, const std::string &workingDirectory,
                               const std::string &inputPath, int outputDescriptor) {
    // This comes first, so a relative input or program path is resolved against the working
    // directory, not the caller's.
    if (chdir(workingDirectory.c_str()) != 0) {
        _exit(126);
    }
    redirect(inputPath.c_str(), O_RDONLY, STDIN_FILENO);
    if (outputDescriptor < 0) {
        redirect("/dev/null", O_WRONLY, STDOUT_FILENO);
    } else if (dup2(outputDescriptor, STDOUT_FILENO) < 0) {
        _exit(126);
    }
    redirect("/dev/null", O_WRONLY, STDERR_FILENO);
    std::string user = std::string("SHOP_USERNAME=") + MeasuredProcess::username;
    std::string pass = std::string("SHOP_PASSWORD=") + MeasuredProcess::password;
    // This is the whole environment: nothing of the caller's is passed on. As execve searches no
    // PATH, the program must be given as a path.
    char *environment[] = {user.data(), pass.data(), nullptr};
    std::string path = program;
    char *arguments[] = {path.data(), nullptr};
    // A pending alarm survives the exec: a program that hangs is killed
    // instead of hanging the benchmark.
    alarm(MeasuredProcess::timeLimitSeconds);
    execve(path.c_str(), arguments, environment);
    _exit(127);
}

// Counts the markers in what a pipe delivers, including those that straddle
// two reads.
void countOutput(int descriptor, const std::string &marker, Measurement &measurement) {
    std::string window;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        measurement.outputBytes += static_cast<std::uint64_t>(got);
        window.append(buffer, static_cast<std::size_t>(got));
        std::size_t counted = 0;
        for (std::size_t at = window.find(marker); at != std::string::npos;
             at = window.find(marker, counted)) {
            ++measurement.markerCount;
            counted = at + marker.size();
        }
        // Only a tail shorter than the marker can still begin one.
        std::size_t keep = marker.size() - 1;
        std::size_t cut = window.size() > keep ? window.size() - keep : 0;
        // Erasing up to `counted` as well keeps a matched marker from being used twice. With the
        // marker "aa" and a read of "aa", `cut` is 1 but `counted` is 2; leaving the last "a"
        // would count another marker if the next read began with "a".
        window.erase(0, std::max(cut, counted));
    }
}

Measurement measure(const std::string &program, const std::string &workingDirectory,
                    const std::string &inputPath, const std::string *marker) {
    int ends[2] = {-1, -1};
    // Close-on-exec keeps both pipe descriptors out of the program, while the copy that dup2 puts
    // on standard output lacks the flag and stays open.
    if (marker != nullptr && pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    Measurement measurement;
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot start " + program);
    }
    if (child == 0) {
        startProgram(program, workingDirectory, inputPath, ends[1]);
    }
    if (marker != nullptr) {
        // The parent's own write end must be closed first, or the read would never see the end of
        // the output. Reading before waiting matters too: a program facing a full pipe would block
        // and never exit.
        close(ends[1]);
        countOutput(ends[0], *marker, measurement);
        close(ends[0]);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 also gives the resource usage of this one child, where getrusage would mix in children
    // that ended earlier.
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("lost the child running " + program);
        }
    }
    measurement.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measurement.peakKiB = usage.ru_maxrss;
    // The exit code is meaningful only after a normal exit; death by a signal, the alarm's
    // included, gives -1.
    measurement.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return measurement;
}

}  // namespace

Measurement MeasuredProcess::run(const std::string &program, const std::string &workingDirectory,
                                 const std::string &inputPath) {
    return measure(program, workingDirectory, inputPath, nullptr);
}

Measurement MeasuredProcess::runCounting(const std::string &program,
                                         const std::string &workingDirectory,
                                         const std::string &inputPath, const std::string &marker) {
    return measure(program, workingDirectory, inputPath, &marker);
}
