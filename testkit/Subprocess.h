#pragma once

// The one way the tests and the benchmark run a program as a child process:
// with arguments, an environment, a working directory and bytes (or a file)
// on standard input, and a standard output of a chosen kind; it tells the
// exit status, both outputs, the wall time and the peak memory.
//
//   subprocess::Command command;
//   command.program = shop_program::path();   // in the tests: ShopProgram.h
//   command.workingDirectory = directory.path();
//   command.input = "user\n123\n";
//   subprocess::Outcome outcome = subprocess::run(command);
//   EXPECT_EQ(outcome.exitStatus, 0);
//
// To run several programs at once, start each, then wait for each; a child
// that is still running can be sent a signal (SIGKILL, say) meanwhile:
//
//   subprocess::Child first = subprocess::start(command);
//   subprocess::Child second = subprocess::start(command);
//   first.waitForOutput("Option > ");
//   first.signal(SIGKILL);
//   subprocess::Outcome killed = first.wait();      // killedBySignal == SIGKILL
//   subprocess::Outcome finished = second.wait();
//
// A child that writes more than a pipe holds (64 KiB) stalls while the
// caller waits for another one, until its own turn comes.
//
// Nothing is shared with the caller's process but the descriptors 0 to 2
// that the child is given, and PATH and HOME in its environment.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace subprocess {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Where the child's standard output goes.
enum class Output {
    pipe,              // to the caller, which collects it in Outcome::standardOutput
    file,              // to Command::outputFile, truncated first (/dev/null by default)
    closedDescriptor,  // nowhere: descriptor 1 is closed in the child
    fullDevice,        // to /dev/full, where every write fails with "no space left"
    closedPipe,        // into a pipe nobody reads: every write fails with a broken pipe
    // Into a pipe whose reader takes the first bytes (kept in standardOutput)
    // and goes away, so that the writes that follow fail once the pipe's
    // buffer is full.
    readerLeaves,
};

// What to run, and how.
struct Command {
    std::string program;                 // a path; PATH is not searched
    std::vector<std::string> arguments;  // those after the program's own name
    std::string workingDirectory;        // empty: the caller's
    // Added to PATH and HOME of the caller, which make the rest of the
    // child's environment.
    Environment environment;
    std::string input;      // the bytes on standard input
    std::string inputFile;  // when not empty, standard input is this file and `input` is unused
    // Standard input normally ends after `input`; kept open, it ends only
    // when the child has ended, so that a child that reads past its input
    // waits and times out instead of seeing the end.
    bool inputStaysOpen = false;
    Output output = Output::pipe;
    std::string outputFile = "/dev/null";  // for Output::file
    // With Output::pipe, takes standard output piece by piece as it comes,
    // instead of Outcome::standardOutput: for output too large to hold.
    std::function<void(std::string_view)> outputReader;
    // From the start; a child still running then is killed with SIGKILL.
    std::chrono::seconds timeout{20};
};

// What one run of a program did.
struct Outcome {
    std::string standardOutput;  // with Output::pipe (and no outputReader), Output::readerLeaves
    std::string standardError;
    int exitStatus = -1;     // the status passed to exit, or -1
    int killedBySignal = 0;  // the signal that ended the program, or 0
    bool timedOut = false;   // the program was killed at the timeout
    double seconds = 0;      // wall time from the start until it was reaped
    long peakKiB = 0;        // the peak resident memory of the program
};

// A started child process. Waiting reaps it; a child that is destroyed
// without having been waited for is killed and reaped, so that a failed
// assertion leaves no process behind.
class Child {
  public:
    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) = delete;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    pid_t pid() const { return processId; }

    // Feeds standard input and collects the outputs until standard output,
    // collected since the start, holds `text`. Returns false when the
    // output ended or the timeout came first.
    // REQUIRES: Output::pipe without an outputReader.
    bool waitForOutput(const std::string &text);

    // Like waitForOutput, until `done` holds for the standard output
    // collected since the start: for a dialogue that takes one of several
    // turns. `done` is asked again, about the same output, once it held.
    bool waitForOutputWhere(const std::function<bool(const std::string &)> &done);

    // Adds `text` to the child's standard input, after all it was given
    // before; a dialogue can so be typed a step at a time.
    // REQUIRES: Command::inputStaysOpen.
    void type(const std::string &text);

    // Sends `signalNumber` to the child, if it has not been reaped yet.
    void signal(int signalNumber) const;

    // Feeds standard input, collects the outputs until the child closes
    // them, and reaps it. Call once.
    Outcome wait();

  private:
    friend Child start(const Command &command);
    explicit Child(const Command &command);

    bool pump(const std::function<bool(const std::string &)> *until);
    static bool collect(int &descriptor, std::string &into);
    void collectOutput();
    void feedInput();
    void closeEnds();
    void reap();

    pid_t processId = -1;
    int inputEnd = -1;
    int outputEnd = -1;
    int errorEnd = -1;
    int heldInputEnd = -1;  // the write end kept open by Command::inputStaysOpen
    bool readerLeaves = false;
    std::function<void(std::string_view)> outputReader;
    std::string outputPiece;  // what the outputReader is handed next
    bool inputStaysOpen = false;
    std::string input;
    std::size_t written = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point deadline;
    Outcome outcome;
};

// Starts `command`. Throws std::runtime_error when a file of the command
// cannot be opened or no process can be made; a program that cannot be run
// ends the child with status 127 (126 when it cannot enter the working
// directory).
Child start(const Command &command);

// Starts `command` and waits for it.
Outcome run(const Command &command);

// The last step of a forked child, for callers that fork by other means
// (forkpty): moves to `workingDirectory` when it is not empty and runs
// `program` with PATH and HOME of the caller and `environment`. Exits the
// child with 126 or 127 when that cannot be done.
[[noreturn]] void execute(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &workingDirectory, const Environment &environment);

}  // namespace subprocess
