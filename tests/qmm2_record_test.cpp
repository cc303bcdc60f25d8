// What a QMM2 host reads of the plugin before and at attach: the record, and an attach
// and a detach as that host makes them.
#include "plugin_fixture.h"

namespace {

using Qmm2Record = PluginTest;

TEST_F(Qmm2Record, ReadBeforeAnyAttach) {
    ASSERT_EQ(host->kind(), standin::HostKind::Qmm2);
    const qmm2_plugininfo_t* info = host->query_qmm2();
    ASSERT_NE(info, nullptr);

    // 4:0 loads in every 4.x host; a higher minor version is refused by older ones.
    EXPECT_EQ(info->interface_major, 4);
    EXPECT_EQ(info->interface_minor, 0);
    EXPECT_STREQ(info->name, "shalvek");
    EXPECT_STREQ(info->version, "1.0.8");
    EXPECT_STREQ(info->author, "Dravik");
    // The same texts as the QMM 1.x record: one plugin, whichever host loads it.
    ASSERT_NE(info->description, nullptr);
    EXPECT_NE(std::string(info->description).find("ET"), std::string::npos);
    ASSERT_NE(info->url, nullptr);
    EXPECT_STRNE(info->url, "");
    ASSERT_NE(info->logtag, nullptr) << "a null log tag aborts a host's `qmm plugin` command";
    EXPECT_STRNE(info->logtag, "");
    EXPECT_EQ(info->reserved1, 0);
    EXPECT_EQ(info->reserved2, 0);

    EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
    EXPECT_EQ(host->result(), QMM2_RESULT_UNUSED);
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

// A host that takes the record for an old one writes its first two words; that must
// land in writable memory, and the record must stay the plugin id after it.
TEST_F(Qmm2Record, WritableForTheLifeOfThePlugin) {
    qmm2_plugininfo_t* info = host->query_qmm2();
    const intptr_t major = info->interface_major;
    info->interface_major = major;  // a crash here is the fault
    attach();
    EXPECT_EQ(host->query_qmm2(), info);
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

// Every helper call carries the record's address; the stand-in checks it, so a
// banner and a guarded event without a fault show the id is right on every path.
TEST_F(Qmm2Record, HelpersCalledWithThePluginsOwnId) {
    EXPECT_EQ(host->attach(), 1);
    host->userinfo[3] = "\\ip\\203.0.113.7:27960";
    host->set("sk_maxcon", "-1");
    host->connect(3);
    EXPECT_EQ(host->result(), QMM2_RESULT_SUPERSEDE);
    host->command(3, {"ws", "5000"});
    EXPECT_EQ(host->result(), QMM2_RESULT_SUPERSEDE);
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

// Event arguments are the engine's ints in words whose upper half, on x86_64, means
// nothing: client 5 with anything above it is client 5, and -1 is never a slot.
TEST_F(Qmm2Record, EventArgumentsCountByTheirLow32Bits) {
    const uint32_t uppers[] = {0, 0xffffffffu, 0xdeadbeefu, 1};
    for (uint32_t upper : uppers) {
        SCOPED_TRACE(testing::Message() << "upper half " << std::hex << upper);
        SetUp();
        attach();
        host->qmm2_upper_half = upper;
        host->set("sk_maxcon", "-1");  // every connect that reaches the count is refused
        host->userinfo[5] = "\\ip\\203.0.113.7:27960";
        host->connect(5);
        EXPECT_EQ(host->result(), QMM2_RESULT_SUPERSEDE) << "the guard ran for client 5";
        ASSERT_EQ(host->console.size(), 1u);
        EXPECT_EQ(host->console[0],
                  "shalvek: removed client 5, too many connections from ip: 203.0.113.7\n");
        host->clear_trace();
        EXPECT_EQ(host->vmMain(GAME_CLIENT_CONNECT, -1), 1);
        EXPECT_EQ(host->result(), QMM2_RESULT_IGNORED);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
}

// The host calls QMM_Detach without an attach when it gives up on a plugin.
TEST_F(Qmm2Record, DetachWithoutAttach) {
    host->detach();
    EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

}  // namespace
