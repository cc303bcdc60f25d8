// What passes untouched: the three hooks the plugin does not use, the events it does not
// guard, and client numbers the engine never gives.
#include <climits>

#include "plugin_fixture.h"

namespace {

using PassThrough = PluginTest;

struct HookArgs {
    int line;
    intptr_t cmd, a0, a1, a2;
};

TEST_F(PassThrough, UnusedHooksPassWhateverTheirArguments) {
    const HookArgs rows[] = {
        {__LINE__, 0, 0, 0, 0},  // all zero
        // The numbers the event filter guards mean nothing to the other hooks.
        {__LINE__, GAME_CLIENT_CONNECT, 3, 0, 0},
        {__LINE__, GAME_CLIENT_COMMAND, 63, 0, 0},
        // Engine call numbers, as the two syscall hooks see them.
        {__LINE__, G_PRINT, 0, 0, 0},
        {__LINE__, G_SET_USERINFO, 5, 0, 0},
        // Words no client number or address would be.
        {__LINE__, -1, -1, -1, -1},
        {__LINE__, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
    };
    attach();
    for (const HookArgs& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(host->vmMain_Post(row.cmd, row.a0, row.a1, row.a2), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_EQ(host->syscall(row.cmd, row.a0, row.a1, row.a2), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_EQ(host->syscall_Post(row.cmd, row.a0, row.a1, row.a2), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
    }
}

TEST_F(PassThrough, UnguardedEventsPassWithoutACall) {
    const struct {
        int line;
        intptr_t event;
    } rows[] = {
        {__LINE__, 0},  // below every guarded number
        {__LINE__, 1},
        {__LINE__, 3},  // between connect and user-info changed
        {__LINE__, 7},  // just past client command
        {__LINE__, 1 << 20},
        {__LINE__, INT32_MAX},
        {__LINE__, -1},  // negative numbers must not reach a table either
        {__LINE__, INT32_MIN},
    };
    attach();
    // A command that the command guard would drop, to show event 6's guard is not run.
    host->args = {"ws", "5000"};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(host->vmMain(row.event, 1), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
    }
}

// The engine never sends such numbers; the plugin passes the event rather than index
// its tables or hand the number back to the engine.
TEST_F(PassThrough, ClientNumbersOutsideTheSlotsPass) {
    const intptr_t events[] = {GAME_CLIENT_CONNECT, GAME_CLIENT_USERINFO_CHANGED,
                               GAME_CLIENT_DISCONNECT, GAME_CLIENT_COMMAND};
    const struct {
        int line;
        intptr_t client;
    } rows[] = {
        {__LINE__, -1},  // one below the first slot
        {__LINE__, MAX_CLIENTS},  // one past the last slot
        {__LINE__, 1000},
        {__LINE__, INT32_MIN},  // the most negative: no subtraction trick turns it valid
    };
    attach();
    // Had a guard run, it would have asked the engine about the bad number (a fault
    // here), and connect and ws would have been refused: no address, an argument out
    // of range.
    host->args = {"ws", "5000"};
    for (const auto& row : rows) {
        for (intptr_t event : events) {
            SCOPED_TRACE(testing::Message() << "row at line " << row.line << ", event " << event);
            EXPECT_EQ(host->vmMain(event, row.client), 1);
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
            host->clear_trace();
            host->faults.clear();
        }
    }
}

}  // namespace
