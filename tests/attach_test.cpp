// QMM_Attach: the banner first, then the thirteen settings, every time it is called.
#include "plugin_fixture.h"

namespace {

using Attach = PluginTest;

const char kBanner[] = "[shalvek] shalvek v1.0.8 by Dravik\n";

// What one attach does, call by call.
std::vector<std::string> attach_trace() {
    std::vector<std::string> lines = {
        "format \"[shalvek] %s v%s by %s\\n\"",
        "print \"[shalvek] shalvek v1.0.8 by Dravik\\n\"",
    };
    for (const SettingDefault& s : kSettings)
        lines.push_back(std::string("register ") + s.name + " \"" + s.value + "\" 1");
    return lines;
}

void expect_null_first_registrations(const standin::Host& host) {
    for (const standin::Call& call : host.trace) {
        if (call.kind == standin::Call::Register) {
            EXPECT_TRUE(call.null_first) << call.str();
        }
    }
}

TEST_F(Attach, BannerThenTheThirteenSettings) {
    EXPECT_EQ(host->attach(), 1);

    EXPECT_TRUE(TraceIs(host->trace_lines(), attach_trace()));
    expect_null_first_registrations(*host);
    ASSERT_FALSE(host->console.empty());
    EXPECT_EQ(host->console.front(), kBanner);
    // The printed text is the formatter's own result, not a copy made elsewhere.
    ASSERT_GE(host->trace.size(), 2u);
    EXPECT_EQ(host->trace[0].text, kBanner);
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

TEST_F(Attach, DefaultsOnlyWhereTheOperatorSetNothing) {
    // A value from the server's config is there before the plugin loads.
    host->set("sk_maxcon", "8");
    host->attach();

    EXPECT_EQ(host->settings["sk_maxcon"], "8");
    for (const SettingDefault& s : kSettings) {
        if (std::string(s.name) != "sk_maxcon") {
            EXPECT_EQ(host->settings[s.name], s.value) << s.name;
        }
    }
}

TEST_F(Attach, SecondAttachReplacesWhatTheFirstStored) {
    ASSERT_EQ(host->attach(), 1);
    // The host hands a slot at a new address the second time; the plugin must write
    // there from now on and leave the old one alone.
    host->move_result_slot();
    host->clear_trace();
    EXPECT_EQ(host->attach(), 1);

    EXPECT_TRUE(TraceIs(host->trace_lines(), attach_trace()));
    expect_null_first_registrations(*host);
    EXPECT_EQ(host->registered.size(), 2 * kSettings.size());

    host->clear_trace();
    EXPECT_EQ(host->vmMain_Post(GAME_CLIENT_CONNECT, 1), 1);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    EXPECT_EQ(host->old_result(), standin::kResultUnset);
    EXPECT_EQ(host->vmMain(GAME_CLIENT_DISCONNECT, 1), 1);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    EXPECT_EQ(host->old_result(), standin::kResultUnset);
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

TEST_F(Attach, DetachChangesNothing) {
    host->attach();
    host->clear_trace();
    host->detach();
    EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
    // The stored slot stays in use after a detach.
    EXPECT_EQ(host->syscall(G_PRINT), 1);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
}

}  // namespace
