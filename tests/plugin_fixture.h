// What every plugin test starts from: a fresh private load of the built plugin in the
// stand-in host, so the per-client tables are empty whatever ran before.
#ifndef SHALVEK_TESTS_PLUGIN_FIXTURE_H
#define SHALVEK_TESTS_PLUGIN_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "standin_host.h"

// The thirteen settings the plugin registers, in registration order, with their
// defaults: six numbers, the list of addresses exempt from sk_maxcon, then the six
// numbers of the flood and password limits.
struct SettingDefault {
    const char* name;
    const char* value;
    bool number;
};
inline const std::vector<SettingDefault> kSettings = {
    {"sk_userinfo", "1", true},    {"sk_ws", "1", true},       {"sk_teamchanges", "3", true},
    {"sk_namechanges", "0", true}, {"sk_callvote", "1", true}, {"sk_maxcon", "3", true},
    {"sk_maxcon_exempt", "", false},
    {"sk_passwordtries", "3", true},  {"sk_passwordwindow", "600", true},
    {"sk_floodburst", "6", true},     {"sk_floodwait", "1000", true},
    {"sk_userinfoburst", "5", true},  {"sk_userinfowait", "1000", true},
};

// What a connect that reaches the per-address count reads of the exemption list.
inline const char kExemptRead[] = "string_setting sk_maxcon_exempt 256";

inline std::string join_lines(const std::vector<std::string>& lines) {
    std::ostringstream out;
    for (const std::string& line : lines)
        out << "    " << line << "\n";
    return lines.empty() ? "    (no calls)\n" : out.str();
}

// Whole traces compared at once: on a mismatch both are printed, one call a line, so
// an order fault reads at a glance.
inline ::testing::AssertionResult TraceIs(const std::vector<std::string>& actual,
                                          const std::vector<std::string>& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "trace differs\n  expected:\n"
                                         << join_lines(expected) << "  actual:\n"
                                         << join_lines(actual);
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host = standin::Host::load(standin::Host::default_plugin_path(), &error);
        ASSERT_TRUE(host) << error;
    }

    // Attaches and forgets attach's own calls, so the trace starts at the test's first
    // event.
    void attach() {
        EXPECT_EQ(host->attach(), 1);
        host->clear_trace();
    }

    // Every sk_ number setting to one value, as an operator's config could.
    void set_all_settings(const std::string& value) {
        for (const SettingDefault& s : kSettings)
            if (s.number)
                host->set(s.name, value);
    }

    std::unique_ptr<standin::Host> host;
};

#endif
