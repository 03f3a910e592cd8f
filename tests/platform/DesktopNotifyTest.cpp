#include "platform/DesktopNotify.h"

#include "../support/FakeNotifications.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// IsKnownSocket receives only a path, so each row's sockets reach it through this shared set.
std::set<std::string>& Sockets() {
    static std::set<std::string> sockets;
    return sockets;
}
bool IsKnownSocket(const std::string& path) {
    return Sockets().count(path) != 0;
}

TEST(DesktopNotifyTest, TheBusIsTheVariableElseTheUsersSocket) {
    // The first rows also list a socket that a later choice would find, which proves the order:
    // variable, runtime folder, then the folder built from the user id. The lookup uses the plain
    // path, while the address escapes the space as %20.
    struct Case {
        const char* what;
        SessionBusInputs inputs;
        std::set<std::string> sockets;
        const char* expected;
    } cases[] = {
        {"the variable",
         {"unix:path=/x/bus", "/run/user/7", 7},
         {"/run/user/7/bus"},
         "unix:path=/x/bus"},
        {"a systemd unit's runtime folder",
         {"", "/r/u 7", 7},
         {"/r/u 7/bus", "/run/user/7/bus"},
         "unix:path=/r/u%207/bus"},
        {"cron: no variables", {"", "", 7}, {"/run/user/7/bus"}, "unix:path=/run/user/7/bus"},
        {"a relative runtime folder is ignored", {"", "run", 7}, {"run/bus"}, ""},
        {"no session at all", {"", "/r", 7}, {}, ""},
    };
    for (const Case& c : cases) {
        Sockets() = c.sockets;
        EXPECT_EQ(ChooseSessionBusAddress(c.inputs, IsKnownSocket), c.expected) << c.what;
    }
}

class DesktopNotifyBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_unique<PrivateBus>(temp / "bus");
        if (!bus->IsUp()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
    }
    // Declared before bus so that it is destroyed after it, and the daemon's folder outlives the
    // daemon.
    TempFolder temp;
    std::unique_ptr<PrivateBus> bus;
};

TEST_F(DesktopNotifyBusTest, ANotificationReachesTheServerWithOurNameAndEntry) {
    for (const bool bMarkup : {false, true}) {
        // A new server for each pass, so its list holds just the one notice and the markup setting
        // cannot carry over.
        FakeNotificationServer server;
        ASSERT_TRUE(server.Start(bus->Address(), bMarkup));
        const NotifyResult posted =
            PostDesktopNotification(bus->Address(), "Quillfen", "a & <b>\nline 2");
        ASSERT_TRUE(posted) << posted.Message();
        const std::vector<ReceivedNotice> notices = server.Notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].strApp, "Quillfen");
        EXPECT_EQ(notices[0].strSummary, "Quillfen");
        // The entry is not among the arguments, so the posting function must supply it itself.
        EXPECT_EQ(notices[0].strDesktopEntry, "org.quillfen.Quillfen");
        // A server that shows markup gets the characters as entities, so they show as typed.
        EXPECT_EQ(notices[0].strBody, bMarkup ? "a &amp; &lt;b&gt;\nline 2" : "a & <b>\nline 2");
    }
}

TEST_F(DesktopNotifyBusTest, NoServerOrNoBusIsAReasonNotAWait) {
    // Here the bus is up but no server has been started on it; only failure and some message are
    // required, not a particular kind.
    const NotifyResult noServer = PostDesktopNotification(bus->Address(), "Quillfen", "x", 60000);
    EXPECT_FALSE(noServer);
    EXPECT_FALSE(noServer.Message().empty());
    const NotifyResult noSocket =
        PostDesktopNotification("unix:path=" + (temp / "none"), "Quillfen", "x");
    EXPECT_EQ(noSocket.eFailure, NotifyFailure::Bus);
    // rfind with position 0 matches only at the start, so the message must open with the address
    // that was tried.
    EXPECT_EQ(noSocket.Message().rfind("D-Bus unix:path=", 0), 0u) << noSocket.Message();
    const NotifyResult noBus = PostDesktopNotification("", "Quillfen", "x");
    EXPECT_EQ(noBus.eFailure, NotifyFailure::NoBus);
    EXPECT_EQ(noBus.Message(), "D-Bus: no session bus");
}

} // namespace
