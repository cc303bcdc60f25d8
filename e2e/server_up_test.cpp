// The rig itself: a server of this pairing comes up with the plugin loaded (or, for the
// control, without it) and answers on loopback.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "server.h"

namespace {

using e2e::Server;
using e2e::ThisPairing;

// The lines each host prints once it has loaded the plugin file.
std::string HostLoadedLine() {
    const auto& pairing = ThisPairing();
    if (pairing.host == "qmm2") {
        std::string entry = pairing.plugin.substr(pairing.plugin.rfind('/') + 1);
        return "(QMM) Plugin \"qmmaddons/shalvek/" + entry + "\" loaded";
    }
    return "Successfully attached plugin \"shalvek\"";
}

TEST(ServerUp, LoadsThePluginOnlyWhenListedAndAnswers) {
    Server server(ThisPairing(), {});
    const std::string banner = "[shalvek] shalvek v1.0.8 by Dravik";
    if (ThisPairing().guarded()) {
        EXPECT_TRUE(server.wait_for(banner)) << server.tail();
        EXPECT_TRUE(server.wait_for(HostLoadedLine())) << server.tail();
    } else {
        EXPECT_EQ(server.console().find(banner), std::string::npos) << server.tail();
    }
    const std::string status = server.query("getstatus");
    EXPECT_EQ(status.rfind("statusResponse\n", 0), 0u) << status;
    EXPECT_NE(status.find("\\mapname\\e2etest"), std::string::npos) << status;
    // rcon answers with the password the rig gave this server.
    EXPECT_NE(server.rcon("status").find("e2etest"), std::string::npos) << server.tail();
}

// A server that ends before it answers fails its test at once, with the end of its
// console, and leaves no process behind.
TEST(ServerUp, OneThatDoesNotComeUpFailsWithTheEndOfItsConsole) {
    e2e::ServerSettings settings;
    // An exec of a missing file is a line both engines print.
    settings.commands = {"exec the-rig-stops-here.cfg", "quit"};
    try {
        Server server(ThisPairing(), settings);
        FAIL() << "the server came up";
    } catch (const std::runtime_error& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("ended before it answered; its console ends:"), std::string::npos)
            << what;
        EXPECT_NE(what.find("the-rig-stops-here.cfg"), std::string::npos) << what;
    }
}

}  // namespace
