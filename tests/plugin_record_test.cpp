// The record QMM reads through QMM_Query, which it may do before any attach.
#include <cctype>

#include "plugin_fixture.h"

namespace {

bool is_word_char(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }

// word stands alone in text: no letter or digit right before or after it.
bool has_word(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        size_t end = at + word.size();
        if ((at == 0 || !is_word_char(text[at - 1])) &&
            (end == text.size() || !is_word_char(text[end])))
            return true;
    }
    return false;
}

// A release date carries its year: a run of exactly four digits from 19xx or 20xx.
bool has_year(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end - at == 4 && (text.compare(at, 2, "19") == 0 || text.compare(at, 2, "20") == 0))
            return true;
        at = end == at ? at + 1 : end;
    }
    return false;
}

using PluginRecord = PluginTest;

TEST_F(PluginRecord, ReadBeforeAnyAttach) {
    const plugininfo_t* info = host->query();
    ASSERT_NE(info, nullptr);

    EXPECT_STREQ(info->name, "shalvek");
    EXPECT_STREQ(info->version, "1.0.8");
    EXPECT_STREQ(info->author, "Dravik");
    ASSERT_NE(info->description, nullptr);
    const std::string description = info->description;
    EXPECT_TRUE(has_word(description, "ET")) << description;
    EXPECT_TRUE(has_year(description)) << description;
    EXPECT_EQ(description.find('\n'), std::string::npos) << "one line: " << description;
    ASSERT_NE(info->url, nullptr);
    EXPECT_STRNE(info->url, "");

    EXPECT_EQ(info->word6, 0);
    EXPECT_EQ(info->word7, 0);
    EXPECT_EQ(info->word8, 1);
    EXPECT_EQ(info->word9, 1);
    EXPECT_EQ(info->word10, 0);

    // Nothing is attached yet: the query must reach neither the engine nor the slot.
    EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
    EXPECT_EQ(host->result(), standin::kResultUnset);
}

TEST_F(PluginRecord, SameRecordAfterAttach) {
    const plugininfo_t* before = host->query();
    host->attach();
    EXPECT_EQ(host->query(), before);
    EXPECT_STREQ(before->name, "shalvek");
}

// A host that gives up on the plugin may detach it without having attached it: nothing
// is reached, nothing is written.
TEST_F(PluginRecord, DetachWithoutAttach) {
    host->detach();
    EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
    EXPECT_EQ(host->result(), standin::kResultUnset);
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

}  // namespace
