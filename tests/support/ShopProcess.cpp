/*
 * Runs the shop as a child process with its three standard streams on pipes, and reports what it
 * wrote and how it ended. The parent forks, feeds the input while it collects both outputs under
 * one deadline, then reaps the child. The child moves the pipes onto its standard streams and
 * replaces itself with the shop. Both sides depend on unused pipe ends being closed, because a
 * reader sees the end of a stream only when its last writer is gone.
 */
#include "ShopProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace {

// Resetting to -1 makes a second call on the same variable harmless and marks the stream as
// finished for the poll loop.
void closeIfOpen(int &descriptor) {
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

[[noreturn]] void startShop(const std::string &workingDirectory,
                            const ShopProcess::Environment &environment, Pipe &in, Pipe &out,
                            Pipe &err) {
    // The copies made by dup2 stay open across execve, while the original ends close there.
    dup2(in.readEnd, STDIN_FILENO);
    dup2(out.writeEnd, STDOUT_FILENO);
    dup2(err.writeEnd, STDERR_FILENO);
    // An ignored signal stays ignored across execve, and run ignores SIGPIPE in the parent, so a
    // later child would pass that on to the shop.
    signal(SIGPIPE, SIG_DFL);
    ShopProcess::becomeShop(workingDirectory, environment);
}

// Feeds the input and collects both outputs at the same time, so that a
// program that writes a lot before reading everything cannot deadlock us.
bool pumpUntilClosed(int inputFd, const std::string &input, int outputFd, int errorFd,
                     ShopOutcome &outcome, int timeoutSeconds) {
    // One deadline covers the whole conversation, so a shop that keeps printing cannot extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::size_t written = 0;
    if (input.empty()) {
        closeIfOpen(inputFd);
    }
    char buffer[65536];
    while (outputFd >= 0 || errorFd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            closeIfOpen(inputFd);
            return false;
        }
        // poll skips negative descriptors, so streams already closed can keep their places in the
        // array.
        pollfd fds[3] = {{outputFd, POLLIN, 0}, {errorFd, POLLIN, 0}, {inputFd, POLLOUT, 0}};
        // An interrupted poll falls through with no events set, and the next round works out the
        // remaining time afresh.
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so reading goes on until read
            // returns zero or fails.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? outcome.standardOutput : outcome.standardError).append(buffer, got);
                } else {
                    closeIfOpen(i == 0 ? outputFd : errorFd);
                }
            }
        }
        if (inputFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(inputFd, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            }
            // A failed write, as when the shop has closed its input, ends the feeding only; the
            // outputs are still collected.
            if (put < 0 || written == input.size()) {
                closeIfOpen(inputFd);
            }
        }
    }
    closeIfOpen(inputFd);
    return true;
}

}  // namespace

Pipe::Pipe() {
    int ends[2];
    // Without close-on-exec the shop would inherit the write end of its own input and never see
    // that input end.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    readEnd = ends[0];
    writeEnd = ends[1];
}

// Never returns: the process becomes the shop, or ends with 126 when the directory cannot be
// entered and 127 when the program cannot be started. _exit avoids running the exit handlers and
// flushing the buffers inherited from the test program.
void ShopProcess::becomeShop(const std::string &workingDirectory, const Environment &environment) {
    if (chdir(workingDirectory.c_str()) != 0) {
        _exit(126);
    }
    std::vector<std::string> variables;
    // Nothing else is inherited, so the tests' own settings reach the shop only through
    // `environment`.
    for (const char *inherited : {"PATH", "HOME"}) {
        if (const char *value = getenv(inherited)) {
            variables.push_back(std::string(inherited) + "=" + value);
        }
    }
    for (const auto &[name, value] : environment) {
        variables.push_back(std::string(name).append("=").append(value));
    }
    // The pointers refer into `variables`, which must not grow or change from here on.
    std::vector<char *> envp;
    envp.reserve(variables.size() + 1);
    for (auto &variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    // Looked up after the change of directory, so a relative path counts from `workingDirectory`.
    // The override is read from this process's environment, not from `environment`.
    std::string program = programPath();
    char *argv[] = {program.data(), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
}

std::string ShopProcess::programPath() {
    if (const char *overridden = getenv("SHOP_PROGRAM")) {
        return overridden;
    }
    return SHOP_PROGRAM_PATH;
}

ShopOutcome ShopProcess::run(const std::string &workingDirectory, const std::string &input,
                             const Environment &environment, int timeoutSeconds) {
    Pipe in, out, err;
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        startShop(workingDirectory, environment, in, out, err);
    }
    // If the parent kept the output write ends, its reads would never reach the end of the stream.
    close(in.readEnd);
    close(out.writeEnd);
    close(err.writeEnd);
    // A blocking write of a long input could stall while the shop itself waits for its output to
    // be read.
    fcntl(in.writeEnd, F_SETFL, O_NONBLOCK);
    // Writing to a shop that has already ended then fails with an error instead of killing the
    // test program.
    signal(SIGPIPE, SIG_IGN);
    ShopOutcome outcome;
    outcome.timedOut =
        !pumpUntilClosed(in.writeEnd, input, out.readEnd, err.readEnd, outcome, timeoutSeconds);
    if (outcome.timedOut) {
        // Killing comes before waitpid, which would otherwise wait for a hung shop; the outcome
        // then normally shows signal 9 as well as the timeout.
        kill(child, SIGKILL);
        closeIfOpen(out.readEnd);
        closeIfOpen(err.readEnd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.killedBySignal = WTERMSIG(status);
    }
    return outcome;
}
