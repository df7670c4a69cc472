// Runs the real shop at a pseudo-terminal, as a customer at a keyboard would
// use it, to see what the screen shows while the password is typed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>

#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "TerminalSession.h"

namespace {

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

// Starts the far side of `session` in `workingDirectory` as `launch` says.
bool start(TerminalSession &session, const std::string &workingDirectory,
           Launch launch = Launch::shop) {
    if (launch == Launch::shell) {
        subprocess::Environment environment = credentials;
        environment.emplace_back("PS1", "$ ");
        return session.start("/bin/bash", {"--norc", "--noprofile", "-i"}, workingDirectory,
                             environment);
    }
    auto prepare = [launch] {
        if (launch == Launch::shopIgnoringHangUps) {
            std::signal(SIGHUP, SIG_IGN);
        }
    };
    return session.start(shop_program::path(), {}, workingDirectory, credentials, prepare);
}

const std::string namePrompt = "Kindly provide your name for identification > ";

void layOutEmptyCatalogue(const ScratchDirectory &directory) {
    for (const char *file : {"clothing.dat", "weapon.dat", "survivalgear.dat"}) {
        directory.writeFile(file, "");
    }
}

// Types the username and waits until the shop asks for the password with
// the echo off; typed too early, the password would be echoed before the
// shop had a chance to silence the terminal.
void reachThePasswordPrompt(TerminalSession &session) {
    ASSERT_TRUE(session.waitFor("Username > ")) << session.shown();
    session.type("user\n");
    ASSERT_TRUE(session.waitFor("Password > ")) << session.shown();
    ASSERT_TRUE(session.waitForEcho(false)) << "the echo was never turned off";
}

TEST(PasswordAtATerminal, IsNotShownAndTheEchoComesBackAfterIt) {
    ScratchDirectory directory;
    layOutEmptyCatalogue(directory);
    TerminalSession session;
    if (!start(session, directory.path())) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_NO_FATAL_FAILURE(reachThePasswordPrompt(session));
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
    if (!start(session, directory.path(), Launch::shell)) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_TRUE(session.waitFor("$ ")) << session.shown();
    session.type(shop_program::path() + "\n");
    ASSERT_NO_FATAL_FAILURE(reachThePasswordPrompt(session));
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
    if (!start(session, directory.path(), Launch::shopIgnoringHangUps)) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_NO_FATAL_FAILURE(reachThePasswordPrompt(session));
    session.type("hunter2secret\n");
    ASSERT_TRUE(session.waitFor(namePrompt)) << session.shown();
    session.signal(SIGHUP);
    session.type("Zed\n");
    EXPECT_TRUE(session.waitFor("Kindly provide your shipping address > ")) << session.shown();
    session.type("1 Elm Street\ne\nexit\n");
    EXPECT_EQ(session.waitForExit(), 0);
}

}  // namespace
