// Runs the real shop at a pseudo-terminal, as a customer at a keyboard would
// use it, to see what the screen shows while the password is typed.

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

// Only a guard against a shop that hangs; no step should come near it.
constexpr std::chrono::seconds patience(20);

const subprocess::Environment credentials = {{"SHOP_USERNAME", "user"},
                                             {"SHOP_PASSWORD", "hunter2secret"}};

// How the far side of the terminal is started.
enum class Launch {
    // The shop itself.
    shop,
    // The shop with hang-ups ignored, as nohup starts it.
    shopIgnoringHangUps,
    // An interactive bash, with job control, that the test starts the shop
    // from.
    shell,
};

[[noreturn]] void becomeTheFarSide(const std::string &workingDirectory, Launch launch) {
    if (launch == Launch::shell) {
        subprocess::Environment environment = credentials;
        environment.emplace_back("PS1", "$ ");
        subprocess::execute("/bin/bash", {"--norc", "--noprofile", "-i"}, workingDirectory,
                            environment);
    }
    if (launch == Launch::shopIgnoringHangUps) {
        std::signal(SIGHUP, SIG_IGN);
    }
    subprocess::execute(shop_program::path(), {}, workingDirectory, credentials);
}

// The shop at the far side of a pseudo-terminal, and everything the terminal
// has shown so far.
class TerminalSession {
  public:
    // Returns false when the machine offers no pseudo-terminal.
    bool start(const std::string &workingDirectory, Launch launch = Launch::shop) {
        child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            becomeTheFarSide(workingDirectory, launch);
        }
        return child > 0;
    }

    ~TerminalSession() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) {
            close(master);
        }
    }

    // Reads what the terminal shows until `text` has appeared after position
    // `from` of the screen, or the shop has gone quiet for good.
    bool waitFor(const std::string &text, std::size_t from = 0) {
        auto deadline = Clock::now() + patience;
        while (screen.find(text, from) == std::string::npos) {
            if (!readSome(deadline)) {
                return false;
            }
        }
        return true;
    }

    // Waits until the shop has the terminal's echo set as wanted.
    bool waitForEcho(bool wanted) {
        auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            termios settings{};
            if (tcgetattr(master, &settings) == 0 && ((settings.c_lflag & ECHO) != 0) == wanted) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the rest of the screen and returns the shop's exit status, or -1.
    int waitForExit() {
        auto deadline = Clock::now() + patience;
        while (readSome(deadline)) {
        }
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                return -1;  // the destructor kills it
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string &shown() const { return screen; }

    void signal(int signalNumber) const { kill(child, signalNumber); }

  private:
    bool readSome(Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        // Once the shop has closed the terminal, reading it fails with EIO.
        if (got <= 0) {
            return false;
        }
        screen.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int master = -1;
    pid_t child = -1;
    std::string screen;
};

const std::string namePrompt = "Kindly provide your name for identification > ";

void layOutEmptyCatalogue(const ScratchDirectory &directory) {
    for (const char *file : {"clothing.dat", "weapon.dat", "survivalgear.dat"}) {
        directory.writeFile(file, "");
    }
}

TEST(PasswordAtATerminal, IsNotShownAndTheEchoComesBackAfterIt) {
    ScratchDirectory directory;
    layOutEmptyCatalogue(directory);
    TerminalSession session;
    if (!session.start(directory.path())) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_TRUE(session.waitFor("Username > ")) << session.shown();
    session.type("user\n");
    ASSERT_TRUE(session.waitFor("Password > ")) << session.shown();
    // Typed too early, the password would be echoed before the shop had a
    // chance to silence the terminal.
    ASSERT_TRUE(session.waitForEcho(false)) << "the echo was never turned off";
    std::size_t afterPasswordPrompt = session.shown().size();
    session.type("hunter2secret\n");
    ASSERT_TRUE(session.waitFor(namePrompt, afterPasswordPrompt)) << session.shown();

    EXPECT_EQ(session.shown().substr(afterPasswordPrompt), "\r\n" + namePrompt)
        << "only the line break that Enter did not echo follows the password prompt";
    EXPECT_TRUE(session.waitForEcho(true)) << "the echo did not come back";
    session.type("Zed Visible\n");
    ASSERT_TRUE(session.waitFor("Kindly provide your shipping address > ")) << session.shown();
    EXPECT_NE(session.shown().find(namePrompt + "Zed Visible\r\n"), std::string::npos)
        << "the name typed after the password is echoed: " << session.shown();

    session.type("1 Elm Street\ne\nexit\n");
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_EQ(session.shown().find("hunter2secret"), std::string::npos) << session.shown();
}

// Ctrl-Z at the password prompt, then fg, as a customer does in bash: the
// shop continues with the terminal silent again.
TEST(PasswordAtATerminal, IsNotShownAfterTheShopIsStoppedAndContinued) {
    if (access("/bin/bash", X_OK) != 0) {
        GTEST_SKIP() << "no /bin/bash to stop and continue the shop from";
    }
    ScratchDirectory directory;
    layOutEmptyCatalogue(directory);
    TerminalSession session;
    if (!session.start(directory.path(), Launch::shell)) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_TRUE(session.waitFor("$ ")) << session.shown();
    session.type(shop_program::path() + "\n");
    ASSERT_TRUE(session.waitFor("Username > ")) << session.shown();
    session.type("user\n");
    ASSERT_TRUE(session.waitFor("Password > ")) << session.shown();
    ASSERT_TRUE(session.waitForEcho(false)) << "the echo was never turned off";
    std::size_t beforeStop = session.shown().size();
    session.type("\x1a");
    ASSERT_TRUE(session.waitFor("Stopped", beforeStop)) << session.shown();
    ASSERT_TRUE(session.waitFor("$ ", beforeStop)) << session.shown();
    session.type("fg\n");
    // bash names the job once it has read the line and given the terminal
    // its own settings back, and continues the shop after that.
    ASSERT_TRUE(session.waitFor("fg\r\n" + shop_program::path() + "\r\n", beforeStop))
        << session.shown();
    ASSERT_TRUE(session.waitForEcho(false)) << "the echo stayed on after fg: " << session.shown();
    std::size_t afterContinue = session.shown().size();
    session.type("hunter2secret\n");
    ASSERT_TRUE(session.waitFor(namePrompt, afterContinue)) << session.shown();
    session.type("Zed\n1 Elm Street\ne\nexit\n");
    ASSERT_TRUE(session.waitFor("$ ", afterContinue)) << session.shown();
    session.type("exit\n");
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_EQ(session.shown().find("hunter2secret"), std::string::npos) << session.shown();
}

// A shop started under nohup has hang-ups ignored, and still has after the
// password has been read.
TEST(PasswordAtATerminal, LeavesIgnoredHangUpsIgnored) {
    ScratchDirectory directory;
    layOutEmptyCatalogue(directory);
    TerminalSession session;
    if (!session.start(directory.path(), Launch::shopIgnoringHangUps)) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_TRUE(session.waitFor("Username > ")) << session.shown();
    session.type("user\n");
    ASSERT_TRUE(session.waitFor("Password > ")) << session.shown();
    ASSERT_TRUE(session.waitForEcho(false)) << "the echo was never turned off";
    session.type("hunter2secret\n");
    ASSERT_TRUE(session.waitFor(namePrompt)) << session.shown();
    session.signal(SIGHUP);
    session.type("Zed\n");
    EXPECT_TRUE(session.waitFor("Kindly provide your shipping address > ")) << session.shown();
    session.type("1 Elm Street\ne\nexit\n");
    EXPECT_EQ(session.waitForExit(), 0);
}

}  // namespace
