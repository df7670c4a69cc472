#include "UnwritableOutputRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// The shop's end of its standard output, and the reader's end, or -1 when
// there is no reader.
struct OutputEnds {
    int shopEnd = -1;
    int readerEnd = -1;
};

OutputEnds openOutput(UnwritableOutputRun::Output kind) {
    if (kind == UnwritableOutputRun::Output::fullDevice) {
        int device = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (device < 0) {
            throw std::runtime_error("cannot open /dev/full");
        }
        return {device, -1};
    }
    if (kind == UnwritableOutputRun::Output::closedDescriptor) {
        return {-1, -1};
    }
    Pipe pipe;
    if (kind == UnwritableOutputRun::Output::closedPipe) {
        close(pipe.readEnd);
        return {pipe.writeEnd, -1};
    }
    return {pipe.writeEnd, pipe.readEnd};
}

// Reads what the shop has written so far, once, and goes away.
void takeFirstBytesAndLeave(int readerEnd, int timeoutSeconds) {
    pollfd fds[1] = {{readerEnd, POLLIN, 0}};
    if (poll(fds, 1, timeoutSeconds * 1000) > 0) {
        char buffer[4096];
        (void)!read(readerEnd, buffer, sizeof buffer);
    }
    close(readerEnd);
}

[[noreturn]] void startShop(const std::string &workingDirectory, int in, int out, int err) {
    dup2(in, STDIN_FILENO);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    dup2(err, STDERR_FILENO);
    signal(SIGPIPE, SIG_DFL);
    ShopProcess::becomeShop(workingDirectory);
}

// Collects standard error until the shop closes it; false if it was still
// open at the deadline.
bool collectUntilClosed(int errorFd, std::string &collected, int timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[1] = {{errorFd, POLLIN, 0}};
        if (poll(fds, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return true;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t got = read(errorFd, buffer, sizeof buffer);
            if (got <= 0) {
                return true;
            }
            collected.append(buffer, static_cast<std::size_t>(got));
        }
    }
}

}  // namespace

ShopOutcome UnwritableOutputRun::run(const std::string &workingDirectory, const std::string &input,
                                     Output output, int timeoutSeconds) {
    Pipe in, err;
    // The input is small and fits the pipe, so it is all there before the
    // shop starts; the write end stays open until the shop has ended.
    if (write(in.writeEnd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        throw std::runtime_error("cannot prepare the input");
    }
    OutputEnds out = openOutput(output);
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        startShop(workingDirectory, in.readEnd, out.shopEnd, err.writeEnd);
    }
    close(in.readEnd);
    if (out.shopEnd >= 0) {
        close(out.shopEnd);
    }
    close(err.writeEnd);
    if (out.readerEnd >= 0) {
        takeFirstBytesAndLeave(out.readerEnd, timeoutSeconds);
    }
    ShopOutcome outcome;
    outcome.timedOut = !collectUntilClosed(err.readEnd, outcome.standardError, timeoutSeconds);
    if (outcome.timedOut) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(in.writeEnd);
    close(err.readEnd);
    if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.killedBySignal = WTERMSIG(status);
    }
    return outcome;
}
