// What the client command tests start from: a fresh attached load of the plugin, and one
// way to send a command that checks what holds on every path of the guard (return value
// 1, no call the plugin must not make).
#ifndef SHALVEK_TESTS_COMMAND_FIXTURE_H
#define SHALVEK_TESTS_COMMAND_FIXTURE_H

#include <string>
#include <vector>

#include "plugin_fixture.h"

constexpr int kPass = QMM_RESULT_PASS;
constexpr int kDrop = QMM_RESULT_SUPERSEDE;

using Words = std::vector<std::string>;

class CommandTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        if (!HasFatalFailure())
            attach();
    }

    // Sends words (the name first) as client c's command; returns the result code. The
    // trace and console are left holding this command's calls only.
    int send(int c, const Words& words) {
        host->clear_trace();
        EXPECT_EQ(host->command(c, words), 1);
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
        return host->result();
    }

    // A fresh load, attached, for one row of a table.
    void reload() {
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }

    // The callvote report as this host prints it: a report longer than the host's
    // formatter holds gets the argument cut to fit, and the line end kept.
    std::string callvote_report(int c, const std::string& arg) const;
};

// The console lines, with the client number and, for callvote and ref, the argument,
// for a password drop the address.
inline std::string ws_report(int c) {
    return "shalvek: Client " + std::to_string(c) + " attempted to crash server with /ws\n";
}
inline std::string callvote_report(int c, const std::string& arg) {
    return "shalvek: Client " + std::to_string(c) +
           " attempted to exploit callvote bug with command:\n" + arg + "\n";
}

inline std::string imws_report(int c) {
    return "shalvek: Client " + std::to_string(c) + " attempted to crash server with /imws\n";
}
inline std::string ref_report(int c, const std::string& arg) {
    return "shalvek: Client " + std::to_string(c) +
           " attempted to exploit ref bug with command:\n" + arg + "\n";
}
inline std::string flood_report(int c) {
    return "shalvek: Client " + std::to_string(c) + " is flooding commands\n";
}
inline std::string password_report(int c, const std::string& address) {
    return "shalvek: Client " + std::to_string(c) + " attempted too many passwords from ip: " +
           address + "\n";
}

inline std::string CommandTest::callvote_report(int c, const std::string& arg) const {
    const std::string whole = ::callvote_report(c, arg);
    const size_t room = host->format_room();
    if (whole.size() <= room)
        return whole;
    return ::callvote_report(c, arg.substr(0, arg.size() - (whole.size() - room)));
}

#endif
