/*
 * Forks a child onto prepared pipes or files, then runs a poll loop that feeds its input and
 * drains its outputs until both outputs end or the deadline passes. Waiting for some output
 * advances that same loop, so the text collected, the input position and the deadline carry over
 * from one call to the next. The final wait finishes the loop, closes the pipe ends, reaps the
 * process and hands out the outcome. Throughout, -1 marks a descriptor or process that is absent
 * or already released.
 */
#include "Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace subprocess {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second call harmless: the number may by then belong to another open
// file.
void closeIfOpen(int &descriptor) {
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

// Both ends are closed in the child once it runs the program; the child's
// own ends are put in place as descriptors 0 to 2 first.
void makePipe(int &readEnd, int &writeEnd) {
    int ends[2];
    // Close-on-exec also matters between children: a second child that kept the write end of the
    // first one's input would keep that input from ever ending.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    readEnd = ends[0];
    writeEnd = ends[1];
}

int openFile(const std::string &path, int flags) {
    int descriptor = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    return descriptor;
}

// The child's standard descriptors, as the parent has made them; -1 for a
// standard output that is to be closed.
struct ChildEnds {
    int input = -1;
    int output = -1;
    int error = -1;
};

// The argument and environment tables of execve, and the texts they point
// into.
class ExecTables {
  public:
    ExecTables(const std::string &program, const std::vector<std::string> &arguments,
               const Environment &environment)
        : texts({program}) {
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        // Counts the program's own name too, which is argv[0].
        argumentCount = texts.size();
        for (const char *inherited : {"PATH", "HOME"}) {
            if (const char *value = std::getenv(inherited)) {
                texts.push_back(std::string(inherited) + "=" + value);
            }
        }
        for (const auto &[name, value] : environment) {
            texts.push_back(std::string(name).append("=").append(value));
        }
        // Pointers are taken once `texts` is complete, since growing it could move the strings and
        // leave earlier pointers dangling. With a program, two arguments, PATH and HOME there are
        // five texts and argumentCount is 3: indices 0 to 2 go to argv, 3 and 4 to envp.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            (i < argumentCount ? argv : envp).push_back(texts[i].data());
        }
        argv.push_back(nullptr);
        envp.push_back(nullptr);
    }

    [[noreturn]] void execute(const std::string &workingDirectory) {
        // Comes before execve, so a relative program path is resolved from the new directory.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        // execve returns only on failure. _exit skips exit handlers and stream flushing, which
        // would otherwise write out the child's copy of the parent's buffered text.
        _exit(127);
    }

  private:
    std::vector<std::string> texts;
    std::size_t argumentCount = 0;
    std::vector<char *> argv;
    std::vector<char *> envp;
};

[[noreturn]] void becomeChild(const ChildEnds &ends, ExecTables &tables,
                              const std::string &workingDirectory) {
    // The copies made by dup2 do not carry close-on-exec, so they survive execve while the
    // originals are closed by it.
    dup2(ends.input, STDIN_FILENO);
    if (ends.output >= 0) {
        dup2(ends.output, STDOUT_FILENO);
    } else {
        close(STDOUT_FILENO);
    }
    dup2(ends.error, STDERR_FILENO);
    // An ignored signal stays ignored across exec; the child gets the default.
    std::signal(SIGPIPE, SIG_DFL);
    tables.execute(workingDirectory);
}

// Makes the child's standard output of `kind`; returns the parent's end,
// or -1 when the parent has none.
int makeOutput(const Command &command, ChildEnds &ends) {
    int parentEnd = -1;
    switch (command.output) {
        case Output::pipe:
        case Output::readerLeaves:
            makePipe(parentEnd, ends.output);
            break;
        case Output::closedPipe:
            // Closing the read end sets parentEnd back to -1, so the caller's loop sees standard
            // output as already ended.
            makePipe(parentEnd, ends.output);
            closeIfOpen(parentEnd);
            break;
        case Output::file:
            ends.output = openFile(command.outputFile, O_WRONLY | O_CREAT | O_TRUNC);
            break;
        case Output::fullDevice:
            ends.output = openFile("/dev/full", O_WRONLY);
            break;
        // Leaves ends.output at -1, which tells becomeChild to close descriptor 1.
        case Output::closedDescriptor:
            break;
    }
    return parentEnd;
}

}  // namespace

Child::Child(const Command &command)
    : readerLeaves(command.output == Output::readerLeaves),
      outputReader(command.outputReader),
      inputStaysOpen(command.inputStaysOpen),
      input(command.inputFile.empty() ? command.input : std::string()) {
    // Built before fork so that the child allocates nothing: in a program with several threads,
    // another one may hold the heap's lock at the moment of the fork.
    ExecTables tables(command.program, command.arguments, command.environment);
    ChildEnds ends;
    if (command.inputFile.empty()) {
        makePipe(ends.input, inputEnd);
    } else {
        ends.input = openFile(command.inputFile, O_RDONLY);
    }
    outputEnd = makeOutput(command, ends);
    makePipe(errorEnd, ends.error);
    // A child that ends before reading all its input must not kill the
    // caller with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    started = Clock::now();
    deadline = started + command.timeout;
    processId = fork();
    if (processId == 0) {
        becomeChild(ends, tables, command.workingDirectory);
    }
    // The parent must drop its copies of the child's ends. While it held a write end, reading that
    // output would never reach the end; while it held the input's read end, it could not notice
    // that the child had closed its own.
    for (int end : {ends.input, ends.output, ends.error}) {
        if (end >= 0) {
            close(end);
        }
    }
    if (processId < 0) {
        // The destructor does not run for an object whose constructor throws, so the ends are
        // closed here.
        closeEnds();
        throw std::runtime_error("cannot start " + command.program);
    }
    if (inputEnd >= 0) {
        // A blocking write of more than the pipe holds would stall here, before anything reads the
        // child's outputs. The first feedInput also closes or parks the end at once when there is
        // no input.
        fcntl(inputEnd, F_SETFL, O_NONBLOCK);
        feedInput();
    }
}

// The exchanges leave `other` with -1 throughout, so its destructor neither kills the child nor
// closes descriptors that now belong here.
Child::Child(Child &&other) noexcept
    : processId(std::exchange(other.processId, -1)),
      inputEnd(std::exchange(other.inputEnd, -1)),
      outputEnd(std::exchange(other.outputEnd, -1)),
      errorEnd(std::exchange(other.errorEnd, -1)),
      heldInputEnd(std::exchange(other.heldInputEnd, -1)),
      readerLeaves(other.readerLeaves),
      outputReader(std::move(other.outputReader)),
      outputPiece(std::move(other.outputPiece)),
      inputStaysOpen(other.inputStaysOpen),
      input(std::move(other.input)),
      written(other.written),
      started(other.started),
      deadline(other.deadline),
      outcome(std::move(other.outcome)) {}

Child::~Child() {
    if (processId > 0) {
        kill(processId, SIGKILL);
        closeEnds();
        waitpid(processId, nullptr, 0);
    }
    closeEnds();
    closeIfOpen(heldInputEnd);
}

bool Child::waitForOutput(const std::string &text) {
    return waitForOutputWhere(
        [&text](const std::string &output) { return output.find(text) != std::string::npos; });
}

bool Child::waitForOutputWhere(const std::function<bool(const std::string &)> &done) {
    pump(&done);
    // pump also returns true when both outputs have ended, so only asking `done` again tells
    // whether the awaited text came.
    return done(outcome.standardOutput);
}

void Child::type(const std::string &text) {
    // Once earlier input is written, the end is parked in heldInputEnd and has to come back before
    // more can be sent. If input is still pending, inputEnd is open and the text just joins the
    // queue; what the pipe does not take now is left to pump.
    if (heldInputEnd >= 0) {
        inputEnd = std::exchange(heldInputEnd, -1);
    }
    input += text;
    if (inputEnd >= 0) {
        feedInput();
    }
}

void Child::signal(int signalNumber) const {
    // The check is essential: kill with -1 would signal every process the caller is permitted to
    // signal.
    if (processId > 0) {
        kill(processId, signalNumber);
    }
}

Outcome Child::wait() {
    if (!pump(nullptr)) {
        outcome.timedOut = true;
        kill(processId, SIGKILL);
    }
    // A child may have closed its outputs and still be reading; closing inputEnd lets it see the
    // end. A held end stays open until reap.
    closeEnds();
    reap();
    return std::move(outcome);
}

// Feeds the input and collects both outputs at the same time, so that a
// program that writes a lot before reading all its input cannot deadlock
// with the caller. Returns false at the deadline.
bool Child::pump(const std::function<bool(const std::string &)> *until) {
    while (outputEnd >= 0 || errorEnd >= 0) {
        if (until != nullptr && (*until)(outcome.standardOutput)) {
            return true;
        }
        // Rounded up so that 0.4 ms left becomes 1 and not 0, which would count as the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // poll skips negative descriptors and reports no events for them, so closed ends need no
        // special case.
        pollfd fds[3] = {{outputEnd, POLLIN, 0}, {errorEnd, POLLIN, 0}, {inputEnd, POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left.count())) < 0) {
            // The next round computes the remaining time afresh, so interruptions do not extend
            // the deadline.
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("cannot poll the child's descriptors");
        }
        // Tested against zero, not POLLIN: a hangup or an error comes as another bit, and the read
        // is what discovers the end.
        if (fds[0].revents != 0) {
            collectOutput();
        }
        if (fds[1].revents != 0) {
            collect(errorEnd, outcome.standardError);
        }
        if (fds[2].revents != 0) {
            feedInput();
        }
    }
    return true;
}

// Reads what `descriptor` holds, closing it at its end; true if it gave bytes.
bool Child::collect(int &descriptor, std::string &into) {
    char buffer[65536];
    ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    // An interrupted read leaves the descriptor open for the next round; any other error is
    // treated as the end.
    if (got == 0 || errno != EINTR) {
        closeIfOpen(descriptor);
    }
    return false;
}

void Child::collectOutput() {
    bool gotBytes = collect(outputEnd, outputReader ? outputPiece : outcome.standardOutput);
    if (gotBytes && outputReader) {
        // The reader gets a view of outputPiece, which is cleared right after, so it must copy
        // whatever it wants to keep.
        outputReader(outputPiece);
        outputPiece.clear();
    }
    // One read, of at most 65536 bytes, is all this reader takes.
    if (gotBytes && readerLeaves) {
        closeIfOpen(outputEnd);
    }
}

void Child::feedInput() {
    if (written < input.size()) {
        ssize_t put = write(inputEnd, input.data() + written, input.size() - written);
        // The pipe is full or the call was interrupted; `written` stays put and the next writable
        // event resumes from there.
        if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (put > 0) {
            written += static_cast<std::size_t>(put);
        } else {
            written = input.size();  // the child has closed its input; the rest is dropped
        }
    }
    if (written == input.size()) {
        // Parking takes the descriptor out of the poll set. An idle pipe is nearly always
        // writable, so leaving it there would make pump spin with nothing to send.
        if (inputStaysOpen) {
            heldInputEnd = inputEnd;
            inputEnd = -1;
        }
        closeIfOpen(inputEnd);
    }
}

void Child::closeEnds() {
    closeIfOpen(inputEnd);
    closeIfOpen(outputEnd);
    closeIfOpen(errorEnd);
}

void Child::reap() {
    int status = 0;
    rusage usage{};
    // wait4 is used because it also returns the resource usage of this one child.
    while (wait4(processId, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("lost the child process");
        }
    }
    // The system may reuse the number after reaping, so later signals and the destructor must no
    // longer see it.
    processId = -1;
    closeIfOpen(heldInputEnd);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    outcome.peakKiB = usage.ru_maxrss;
    // One of the two fields is set; the other keeps its default, -1 for the status or 0 for the
    // signal.
    if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.killedBySignal = WTERMSIG(status);
    }
}

Child start(const Command &command) {
    return Child(command);
}

Outcome run(const Command &command) {
    return start(command).wait();
}

void execute(const std::string &program, const std::vector<std::string> &arguments,
             const std::string &workingDirectory, const Environment &environment) {
    ExecTables tables(program, arguments, environment);
    tables.execute(workingDirectory);
}

}  // namespace subprocess
