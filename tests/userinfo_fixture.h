// What the tests of the connection and user-info guards share: a real client's
// user-info as the engine hands it over, small edits on such texts, and the events the
// two guards see.
#ifndef SHALVEK_TESTS_USERINFO_FIXTURE_H
#define SHALVEK_TESTS_USERINFO_FIXTURE_H

#include <strings.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plugin_fixture.h"

#ifndef SHALVEK_FIXTURES
#error "SHALVEK_FIXTURES must name the tests/fixtures directory"
#endif

// A fixture file's user-info, without the line end that ends the file.
inline std::string read_fixture(const std::string& file) {
    const std::string path = std::string(SHALVEK_FIXTURES) + "/" + file;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (!in || s.empty()) {
        ADD_FAILURE() << path << ": cannot read the fixture";
        return s;
    }
    if (s.back() == '\n')
        s.pop_back();
    return s;
}

// Texts built here are well formed ("\k\v\k\v", every pair complete), so a split at
// each backslash is all the parsing they need.
using Pairs = std::vector<std::pair<std::string, std::string>>;

inline Pairs pairs_of(const std::string& info) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = info.empty() || info[0] != '\\' ? 0 : 1; i <= info.size(); ++i) {
        if (i == info.size() || info[i] == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += info[i];
        }
    }
    Pairs pairs;
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
}

inline std::string info_of(const Pairs& pairs) {
    std::string info;
    for (const auto& p : pairs)
        info += "\\" + p.first + "\\" + p.second;
    return info;
}

// The value of key's first pair, the key in any letter case, as the game reads it.
inline std::string value_of(const std::string& info, const std::string& key) {
    for (const auto& p : pairs_of(info)) {
        if (strcasecmp(p.first.c_str(), key.c_str()) == 0)
            return p.second;
    }
    return std::string();
}

// info with key's first pair (spelled exactly so) holding value where it stands, or
// with the pair appended when there is none.
inline std::string with(const std::string& info, const std::string& key,
                        const std::string& value) {
    Pairs pairs = pairs_of(info);
    for (auto& p : pairs) {
        if (p.first == key) {
            p.second = value;
            return info_of(pairs);
        }
    }
    pairs.emplace_back(key, value);
    return info_of(pairs);
}

// info without any pair of key, the key in any letter case.
inline std::string without(const std::string& info, const std::string& key) {
    Pairs kept;
    for (const auto& p : pairs_of(info)) {
        if (strcasecmp(p.first.c_str(), key.c_str()) != 0)
            kept.push_back(p);
    }
    return info_of(kept);
}

// What the user-info guard writes back when it puts the pairs back into sent: every
// pair of their keys taken out, theirs appended in the order given.
inline std::string put_back(std::string sent, const Pairs& back) {
    for (const auto& p : back)
        sent = without(sent, p.first);
    return sent + info_of(back);
}

// The last call of every user-info change: the budget's setting, read after the
// put-backs and found 0 (GuardTest sets it so).
inline const char kUserinfoBudgetRead[] = "getint sk_userinfoburst";

// The trace line of one write-back, quoted the way the stand-in renders it.
inline std::string set_userinfo_line(int client, const std::string& text) {
    standin::Call call{standin::Call::SetUserinfo, {}, text};
    call.index = client;
    return call.str();
}

class GuardTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // The put-backs are tested here with many changes in a moment, more than the
        // user-info budget lets through; the budget has tests of its own, and only its
        // setting is read here, last at every change.
        host->set("sk_userinfoburst", "0");
        base = read_fixture("userinfo-et260b.txt");
        guid = value_of(base, "cl_guid");
        ip = value_of(base, "ip");
        name = value_of(base, "name");
    }

    // Client c connects with info and is let in.
    void admit(int c, const std::string& info) {
        host->userinfo[c] = info;
        EXPECT_EQ(host->connect(c), 1) << "client " << c << " with " << info;
        EXPECT_EQ(host->result(), QMM_RESULT_PASS) << join_lines(host->console);
    }

    // Client c's user-info becomes info and the change is offered to the plugin; the
    // trace and the console start afresh with it.
    intptr_t change(int c, const std::string& info) {
        host->userinfo[c] = info;
        host->clear_trace();
        return host->userinfo_changed(c);
    }

    // Connects c with info, whatever the per-address limit would say of it.
    void place(int c, const std::string& info) {
        const std::string maxcon = host->settings["sk_maxcon"];
        host->set("sk_maxcon", "0");
        admit(c, info);
        host->set("sk_maxcon", maxcon);
    }

    std::string base;  // an ET 2.60b client's user-info
    std::string guid, ip, name;  // its cl_guid, ip and name
};

#endif
