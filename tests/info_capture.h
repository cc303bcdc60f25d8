// What the info-string tests start from: the unit linked on its own, its messages
// captured in the order they are printed, and caller buffers of exactly the size a
// caller provides, so that AddressSanitizer sees any step past their end.
#ifndef SHALVEK_TESTS_INFO_CAPTURE_H
#define SHALVEK_TESTS_INFO_CAPTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "info.h"

inline const char kOversize[] = "[guid] ERROR: Info_ValueForKey: oversize infostring\n";
inline const char kNoBackslash[] = "Can't use keys or values with a \\\n";
inline const char kNoSemicolon[] = "Can't use keys or values with a semicolon\n";
inline const char kNoQuote[] = "Can't use keys or values with a \"\n";
inline const char kTooLong[] = "Info string length exceeded\n";

using Messages = std::vector<std::string>;

class InfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        printed().clear();
        Info_SetPrint(&capture);
    }
    void TearDown() override { Info_SetPrint(nullptr); }

    // Every message printed since the test began, or since the last take().
    static Messages take() {
        Messages out;
        out.swap(printed());
        return out;
    }

private:
    static Messages& printed() {
        static Messages messages;
        return messages;
    }
    static void capture(const char* text) { printed().push_back(text); }
};

// A caller's buffer holding s: size bytes, or just enough for s and its terminator
// when s is longer. Heap-allocated at that exact size, so nothing lies behind it.
inline std::vector<char> buffer_of(const std::string& s, size_t size = MAX_INFO_STRING) {
    std::vector<char> buffer(std::max(size, s.size() + 1), '\0');
    std::copy(s.begin(), s.end(), buffer.begin());
    return buffer;
}

// An info string of exactly length characters: "\pad\xxx...", padded inside the value.
inline std::string filler(size_t length, const std::string& key = "pad") {
    const std::string head = "\\" + key + "\\";
    return head + std::string(length - head.size(), 'x');
}

// A user-info fixture from tests/fixtures, without the line end the file ends in.
inline std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(SHALVEK_FIXTURES) + "/" + name);
    if (!in) {
        ADD_FAILURE() << "cannot read fixture " << SHALVEK_FIXTURES << "/" << name;
        return std::string();
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

#endif
