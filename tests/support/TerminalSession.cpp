/*
 * Runs a program on a pseudo-terminal and drives it from the master end. Output is read only while
 * waitFor or waitForExit runs, through readSome, which appends it to one screen text that is
 * searched but never consumed. Each wait sets its own deadline on a monotonic clock, so changes to
 * the system time don't affect it.
 */
#include "TerminalSession.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Only a guard against a program that hangs; no step should come near it.
constexpr std::chrono::seconds patience(20);

long long millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

long long deadlineFromNow() {
    return millisecondsNow() + std::chrono::milliseconds(patience).count();
}

}  // namespace

TerminalSession::~TerminalSession() {
    // waitForExit resets child once it has reaped the program, so a process id that may since have
    // been reused is not killed here.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (master >= 0) {
        close(master);
    }
}

bool TerminalSession::start(const std::string &program, const std::vector<std::string> &arguments,
                            const std::string &workingDirectory,
                            const subprocess::Environment &environment,
                            const std::function<void()> &prepare) {
    child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (prepare) {
            prepare();
        }
        subprocess::execute(program, arguments, workingDirectory, environment);
    }
    return child > 0;
}

bool TerminalSession::waitFor(const std::string &text, std::size_t from) {
    long long deadline = deadlineFromNow();
    // The whole text from `from` on is searched again after each read, so a match split between
    // two reads is still found. Text already on the screen matches at once; pass a later `from` to
    // wait for a repeated prompt.
    while (screen.find(text, from) == std::string::npos) {
        if (!readSome(deadline)) {
            return false;
        }
    }
    return true;
}

bool TerminalSession::waitForEcho(bool wanted) {
    long long deadline = deadlineFromNow();
    while (millisecondsNow() < deadline) {
        termios settings{};
        if (tcgetattr(master, &settings) == 0 && ((settings.c_lflag & ECHO) != 0) == wanted) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void TerminalSession::type(const std::string &keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

int TerminalSession::waitForExit() {
    long long deadline = deadlineFromNow();
    // Drains the output before reaping, because a program blocked on a full terminal buffer could
    // not exit.
    while (readSome(deadline)) {
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (millisecondsNow() >= deadline) {
            return -1;  // the destructor kills it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child = -1;
    // A program ended by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TerminalSession::signal(int signalNumber) const {
    if (child > 0) {
        kill(child, signalNumber);
    }
}

bool TerminalSession::readSome(long long deadlineMilliseconds) {
    long long left = deadlineMilliseconds - millisecondsNow();
    if (left <= 0) {
        return false;
    }
    pollfd ready = {master, POLLIN, 0};
    // A hangup also wakes poll, so the end of the program is noticed by the read below and not by
    // waiting out the deadline.
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) {
        return false;
    }
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    // Once the program has closed the terminal, reading it fails with EIO.
    if (got <= 0) {
        return false;
    }
    screen.append(buffer, static_cast<std::size_t>(got));
    return true;
}
