// QMM_ConcatArgs: a client command's arguments from start on, joined with single
// spaces into one static line of at most 1022 characters of arguments; an argument that
// would carry the line past that is left out together with all after it. Called
// through the test build, which exports it; the release keeps it inside the file.
#include <cstring>

#include "command_fixture.h"

namespace {

using concat_args_t = const char* (*)(int32_t start);

class ConcatArgs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        host = standin::Host::load(standin::Host::testexports_plugin_path(), &error);
        ASSERT_TRUE(host) << error;
        concat = reinterpret_cast<concat_args_t>(host->symbol("QMM_ConcatArgs"));
        ASSERT_NE(concat, nullptr) << "the test build does not export QMM_ConcatArgs";
        ASSERT_EQ(host->attach(), 1);
        host->clear_trace();
    }

    std::string join(const Words& words, int32_t start) {
        host->args = words;
        host->clear_trace();
        return concat(start);
    }

    std::unique_ptr<standin::Host> host;
    concat_args_t concat = nullptr;
};

const std::string a1015(1015, 'a');
const std::string a1020(1020, 'a');
const std::string a1021(1021, 'a');
const std::string a1022(1022, 'a');

TEST_F(ConcatArgs, JoinsFromStartWithinTheLine) {
    const struct {
        int line;
        Words words;
        int32_t start;
        std::string joined;
    } rows[] = {
        {__LINE__, {"callvote", "map", "oasis"}, 1, "map oasis"},  // no space after the last
        {__LINE__, {"callvote", "map", "oasis"}, 0, "callvote map oasis"},
        {__LINE__, {"callvote", "map", "oasis"}, 2, "oasis"},
        {__LINE__, {"callvote", "map", "oasis"}, 3, ""},  // start at the count
        {__LINE__, {"callvote", "map", "oasis"}, 4, ""},  // and beyond
        {__LINE__, {"callvote"}, 1, ""},
        {__LINE__, {}, 0, ""},
        {__LINE__, {"say", "", "b"}, 1, " b"},  // empty arguments keep their spaces
        {__LINE__, {"say", "a", ""}, 1, "a "},
        {__LINE__, {"say", "a b", "c"}, 1, "a b c"},
        // 1022 characters is the most: an argument that would go past it is left out,
        // with all after it, after the space that followed the last one copied.
        {__LINE__, {"say", a1022}, 1, a1022},
        {__LINE__, {"say", a1022 + "b"}, 1, ""},
        {__LINE__, {"say", std::string(2000, 'a')}, 1, ""},  // cut to 1023 by the engine
        {__LINE__, {"say", a1020, "b"}, 1, a1020 + " b"},
        {__LINE__, {"say", a1021, "b"}, 1, a1021 + " "},
        {__LINE__, {"say", a1015, "bbbbbbbbbb", "c"}, 1, a1015 + " "},
        {__LINE__, {"say", a1022, "b", "c"}, 1, a1022 + " "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(join(row.words, row.start), row.joined);
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
}

// The count first, then each argument from start on with a 1024-byte buffer, and
// nothing else: no setting, no print.
TEST_F(ConcatArgs, AsksForTheCountThenEachArgument) {
    const struct {
        int line;
        Words words;
        int32_t start;
        std::vector<std::string> trace;
    } rows[] = {
        {__LINE__, {"callvote", "map", "oasis"}, 1, {"argc", "argv 1 1024", "argv 2 1024"}},
        {__LINE__, {"callvote", "map", "oasis"}, 3, {"argc"}},
        {__LINE__, {"say", a1015, "bbbbbbbbbb", "c"}, 1, {"argc", "argv 1 1024", "argv 2 1024"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        join(row.words, row.start);
        EXPECT_TRUE(TraceIs(host->trace_lines(), row.trace));
    }
}

TEST_F(ConcatArgs, EveryCallOverwritesTheOneLine) {
    host->args = {"say", "first", "line"};
    const char* first = concat(1);
    host->args = {"say", "x"};
    const char* second = concat(1);
    EXPECT_EQ(second, first);
    EXPECT_STREQ(first, "x");
    host->args = {"say"};
    EXPECT_STREQ(concat(1), "");
}

// The test build exports one symbol more; the release exports only the seven entry
// points, so neither the joiner nor the info-string functions are reachable from the
// server (the ELF check of the 32-bit file says the same of its symbol table).
TEST(ConcatArgsRelease, IsNotExported) {
    std::string error;
    auto release = standin::Host::load(standin::Host::default_plugin_path(), &error);
    ASSERT_TRUE(release) << error;
    EXPECT_NE(release->symbol("QMM_vmMain"), nullptr);
    for (const char* name : {"QMM_ConcatArgs", "_Z16Info_ValueForKeyPKcS0_",
                             "_Z19Info_SetValueForKeyPcPKcS1_", "_Z14Info_RemoveKeyPcPKc",
                             "_Z13Info_ValidatePKc", "_Z10Valid_GuidPKc"}) {
        EXPECT_EQ(release->symbol(name), nullptr) << name;
    }
}

}  // namespace
