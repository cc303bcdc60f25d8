// The transcript an admin reads: a line per step with its file:line, the clock, the
// client, the event and its outcome; under it the console lines it printed (a text
// with line breaks one line a piece, a carriage return made visible) and the user-info
// put back; a closing summary. --trace adds the whole user-info sent and every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner.h"
#include "scenario.h"
#include "standin_host.h"

namespace {

// Parses and runs a scenario text and returns the transcript. A parse or load failure comes back
// as its message in place of the transcript, so a caller's comparison fails with the reason in
// view. The scenario is never read from disk: file is only the name that the transcript and errors
// print.
std::string transcript(const std::string& text, bool trace, const std::string& file = "t.scn") {
    scenario::Scenario sc;
    scenario::Error error;
    if (!scenario::parse(file, text, &sc, &error))
        return error.str();
    std::string message;
    // Each call loads its own host, so two transcripts compared in one test come from separate
    // loads.
    auto host = standin::Host::load(standin::Host::default_plugin_path(), &message);
    if (!host)
        return message;
    sim::Options options;
    options.trace = trace;
    std::ostringstream out, err;
    // The returned tally is dropped and err is not handed back: callers see only what went to out.
    sim::run(sc, *host, "PLUGIN", options, out, err);
    // The header names the host the plugin speaks; the rest is the same under both.
    std::string text_out = out.str();
    // The closing parenthesis is part of the pattern, which ties the match to the end of the
    // header line. Only the first match is replaced; if there is none, the text stays as it is and
    // an exact comparison with "host HOST)" fails.
    const std::string named = std::string("host ") + host->host_name() + ")";
    const size_t at = text_out.find(named);
    if (at != std::string::npos)
        text_out.replace(at, named.size(), "host HOST)");
    return text_out;
}

TEST(SimTranscript, ShowsEachStepWithWhatThePluginDid) {
    const std::string text =
        "# a stretch with every kind of outcome\n"
        "set sk_teamchanges 1\n"
        "time 1000\n"
        "connect 3 \\name\\Sn ip\\cl_guid\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\\ip\\192.0.2.1:27960\n"
        "userinfo 3 \\name\\Sn ip\\cl_guid\\5E0A9D7C31B84F26A1D3C09E7B6F4812\\ip\\192.0.2.1:27960\n"
        "expect userinfo 3 cl_guid 8D3F61C2B07E4A95D1C6E23F0A7B9C48\n"
        "wait 20\n"
        "command 3 callvote map \"oasis\\rquit\" \"a\\nb\"\n"
        "expect silent\n"
        "command 3 team r\n"
        "command 3 team b\n"
        "expect drop\n"
        "connect 4 \\name\\x\n"
        "disconnect 3\n";
    const std::string expected =
        "== t.scn (plugin PLUGIN, host HOST)\n"
        "      console: [shalvek] shalvek v1.0.8 by Dravik\n"
        "t.scn:2   t=0                      set sk_teamchanges \"1\"\n"
        "t.scn:3   t=1000                   time 1000\n"
        "t.scn:4   t=1000        client 3   connect name=\"Sn ip\" cl_guid=8D3F61C2B07E4A95D1C6E23F0A7B9C48 "
        "ip=192.0.2.1:27960  passed\n"
        "t.scn:5   t=1000        client 3   userinfo name=\"Sn ip\" cl_guid=5E0A9D7C31B84F26A1D3C09E7B6F4812 "
        "ip=192.0.2.1:27960  dropped\n"
        "      put back: \\name\\Sn ip\\ip\\192.0.2.1:27960\\cl_guid\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\n"
        "t.scn:6   t=1000                   expect userinfo 3 cl_guid \"8D3F61C2B07E4A95D1C6E23F0A7B9C48\"  met\n"
        "t.scn:7   t=1020                   wait 20\n"
        "t.scn:8   t=1020        client 3   command callvote map \"oasis\\rquit\" \"a\\nb\"  dropped\n"
        "      console: shalvek: Client 3 attempted to exploit callvote bug with command:\n"
        "      console: oasis\\rquit\n"
        "t.scn:9   t=1020                   expect silent                             FAILED, saw console "
        "lines \"shalvek: Client 3 attempted to exploit callvote bug with command:\", \"oasis\\\\rquit\"\n"
        "t.scn:10  t=1020        client 3   command team r                            passed\n"
        "t.scn:11  t=1020        client 3   command team b                            dropped\n"
        "t.scn:12  t=1020                   expect drop                               met\n"
        "t.scn:13  t=1020        client 4   connect name=x                            refused \"You are "
        "connecting from an invalid IP address\"\n"
        "      console: shalvek: removed client 4, invalid ip, possible flood\n"
        "t.scn:14  t=1020        client 3   disconnect                                passed\n"
        "t.scn: FAILED, 13 steps, 3 dropped, 1 refused, 2 expectations met, 1 failed\n";
    EXPECT_EQ(transcript(text, false), expected);
}

// The command is written WS in capitals and still has to be caught by the check that reads sk_ws.
TEST(SimTranscript, TraceAddsTheUserinfoSentAndEveryCall) {
    const std::string text =
        "connect 1 \\name\\a\\ip\\192.0.2.1:27960\n"
        "command 1 WS 1001\n";
    // Calls are listed in the order they were made, but below the step's console lines, so a
    // printed line appears above the print call that caused it. The comparison is exact: adding,
    // reordering or giving a new default to a registered setting changes the block under the
    // header.
    const std::string expected =
        "== t.scn (plugin PLUGIN, host HOST)\n"
        "      console: [shalvek] shalvek v1.0.8 by Dravik\n"
        "      call: format \"[shalvek] %s v%s by %s\\n\"\n"
        "      call: print \"[shalvek] shalvek v1.0.8 by Dravik\\n\"\n"
        "      call: register sk_userinfo \"1\" 1\n"
        "      call: register sk_ws \"1\" 1\n"
        "      call: register sk_teamchanges \"3\" 1\n"
        "      call: register sk_namechanges \"0\" 1\n"
        "      call: register sk_callvote \"1\" 1\n"
        "      call: register sk_maxcon \"3\" 1\n"
        "      call: register sk_maxcon_exempt \"\" 1\n"
        "      call: register sk_passwordtries \"3\" 1\n"
        "      call: register sk_passwordwindow \"600\" 1\n"
        "      call: register sk_floodburst \"6\" 1\n"
        "      call: register sk_floodwait \"1000\" 1\n"
        "      call: register sk_userinfoburst \"5\" 1\n"
        "      call: register sk_userinfowait \"1000\" 1\n"
        "t.scn:1  t=0           client 1   connect name=a ip=192.0.2.1:27960         passed\n"
        "      user-info: \\name\\a\\ip\\192.0.2.1:27960\n"
        "      call: get_userinfo 1 1024\n"
        "      call: getint sk_maxcon\n"
        "      call: getint sv_maxclients\n"
        "      call: string_setting sk_maxcon_exempt 256\n"
        "t.scn:2  t=0           client 1   command WS 1001                           dropped\n"
        "      console: shalvek: Client 1 attempted to crash server with /ws\n"
        "      call: argv 0 12\n"
        "      call: getint sk_ws\n"
        "      call: argv 1 20\n"
        "      call: format \"shalvek: Client %d attempted to crash server with /ws\\n\"\n"
        "      call: print \"shalvek: Client 1 attempted to crash server with /ws\\n\"\n"
        "t.scn: ok, 2 steps, 1 dropped, 0 refused, 0 expectations met, 0 failed\n";
    EXPECT_EQ(transcript(text, true), expected);
}

// A check the stand-in could not make here is said once, under the header, and fails
// nothing.
TEST(SimTranscript, SaysOnceWhatTheStandinCouldNotCheck) {
    scenario::Scenario sc;
    scenario::Error error;
    ASSERT_TRUE(scenario::parse("t.scn", "connect 1 \\name\\a\\ip\\192.0.2.1:27960\nexpect pass\n"
                                "disconnect 1\n", &sc, &error)) << error.str();
    std::string message;
    auto host = standin::Host::load(standin::Host::default_plugin_path(), &message);
    ASSERT_TRUE(host) << message;
    // The note is added by hand after loading and before the run, so the test does not depend on
    // whether this system can make the check.
    host->notes.push_back("cannot tell whether the record is in writable memory: not checked");
    sim::Options options;
    std::ostringstream out, err;
    const sim::Tally tally = sim::run(sc, *host, "PLUGIN", options, out, err);
    EXPECT_TRUE(tally.ok());
    EXPECT_EQ(err.str(), "");
    const std::string text = out.str();
    // The leading line break and the console line after it pin the note's place: on a line of its
    // own, directly before the plugin's first output.
    const std::string note =
        "\n      note: cannot tell whether the record is in writable memory: not checked\n"
        "      console: [shalvek]";
    EXPECT_NE(text.find(note), std::string::npos) << text;
    // The first and last match being the same position means one occurrence; the check above has
    // already ruled out none.
    EXPECT_EQ(text.find("note:"), text.rfind("note:")) << text;
}

// A file written on Windows ends each line in CR LF: the CR belongs to the line end, so
// every bundled scenario reads, runs and ends as its LF original does, down to each
// user-info the trace shows whole.
TEST(SimTranscript, ACrlfCopyOfEachBundledScenarioRunsTheSame) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(SHALVEK_SCENARIOS_DIR))
        if (entry.path().extension() == ".scn")
            files.push_back(entry.path().string());
    // Directory order is unspecified; sorting makes the files run in the same order each time.
    std::sort(files.begin(), files.end());
    // With no files the loop would pass without testing anything.
    ASSERT_FALSE(files.empty()) << "no scenario in " << SHALVEK_SCENARIOS_DIR;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Binary mode keeps the bytes as stored; text mode on Windows would turn CR LF into LF
        // while reading.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream lf;
        lf << in.rdbuf();
        std::string crlf;
        for (char c : lf.str())
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // A file without a single line break would give two equal copies, and the comparison would
        // prove nothing.
        ASSERT_NE(crlf, lf.str());
        const std::string expected = transcript(lf.str(), true, "s.scn");
        // Only the summary has a space right after "s.scn:"; step lines and parse errors have a
        // line number there. Without this check, a scenario that failed to parse the same way in
        // both copies would count as equal.
        EXPECT_NE(expected.find("\ns.scn: "), std::string::npos) << expected;
        EXPECT_EQ(transcript(crlf, true, "s.scn"), expected);
    }
}

}  // namespace
