// The system log is opened only when a logger takes messages at its socket;
// here the socket is one of the test's own in a scratch folder, while the
// shop itself always uses the system's.
#include "log/SystemLog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ScratchDirectory.h"

namespace {

// What stands at the socket's path.
enum class Place {
    nothing,
    regularFile,
    // A socket whose logger has gone: the path is left behind.
    closedSocket,
    datagramLogger,
    streamLogger,
};

struct SocketCase {
    const char *name;
    Place place;
    // Empty when the log opens.
    std::string reason;
};

void PrintTo(const SocketCase &socketCase, std::ostream *out) {
    *out << socketCase.name;
}

const SocketCase socketCases[] = {
    {"NoSocket", Place::nothing, "No such file or directory"},
    {"AFileThatIsNoSocket", Place::regularFile, "Connection refused"},
    {"ASocketWhoseLoggerHasGone", Place::closedSocket, "Connection refused"},
    {"ADatagramLogger", Place::datagramLogger, ""},
    // As syslog(3) falls back to a stream, so does the check.
    {"AStreamLogger", Place::streamLogger, ""},
};

// Binds a socket of `type` at `path`; -1 when it cannot.
int bindAt(const std::string &path, int type) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API's own cast
    if (bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && listen(descriptor, 1) != 0)) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

class SystemLogTest : public ::testing::TestWithParam<SocketCase> {
  protected:
    void TearDown() override {
        if (logger >= 0) {
            close(logger);
        }
    }

    ScratchDirectory directory;
    int logger = -1;
};

TEST_P(SystemLogTest, OpensOnlyWhereALoggerTakesMessages) {
    const SocketCase &socketCase = GetParam();
    std::string socketPath = directory.path() + "/log";
    switch (socketCase.place) {
        case Place::nothing:
            break;
        case Place::regularFile:
            directory.writeFile("log", "");
            break;
        case Place::closedSocket:
            ASSERT_GE(logger = bindAt(socketPath, SOCK_DGRAM), 0);
            close(logger);
            logger = -1;
            break;
        case Place::datagramLogger:
            ASSERT_GE(logger = bindAt(socketPath, SOCK_DGRAM), 0);
            break;
        case Place::streamLogger:
            ASSERT_GE(logger = bindAt(socketPath, SOCK_STREAM), 0);
            break;
    }
    std::string error;
    std::unique_ptr<SystemLog> log = SystemLog::open(socketPath, error);
    if (socketCase.reason.empty()) {
        EXPECT_NE(log, nullptr);
        EXPECT_EQ(error, "");
    } else {
        EXPECT_EQ(log, nullptr);
        EXPECT_EQ(error, socketPath + ": " + socketCase.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SystemLogTest, ::testing::ValuesIn(socketCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SystemLogPathTest, IsTheSocketThatSyslogSendsTo) {
    EXPECT_STREQ(SystemLog::socketPath, "/dev/log");
}

}  // namespace
