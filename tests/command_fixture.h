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

// A client's text as a report prints it: each control byte spelled out, so that the
// text stays on its line.
inline std::string printed(const std::string& text) {
    std::string out;
    for (unsigned char b : text) {
        if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b == '\t')
            out += "\\t";
        else if (b < 0x20 || b == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            out += std::string("\\x") + kHex[b >> 4] + kHex[b & 0xf];
        } else
            out += static_cast<char>(b);
    }
    return out;
}

// The console lines, with the client number and, for callvote and ref, the argument
// as printed, for a password drop the address.
inline std::string ws_report(int c) {
    return "shalvek: Client " + std::to_string(c) + " attempted to crash server with /ws\n";
}
inline std::string callvote_report_printing(int c, const std::string& shown) {
    return "shalvek: Client " + std::to_string(c) +
           " attempted to exploit callvote bug with command:\n" + shown + "\n";
}
inline std::string callvote_report(int c, const std::string& arg) {
    return callvote_report_printing(c, printed(arg));
}

inline std::string imws_report(int c) {
    return "shalvek: Client " + std::to_string(c) + " attempted to crash server with /imws\n";
}
inline std::string ref_report(int c, const std::string& arg) {
    return "shalvek: Client " + std::to_string(c) +
           " attempted to exploit ref bug with command:\n" + printed(arg) + "\n";
}
inline std::string flood_report(int c) {
    return "shalvek: Client " + std::to_string(c) + " is flooding commands\n";
}
inline std::string password_report(int c, const std::string& address) {
    return "shalvek: Client " + std::to_string(c) + " attempted too many passwords from ip: " +
           address + "\n";
}

// Cut to the host's formatter, the argument loses whole bytes from its end, a
// spelled-out one never in part.
inline std::string CommandTest::callvote_report(int c, const std::string& arg) const {
    const size_t room = host->format_room();
    std::string cut = arg;
    while (::callvote_report(c, cut).size() > room)
        cut.pop_back();
    return ::callvote_report(c, cut);
}

#endif
