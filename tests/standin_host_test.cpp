// The stand-in host and engine themselves: every plugin test leans on them answering as
// the engine does, and on their catching a call the plugin must not make. They load a
// probe module that only echoes what it is handed, so these tests do not depend on the
// plugin being right.
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "platform.h"
#include "plugin_fixture.h"

namespace {

using namespace std::string_literals;
using standin::engine_syscall;
using standin::Host;

class StandinHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host = Host::load(PROBE_PLUGIN, &error);
        ASSERT_TRUE(host) << error;
        host->attach();
        host->clear_trace();
    }

    intptr_t argv(int index, char* buffer, int size) {
        return engine_syscall(G_ARGV, index, reinterpret_cast<intptr_t>(buffer), size);
    }
    intptr_t get_userinfo(int client, char* buffer, int size) {
        return engine_syscall(G_GET_USERINFO, client, reinterpret_cast<intptr_t>(buffer), size);
    }

    std::unique_ptr<Host> host;
};

// A 12-byte buffer filled with '#', so what was written, its terminator and what was
// left alone all show in one string.
struct Buffer {
    char bytes[12];
    Buffer() { memset(bytes, '#', sizeof bytes); }
    std::string all() const { return std::string(bytes, sizeof bytes); }
};

TEST_F(StandinHost, ArgvCutsToFitAndTerminates) {
    const struct {
        int line;
        int index;
        int size;
        std::string buffer;  // the whole buffer afterwards
    } rows[] = {
        {__LINE__, 1, 12, "map oasis\0##"s},
        {__LINE__, 1, 10, "map oasis\0##"s},  // exactly fits with its terminator
        {__LINE__, 1, 9, "map oasi\0###"s},   // one short: the last character goes
        {__LINE__, 1, 4, "map\0########"s},
        {__LINE__, 1, 1, "\0###########"s},   // room for the terminator only
        {__LINE__, 1, 0, "############"s},    // no room: nothing written
        {__LINE__, 1, -5, "############"s},
        {__LINE__, 0, 12, "callvote\0###"s},
        {__LINE__, 2, 12, "\0###########"s},  // an empty word
        {__LINE__, 3, 12, "\0###########"s},  // past the last word: empty text
        {__LINE__, -1, 12, "\0###########"s},
    };
    host->args = {"callvote", "map oasis", ""};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        Buffer buffer;
        host->clear_trace();
        argv(row.index, buffer.bytes, row.size);
        EXPECT_EQ(buffer.all(), row.buffer);
        ASSERT_EQ(host->trace.size(), 1u);
        EXPECT_EQ(host->trace[0].str(),
                  "argv " + std::to_string(row.index) + " " + std::to_string(row.size));
        const std::string written = row.size > 0 ? row.buffer.substr(0, row.buffer.find('\0')) : "";
        EXPECT_EQ(host->trace[0].text, written);
    }
    EXPECT_TRUE(host->faults.empty());
}

// A setting's text, as the exemption list is read: cut to the size given, terminated,
// the empty text for a name never set; a null name or buffer is a fault.
TEST_F(StandinHost, SettingTextCutsToFitAndTerminates) {
    const struct {
        int line;
        const char* name;
        int size;
        std::string buffer;
    } rows[] = {
        {__LINE__, "sk_list", 12, "10.0.0.0/8\0#"s},
        {__LINE__, "sk_list", 11, "10.0.0.0/8\0#"s},  // exactly fits
        {__LINE__, "sk_list", 5, "10.0\0#######"s},
        {__LINE__, "sk_list", 1, "\0###########"s},
        {__LINE__, "sk_list", 0, "############"s},
        {__LINE__, "sk_never_set", 12, "\0###########"s},
        {__LINE__, "sv_maxclients", 12, "20\0#########"s},
    };
    host->set("sk_list", "10.0.0.0/8");
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        Buffer buffer;
        host->clear_trace();
        engine_syscall(G_CVAR_VARIABLE_STRING_BUFFER, reinterpret_cast<intptr_t>(row.name),
                       reinterpret_cast<intptr_t>(buffer.bytes), row.size);
        EXPECT_EQ(buffer.all(), row.buffer);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {std::string("string_setting ") + row.name +
                                                  " " + std::to_string(row.size)}));
    }
    EXPECT_TRUE(host->faults.empty());

    Buffer buffer;
    host->clear_trace();
    engine_syscall(G_CVAR_VARIABLE_STRING_BUFFER, 0, reinterpret_cast<intptr_t>(buffer.bytes), 12);
    engine_syscall(G_CVAR_VARIABLE_STRING_BUFFER, reinterpret_cast<intptr_t>("sk_list"), 0, 12);
    EXPECT_EQ(host->faults.size(), 2u);
    EXPECT_EQ(buffer.all(), "############"s);
}

TEST_F(StandinHost, ArgcCountsTheName) {
    host->args = {"team", "r"};
    EXPECT_EQ(engine_syscall(G_ARGC), 2);
    host->args.clear();
    EXPECT_EQ(engine_syscall(G_ARGC), 0);
    EXPECT_TRUE(TraceIs(host->trace_lines(), {"argc", "argc"}));
}

TEST_F(StandinHost, UserinfoCutsToFitAndTerminates) {
    const struct {
        int line;
        int size;
        std::string buffer;
    } rows[] = {
        {__LINE__, 12, "\\name\\abc\0##"s},
        {__LINE__, 10, "\\name\\abc\0##"s},  // exactly fits
        {__LINE__, 6, "\\name\0######"s},
        {__LINE__, 1, "\0###########"s},
        {__LINE__, 0, "############"s},
    };
    host->userinfo[5] = "\\name\\abc";
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        Buffer buffer;
        host->clear_trace();
        get_userinfo(5, buffer.bytes, row.size);
        EXPECT_EQ(buffer.all(), row.buffer);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {"get_userinfo 5 " + std::to_string(row.size)}));
    }

    host->clear_trace();
    engine_syscall(G_SET_USERINFO, 63, reinterpret_cast<intptr_t>("\\name\\x"));
    EXPECT_EQ(host->userinfo[63], "\\name\\x");
    EXPECT_TRUE(TraceIs(host->trace_lines(), {"set_userinfo 63 \"\\\\name\\\\x\""}));
    EXPECT_TRUE(host->faults.empty());
}

TEST_F(StandinHost, UserinfoOfNoSlotIsAFault) {
    const struct {
        int line;
        int client;
    } rows[] = {
        {__LINE__, -1}, {__LINE__, MAX_CLIENTS}, {__LINE__, 1000}, {__LINE__, INT32_MIN},
    };
    for (std::string& info : host->userinfo)
        info = "\\ip\\1.2.3.4";
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        host->clear_trace();
        host->faults.clear();
        Buffer buffer;
        get_userinfo(row.client, buffer.bytes, sizeof buffer.bytes);
        // The caller still gets a terminated text to read.
        EXPECT_EQ(buffer.all(), "\0###########"s);
        engine_syscall(G_SET_USERINFO, row.client, reinterpret_cast<intptr_t>("\\ip\\x"));
        const std::string n = std::to_string(row.client);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {"fault get_userinfo of client " + n,
                                                  "fault set_userinfo of client " + n}));
        EXPECT_EQ(host->faults.size(), 2u);
    }
    for (const std::string& info : host->userinfo)
        EXPECT_EQ(info, "\\ip\\1.2.3.4");
}

// A user-info holds at most 1023 characters. A longer text handed back is a fault, and
// the engine looks no further than 1024 bytes for its end, so a buffer of exactly that
// size left without a terminator is not read past (the sanitizer builds would see it).
TEST_F(StandinHost, WrittenBackUserinfoOverItsCapacityIsAFault) {
    const struct {
        int line;
        size_t length;  // characters before the terminator
        size_t block;   // bytes of the heap block holding them
        bool fault;
    } rows[] = {
        {__LINE__, 1023, 1024, false},  // the most a user-info holds
        {__LINE__, 1024, 1024, true},   // no terminator inside the block
        {__LINE__, 2000, 2001, true},   // terminated, but far too long
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        host->clear_trace();
        host->faults.clear();
        host->userinfo[7] = "\\ip\\1.2.3.4";
        std::unique_ptr<char[]> text(new char[row.block]);
        memset(text.get(), 'x', row.block);
        if (row.length < row.block)
            text[row.length] = '\0';
        engine_syscall(G_SET_USERINFO, 7, reinterpret_cast<intptr_t>(text.get()));
        EXPECT_EQ(host->faults.size(), row.fault ? 1u : 0u);
        EXPECT_EQ(host->userinfo[7], row.fault ? "\\ip\\1.2.3.4" : std::string(row.length, 'x'));
    }
}

TEST_F(StandinHost, UnknownEngineCallsAreFaults) {
    // Neighbours of the calls answered, and numbers no call has.
    const intptr_t calls[] = {1, 4, 8, 11, 21, 24, -1, 1000, INT32_MIN};
    for (intptr_t call : calls) {
        SCOPED_TRACE(testing::Message() << "engine call " << call);
        host->clear_trace();
        host->faults.clear();
        EXPECT_EQ(engine_syscall(call, 1, 2, 3), 0);
        const std::string what = "engine call " + std::to_string(call);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {"fault " + what}));
        EXPECT_EQ(host->faults, std::vector<std::string>{what});
    }
}

TEST_F(StandinHost, HelperEntriesBesideTheTwoAreFaults) {
    // The table viewed as the plain list of addresses the plugin sees, counted from 1.
    auto entries = reinterpret_cast<helper_unused_t*>(standin::helper_table());
    for (int entry : {1, 3, 4, 5, 7, 8, 9, 10}) {
        SCOPED_TRACE(testing::Message() << "helper entry " << entry);
        host->clear_trace();
        host->faults.clear();
        entries[entry - 1]();
        EXPECT_TRUE(TraceIs(host->trace_lines(), {"fault helper entry " + std::to_string(entry)}));
        EXPECT_EQ(host->faults.size(), 1u);
    }
}

// As QMM 1.1.3's: 8 rotating buffers of 1024 bytes, each result cut by vsnprintf.
TEST_F(StandinHost, FormatterKeepsEightResultsOf1023Characters) {
    pluginfuncs_t* helpers = standin::helper_table();
    const char* first = helpers->format("client %d from %s\n", 7, "1.2.3.4");
    EXPECT_STREQ(first, "client 7 from 1.2.3.4\n");
    ASSERT_EQ(host->trace.size(), 1u);
    EXPECT_EQ(host->trace[0].str(), "format \"client %d from %s\\n\"");
    EXPECT_EQ(host->trace[0].text, "client 7 from 1.2.3.4\n");

    const char* results[8] = {first};
    for (int i = 1; i < 8; ++i)
        results[i] = helpers->format("%d", i);
    EXPECT_STREQ(results[0], "client 7 from 1.2.3.4\n");
    EXPECT_STREQ(results[1], "1");
    EXPECT_STREQ(results[7], "7");
    // The ninth takes the first one's buffer.
    EXPECT_EQ(helpers->format("e"), first);

    // A result longer than a buffer is cut, terminated, and the trace holds it so.
    const std::string wide(5000, 'w');
    EXPECT_EQ(strlen(helpers->format("%s", wide.c_str())), 1023u);
    EXPECT_EQ(host->trace.back().text, wide.substr(0, 1023));
    EXPECT_TRUE(host->faults.empty());
}

TEST_F(StandinHost, IntegerReaderReadsLikeAtoi) {
    const struct {
        int line;
        const char* text;  // null: the setting does not exist
        int32_t value;
    } rows[] = {
        {__LINE__, "3", 3},
        {__LINE__, "-1", -1},
        {__LINE__, " 12abc", 12},  // leading blanks skipped, stops at the first non-digit
        {__LINE__, "abc", 0},
        {__LINE__, "", 0},
        {__LINE__, "1.9", 1},
        // Beyond 32 bits: the ends, as on the 32-bit engine, in either build.
        {__LINE__, "99999999999", INT32_MAX},
        {__LINE__, "-99999999999", INT32_MIN},
        {__LINE__, nullptr, 0},
    };
    pluginfuncs_t* helpers = standin::helper_table();
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        host->settings.erase("sk_probe");
        if (row.text)
            host->set("sk_probe", row.text);
        host->clear_trace();
        EXPECT_EQ(helpers->getint("sk_probe"), row.value);
        ASSERT_EQ(host->trace.size(), 1u);
        EXPECT_EQ(host->trace[0].str(), "getint sk_probe");
        EXPECT_EQ(host->trace[0].value, row.value);
    }
    // The engine's own setting is there before any plugin registers anything.
    EXPECT_EQ(helpers->getint("sv_maxclients"), 20);
}

TEST_F(StandinHost, RegistrationKeepsAValueSetBefore) {
    host->set("sk_b", "9");
    engine_syscall(G_CVAR_REGISTER, 0, reinterpret_cast<intptr_t>("sk_a"),
                   reinterpret_cast<intptr_t>("1"), 1);
    engine_syscall(G_CVAR_REGISTER, reinterpret_cast<intptr_t>("x"),
                   reinterpret_cast<intptr_t>("sk_b"), reinterpret_cast<intptr_t>("2"), 0);

    EXPECT_EQ(host->settings["sk_a"], "1");
    EXPECT_EQ(host->settings["sk_b"], "9");
    EXPECT_EQ(host->registered, (std::vector<std::string>{"sk_a", "sk_b"}));
    EXPECT_TRUE(TraceIs(host->trace_lines(), {"register sk_a \"1\" 1", "register sk_b \"2\" 0"}));
    ASSERT_EQ(host->trace.size(), 2u);
    EXPECT_TRUE(host->trace[0].null_first);
    EXPECT_FALSE(host->trace[1].null_first);
}

TEST_F(StandinHost, PrintAndClockReachTheTrace) {
    host->clock = 0xfffffffeu;  // near the wrap: the engine's count is 32 bits
    EXPECT_EQ(static_cast<uint32_t>(engine_syscall(G_MILLISECONDS)), 0xfffffffeu);
    engine_syscall(G_PRINT, reinterpret_cast<intptr_t>("a\n"));
    EXPECT_EQ(host->console, std::vector<std::string>{"a\n"});
    EXPECT_TRUE(TraceIs(host->trace_lines(), {"milliseconds", "print \"a\\n\""}));
}

TEST_F(StandinHost, TextsRenderWithCEscapes) {
    const struct {
        int line;
        std::string text;
        std::string shown;
    } rows[] = {
        {__LINE__, "plain", "print \"plain\""},
        {__LINE__, "a\nb\r", "print \"a\\nb\\r\""},
        {__LINE__, "\\name\\x", "print \"\\\\name\\\\x\""},
        {__LINE__, "say \"hi\"", "print \"say \\\"hi\\\"\""},
        {__LINE__, "\t\x01\x7f", "print \"\\x09\\x01\\x7f\""},  // other control bytes in hex
        {__LINE__, "", "print \"\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        standin::Call call{standin::Call::Print, {}, row.text};
        EXPECT_EQ(call.str(), row.shown);
    }
}

TEST_F(StandinHost, HooksGetTheirArgumentsAndAFreshSlot) {
    // The probe echoes cmd + 10 a0 + 100 a1 + 1000 a2 + 10000 (sum of the rest).
    EXPECT_EQ(host->vmMain(9, 1, 2, 3), 3219);
    EXPECT_EQ(host->result(), 9);
    // Event 0 leaves the slot alone in the probe: the preset must show, not the 9.
    EXPECT_EQ(host->vmMain(0, 4), 40);
    EXPECT_EQ(host->result(), standin::kResultUnset);
    EXPECT_EQ(host->vmMain_Post(1, 2, 3, 4), 4321);
    EXPECT_EQ(host->syscall(5, 6, 7, 8), 8765);
    EXPECT_EQ(host->syscall_Post(1, 1, 1, 1), 1111);
    EXPECT_EQ(host->command(2, {"team", "r"}), 26);
    EXPECT_EQ(host->args, (std::vector<std::string>{"team", "r"}));
}

TEST_F(StandinHost, MovedResultSlotIsTheOneHanded) {
    host->move_result_slot();
    host->attach();
    host->vmMain(4);
    EXPECT_EQ(host->result(), 4);
    EXPECT_EQ(host->old_result(), standin::kResultUnset);
}

TEST_F(StandinHost, EachLoadIsItsOwnInstance) {
    std::string error;
    auto other = Host::load(PROBE_PLUGIN, &error);
    ASSERT_TRUE(other) << error;
    EXPECT_NE(other->query(), host->query());
}

// The environment, changed and put back as each system lets a program do it. On Windows
// a variable set to the empty text is removed.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

TEST(StandinLoad, FailuresNameTheFile) {
    const std::string suffix = standin::platform::kLibrarySuffix;
    const std::string junk =
        testing::TempDir() + "shalvek-junk-" + std::to_string(getpid()) + suffix;
    {
        std::ofstream out(junk, std::ios::binary);
        ASSERT_TRUE(out << "not a shared object") << junk;
    }

    const struct {
        int line;
        std::string path;
        std::string says;
    } rows[] = {
        {__LINE__, "/nonexistent/shalvek_qmm" + suffix, "cannot open"},
        {__LINE__, junk, "cannot load"},
        {__LINE__, PROBE_PLUGIN_LACKING, "no entry point QMM_syscall_Post"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::string error;
        EXPECT_EQ(Host::load(row.path, &error), nullptr);
        EXPECT_EQ(error.rfind(row.path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
    }
    remove(junk.c_str());
}

TEST(StandinLoad, PluginPathCanBeOverridden) {
    const std::string suffix = standin::platform::kLibrarySuffix;
    const char* given = getenv("SHALVEK_PLUGIN");
    const std::string saved = given ? given : "";
    unset_env("SHALVEK_PLUGIN");
    const std::string built = Host::default_plugin_path();
    // The build's first artefact: shalvek_qmm.so, or shalvek_qmm2_x86_64.so where
    // QMM 1.x is not built (a shalvek_qmm2 DLL on Windows).
    EXPECT_NE(built.find("/shalvek_qmm"), std::string::npos) << built;
    const std::string built_tests = Host::testexports_plugin_path();
    EXPECT_NE(built_tests.find("_testexports" + suffix), std::string::npos) << built_tests;
    set_env("SHALVEK_PLUGIN", ("/elsewhere/shalvek_qmm2_i386" + suffix).c_str());
    EXPECT_EQ(Host::default_plugin_path(), "/elsewhere/shalvek_qmm2_i386" + suffix);
    // The test build of a named artefact is the one beside it.
    EXPECT_EQ(Host::testexports_plugin_path(),
              "/elsewhere/shalvek_qmm2_i386_testexports" + suffix);
    set_env("SHALVEK_PLUGIN", "");  // set but empty counts as not set
    EXPECT_EQ(Host::default_plugin_path(), built);
    EXPECT_EQ(Host::testexports_plugin_path(), built_tests);
    if (given)
        set_env("SHALVEK_PLUGIN", saved.c_str());
    else
        unset_env("SHALVEK_PLUGIN");
}

// The QMM2 stand-in: it tells a QMM2 record from a QMM 1.x one, refuses what the real
// host refuses, and records what that host would warn of or trip over.
std::unique_ptr<Host> load_qmm2(const char* path) {
    std::string error;
    std::unique_ptr<Host> host = Host::load(path, &error);
    EXPECT_TRUE(host) << error;
    return host;
}

TEST(StandinQmm2, TellsTheHostFromTheRecord) {
    std::unique_ptr<Host> qmm1 = load_qmm2(PROBE_PLUGIN);
    std::unique_ptr<Host> qmm2 = load_qmm2(PROBE_QMM2);
    ASSERT_TRUE(qmm1 && qmm2);
    EXPECT_EQ(qmm1->kind(), standin::HostKind::Qmm1);
    EXPECT_STREQ(qmm1->host_name(), "QMM 1.x");
    EXPECT_EQ(qmm2->kind(), standin::HostKind::Qmm2);
    EXPECT_STREQ(qmm2->host_name(), "QMM2");
    EXPECT_TRUE(qmm2->faults.empty()) << join_lines(qmm2->faults);
    EXPECT_EQ(qmm2->attach(), 1);
    EXPECT_EQ(qmm2->query_qmm2(), qmm2->record());
}

TEST(StandinQmm2, RecordsWhatTheRealHostRefuses) {
    const struct {
        int line;
        const char* plugin;
        std::string fault;
    } rows[] = {
        // A minor version above the host's own, and another major one.
        {__LINE__, PROBE_QMM2_MINOR4, "record of interface 4:4, which a 4:3 host refuses"},
        {__LINE__, PROBE_QMM2_MAJOR5, "record of interface 5:0, which a 4:3 host refuses"},
        // A host that takes it for an old record writes into it.
        {__LINE__, PROBE_QMM2_CONST, "record in read-only memory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::unique_ptr<Host> host = load_qmm2(row.plugin);
        ASSERT_TRUE(host);
        EXPECT_EQ(host->faults, std::vector<std::string>{row.fault});
    }
}

char g_writable_byte = 0x5a;

// The record check needs no /proc: it tells each kind of memory apart by the kernel's
// own answer, leaves the byte as it was, and survives an address that is not mapped.
TEST(StandinPlatform, TellsWritableMemoryWithoutChangingIt) {
    using standin::platform::Memory;
    static const char kConstant[] = "constant";
    const struct {
        int line;
        const void* at;
        Memory expected;
    } rows[] = {
        {__LINE__, &g_writable_byte, Memory::Writable},
        {__LINE__, kConstant, Memory::ReadOnly},
        {__LINE__, reinterpret_cast<const void*>(&engine_syscall), Memory::ReadOnly},
        {__LINE__, nullptr, Memory::ReadOnly},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(standin::platform::writable(row.at), row.expected);
    }
    EXPECT_EQ(g_writable_byte, 0x5a);
    EXPECT_STREQ(kConstant, "constant");
}

// With no file descriptor left for its pipe, the check says it cannot tell rather than
// calling the memory read-only. (Windows asks VirtualQuery, which needs no descriptor.)
#ifndef _WIN32
TEST(StandinPlatform, CannotTellWithoutAFreeDescriptor) {
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowest_free = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const auto memory = standin::platform::writable(&g_writable_byte);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(memory, standin::platform::Memory::Unknown);
}
#endif

TEST(StandinQmm2, PresetsMinusTwoAndFaultsAPreHookThatLeavesIt) {
    std::unique_ptr<Host> host = load_qmm2(PROBE_QMM2);
    ASSERT_TRUE(host);
    host->attach();
    const intptr_t leave = 99;  // the probe writes nothing for this number
    host->vmMain(leave);
    EXPECT_EQ(host->result(), QMM2_RESULT_UNUSED);
    host->syscall(leave);
    EXPECT_EQ(host->faults, (std::vector<std::string>{"vmMain(99) did not set the result",
                                                      "syscall(99) did not set the result"}));
    // The real host has no such warning for the Post hooks.
    host->faults.clear();
    host->vmMain_Post(leave);
    host->syscall_Post(leave);
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    host->vmMain(1);
    EXPECT_EQ(host->result(), QMM2_RESULT_IGNORED);
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

TEST(StandinQmm2, HelpersTakeThePluginsOwnIdAndOnlyTwoAreCalled) {
    std::unique_ptr<Host> host = load_qmm2(PROBE_QMM2);
    ASSERT_TRUE(host);
    host->attach();
    host->set("sv_maxclients", "24");
    EXPECT_EQ(host->vmMain(96), 24);  // GetIntCvar with the record's address
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    host->vmMain(98);
    host->vmMain(97);
    EXPECT_EQ(host->faults, (std::vector<std::string>{"qmm2 helper 1 with another plugin id",
                                                      "qmm2 helper 0"}));
}

// The engine hands QMM2 ints, which it passes on as words: on x86_64 a negative number
// arrives with a zero upper half.
TEST(StandinQmm2, EventArgumentsAreThe32BitIntsZeroExtended) {
    std::unique_ptr<Host> host = load_qmm2(PROBE_QMM2);
    ASSERT_TRUE(host);
    host->attach();
    const intptr_t minus_one = sizeof(intptr_t) == 8 ? static_cast<intptr_t>(0xffffffffu) : -1;
    EXPECT_EQ(host->vmMain(GAME_CLIENT_CONNECT, -1), minus_one);
    EXPECT_EQ(host->vmMain(GAME_CLIENT_CONNECT, 7), 7);
    EXPECT_EQ(host->syscall(G_PRINT, -1), minus_one);
}

}  // namespace
