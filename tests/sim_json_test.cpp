// shalvek-sim --json as a tool reads it: standard output is nothing but JSON objects,
// one a line, each a step or a summary, whatever bytes the scenario and the plugin's
// console lines hold. A real JSON parser (Python's) reads it back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim_process.h"
#include "standin_host.h"

namespace {

// Reads every line as JSON and prints, per object, the fields a tool would use; a
// line that is no JSON object makes it fail.
const char kReader[] = R"(
import json, sys
for n, line in enumerate(sys.stdin, 1):
    o = json.loads(line)
    assert isinstance(o, dict), "line %d is no object" % n
    t = o["type"]
    if t == "step":
        kind = o["step"]
        out = [str(o["line"]), str(o["clock"]), kind]
        if kind == "expect":
            out += [o["expect"], "met" if o["met"] else "failed"]
        elif kind in ("connect", "userinfo", "disconnect", "command"):
            out += [str(o["client"]), o["result"], str(o["code"])]
            out += ["console=" + json.dumps(o["console"]), "put_back=%d" % len(o["put_back"])]
            if "refusal" in o:
                out.append("refusal=" + json.dumps(o["refusal"]))
            if "calls" in o:
                out.append("first_call=" + (o["calls"][0] if o["calls"] else "none"))
            if "words" in o:
                out.append("words=" + json.dumps(o["words"]))
            if "userinfo" in o:
                out.append("userinfo=" + json.dumps(o["userinfo"]))
        print(" ".join(out))
    else:
        print(t, " ".join("%s=%s" % (k, o[k]) for k in sorted(o) if k not in ("type", "file", "host")))
)";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    if (start < text.size())
        out.push_back(text.substr(start) + " (no line end)");
    return out;
}

TEST(SimJson, IsOneObjectALineThatAJsonReaderTakes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A name with a control byte and a Latin-1 byte, a callvote argument with a
    // carriage return, a failed expectation, which goes to standard error only, and a
    // clock that wraps.
    const std::string scn = dir.write(
        "j.scn",
        "set sk_maxcon 3\n"
        "time 100\n"
        "connect 5 \\name\\a\x01\xe9\"b\\cl_guid\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\\ip\\192.0.2.1:27960\n"
        "expect pass\n"
        "command 5 callvote map \"oasis\\rquit\"\n"
        "expect console \"oasis\\rquit\"\n"
        "userinfo 5 \\name\\a\\cl_guid\\00000000000000000000000000000000\\ip\\192.0.2.1:27960\n"
        "expect silent\n"
        "expect pass\n"
        "connect 6 \\name\\b\n"
        "disconnect 5\n"
        "time 4294967295\n"
        "wait 2\n");
    ProcessResult sim = run_sim(dir, {"--json", "--trace", scn});
    EXPECT_EQ(sim.status, 1);
    EXPECT_EQ(sim.err, scn + ":9: expected pass, saw dropped\n");

    ProcessResult reader = run_program(dir, "python3", {"-c", kReader}, sim.out);
    ASSERT_EQ(reader.status, 0) << reader.err << "\nthe output read:\n" << sim.out;
    const std::vector<std::string> expected = {
        "1 0 set",
        "2 100 time",
        "3 100 connect 5 passed 0 console=[] put_back=0 first_call=get_userinfo 5 1024 "
        "userinfo=\"\\\\name\\\\a\\u0001\\u00e9\\\"b\\\\cl_guid\\\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\\\\ip\\\\192.0.2.1:27960\"",
        "4 100 expect pass met",
        "5 100 command 5 dropped 2 console=[\"shalvek: Client 5 attempted to exploit callvote bug "
        "with command:\", \"oasis\\rquit\"] put_back=0 first_call=argv 0 10 words=[\"callvote\", \"map\", \"oasis\\rquit\"]",
        "6 100 expect console met",
        "7 100 userinfo 5 dropped 2 console=[] put_back=1 first_call=getint sk_userinfo "
        "userinfo=\"\\\\name\\\\a\\\\cl_guid\\\\00000000000000000000000000000000\\\\ip\\\\192.0.2.1:27960\"",
        "8 100 expect silent met",
        "9 100 expect pass failed",
        "10 100 connect 6 refused 2 console=[\"shalvek: removed client 6, invalid ip, possible "
        "flood\"] put_back=0 refusal=\"You are connecting from an invalid IP address\" first_call=get_userinfo 6 1024 "
        "userinfo=\"\\\\name\\\\b\"",
        "11 100 disconnect 5 passed 0 console=[] put_back=0 first_call=none",
        // The engine's clock wraps at 2^32.
        "12 4294967295 time",
        "13 1 wait",
        "summary dropped=2 failed=1 faults=0 met=3 refused=1 steps=13 verdict=FAILED",
    };
    EXPECT_EQ(lines(reader.out), expected);
}

TEST(SimJson, SeveralFilesEachSummedUpThenATotal) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string a = dir.write("a.scn", "command 1 ws 5\nexpect pass\n");
    const std::string b = dir.write("b.scn", "command 1 ws 5000\nexpect drop\n");
    // --quiet leaves only the summaries, still as JSON.
    ProcessResult sim = run_sim(dir, {"--json", "--quiet", a, b});
    EXPECT_EQ(sim.status, 0) << sim.err;
    ProcessResult reader = run_program(dir, "python3", {"-c", kReader}, sim.out);
    ASSERT_EQ(reader.status, 0) << reader.err << "\nthe output read:\n" << sim.out;
    const std::vector<std::string> expected = {
        "summary dropped=0 failed=0 faults=0 met=1 refused=0 steps=2 verdict=ok",
        "summary dropped=1 failed=0 faults=0 met=1 refused=0 steps=2 verdict=ok",
        "total failed=0 ok=2 scenarios=2",
    };
    EXPECT_EQ(lines(reader.out), expected);
}

// The host the plugin speaks, as its record tells, in every summary.
TEST(SimJson, SummaryNamesTheHostThePluginSpeaks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string a = dir.write("a.scn", "command 1 ws 5\nexpect pass\n");
    ProcessResult sim = run_sim(dir, {"--json", "--quiet", a});
    EXPECT_EQ(sim.status, 0) << sim.err;
    const char* plugin = getenv("SHALVEK_PLUGIN");
    const bool qmm2 = plugin ? strstr(plugin, "qmm2") != nullptr
                             : standin::Host::default_plugin_path().find("qmm2") != std::string::npos;
    const std::string want = qmm2 ? "\"host\":\"QMM2\"" : "\"host\":\"QMM 1.x\"";
    EXPECT_NE(sim.out.find(want), std::string::npos) << sim.out;
}

}  // namespace
