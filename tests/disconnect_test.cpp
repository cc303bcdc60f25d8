// Disconnect (event 5) passes to the game module and forgets the slot's recorded name,
// GUID and address, whatever the settings hold.
#include "plugin_fixture.h"

namespace {

using Disconnect = PluginTest;

// The forgetting shows only through the guards that read the records: a forgotten
// address no longer counts toward the per-address limit, and the user-info guard
// records the slot afresh. Cases of that kind belong in this test, under each row of
// settings.
TEST_F(Disconnect, EmptiesTheRecordsWhateverTheSettings) {
    const struct {
        int line;
        const char* settings;  // every sk_ setting at this value; null: the defaults
        int client;
    } rows[] = {
        {__LINE__, nullptr, 0},
        {__LINE__, nullptr, MAX_CLIENTS - 1},  // the last slot
        {__LINE__, "0", 7},                    // every guard off: disconnect reads none
        {__LINE__, "-1", 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());  // a fresh load per row
        if (row.settings)
            set_all_settings(row.settings);
        attach();

        // A slot never used, then the same slot again: both are plain passes.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(host->disconnect(row.client), 1);
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
        }
    }
}

}  // namespace
