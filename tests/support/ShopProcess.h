#pragma once

#include <string>
#include <utility>
#include <vector>

// What one run of the real shop program did.
struct ShopOutcome {
    std::string standardOutput;
    std::string standardError;
    int exitStatus = -1;     // the status passed to exit, or -1
    int killedBySignal = 0;  // the signal that ended the program, or 0
    bool timedOut = false;   // the program was killed for taking too long
};

// Runs the shop program that the build made, as a customer at a pipe would:
// in `workingDirectory`, with `input` on standard input and nothing else of
// the caller's environment but PATH, HOME and the given variables.
class ShopProcess {
  public:
    using Environment = std::vector<std::pair<std::string, std::string>>;

    static ShopOutcome run(const std::string &workingDirectory, const std::string &input,
                           const Environment &environment = {}, int timeoutSeconds = 20);

    // The path of the shop program under test.
    static std::string programPath();

    // The last step of a forked child that is to be the shop: moves to
    // `workingDirectory` and runs the shop program with PATH and HOME of the
    // caller and `environment` as its whole environment. Exits the child with
    // 126 or 127 when that cannot be done.
    [[noreturn]] static void becomeShop(const std::string &workingDirectory,
                                        const Environment &environment = {});
};

// A pipe whose ends are closed in a child once it runs another program.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe();
};
