// shalvek-sim's exit status as a script sees it: 0 when every expectation holds, 1 when
// one fails, 2 on bad input, with the message naming the file and line (or the plugin)
// and nothing run when the input is bad.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "sim_process.h"

namespace {

#ifdef _WIN32
const char kDirectorySays[] = "shalvek-sim: @: cannot open: Permission denied\n";
#else
const char kDirectorySays[] = "shalvek-sim: @: cannot read: Is a directory\n";
#endif

const char kConnect[] = "connect 0 \\name\\a\\cl_guid\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\\ip\\192.0.2.1:27960\n";

// Every "@" in a text stands for the test's directory.
std::string at(const TempDir& dir, std::string text) {
    for (size_t p; (p = text.find('@')) != std::string::npos;)
        text.replace(p, 1, dir.path(""));
    return text;
}

TEST(SimExitStatus, ZeroWhenEveryExpectationHolds) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A setting the plugin does not know is most likely a typo: warned of, but it
    // fails nothing. The engine's own sv_maxclients is known.
    std::string file = dir.write("ok.scn", std::string("set sk_maxconn 1\nset sv_maxclients 32\n") +
                                               kConnect +
                                               "expect pass\n"
                                               "expect silent\n"
                                               "command 0 ws 9999\n"
                                               "expect drop\n");
    ProcessResult r = run_sim(dir, {file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, file + ":1: warning: the plugin registers no setting sk_maxconn\n");
    EXPECT_NE(r.out.find(file + ": ok, 7 steps, 1 dropped, 0 refused, 3 expectations met, 0 failed\n"),
              std::string::npos)
        << r.out;
}

TEST(SimExitStatus, OneWhenAnExpectationFailsAndTheRunGoesOn) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Two failures in one file and a file that holds: every failure is named, the
    // good file still runs, and the total counts both.
    std::string bad = dir.write("bad.scn", std::string(kConnect) +
                                               "expect drop\n"
                                               "command 0 ws 5\n"
                                               "expect console \"shalvek: nothing\"\n"
                                               "expect pass\n");
    std::string good = dir.write("good.scn", std::string(kConnect) + "expect pass\n");
    ProcessResult r = run_sim(dir, {"--quiet", bad, good});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, bad + ":2: expected drop, saw passed\n" + bad +
                         ":4: expected console \"shalvek: nothing\", saw no console line\n");
    EXPECT_EQ(r.out, bad + ": FAILED, 5 steps, 0 dropped, 0 refused, 1 expectations met, 2 failed\n" +
                         good + ": ok, 2 steps, 0 dropped, 0 refused, 1 expectations met, 0 failed\n" +
                         "total: 2 scenarios, 1 ok, 1 failed\n");
}

// A plugin that breaks the host's contract fails the run even without an expectation:
// the probe leaves its event number in the result slot and returns no refusal text.
TEST(SimExitStatus, OneWhenThePluginBreaksTheContract) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string scn = dir.write("a.scn", "connect 0 \\ip\\192.0.2.1\ncommand 0 ws 1\n");
    ProcessResult r = run_sim(dir, {"--quiet", "--plugin", PROBE_PLUGIN, scn});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, scn + ":1: plugin fault: refused a connect with a return value that is no text\n" +
                         scn + ":2: plugin fault: wrote result code 6, neither pass (0) nor supersede (2)\n");
    EXPECT_EQ(r.out, scn + ": FAILED, 2 steps, 0 dropped, 1 refused, 0 expectations met, 0 failed, "
                           "2 plugin faults\n");
}

TEST(SimExitStatus, TwoOnBadInputAndNothingRuns) {
    const struct {
        int line;
        std::vector<std::pair<std::string, std::string>> files;  // written in the directory
        std::vector<std::string> args;                           // "@" is the directory
        std::string input;                                       // standard input
        std::string err;
    } rows[] = {
        // The mistake is in the second file: the first, good one must not run either,
        // or its transcript would read like a success.
        {__LINE__, {{"a.scn", std::string(kConnect) + "expect pass\n"}, {"b.scn", "time 1\n\nfoo 3\n"}},
         {"@a.scn", "@b.scn"}, "", "@b.scn:3: unknown step 'foo'\n"},
        {__LINE__, {{"a.scn", "wait 12ms\n"}}, {"@a.scn"}, "", "@a.scn:1: wait: bad number '12ms'\n"},
        {__LINE__, {{"a.scn", "time 4294967296\n"}}, {"@a.scn"}, "",
         "@a.scn:1: time: 4294967296 is beyond 4294967295\n"},
        {__LINE__, {{"a.scn", "# flood\nconnect 64 \\ip\\192.0.2.1\n"}}, {"@a.scn"}, "",
         "@a.scn:2: connect: client 64 is outside 0..63\n"},
        {__LINE__, {{"a.scn", std::string(kConnect) + "command 0 callvote map \"oasis\n"}},
         {"@a.scn"}, "", "@a.scn:2: command: unterminated quote\n"},
        // Each bad file is reported, not only the first.
        {__LINE__, {{"a.scn", "foo\n"}, {"b.scn", "disconnect x\n"}}, {"@a.scn", "@b.scn"}, "",
         "@a.scn:1: unknown step 'foo'\n@b.scn:1: disconnect: bad client number 'x' (0..63)\n"},
        {__LINE__, {}, {"@missing.scn"}, "",
         "shalvek-sim: @missing.scn: cannot open: No such file or directory\n"},
        // A directory opens but does not read on Linux; Windows does not open it.
        {__LINE__, {}, {"@"}, "", kDirectorySays},
        {__LINE__, {}, {"-"}, "connect 0 \\ip\\x\nexpect pas\n", "<stdin>:2: unknown expectation 'pas'\n"},
        {__LINE__, {}, {"-", "-"}, "", "shalvek-sim: standard input named twice\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        for (const auto& f : row.files)
            dir.write(f.first, f.second);
        std::vector<std::string> args;
        for (const std::string& a : row.args)
            args.push_back(at(dir, a));
        ProcessResult r = run_sim(dir, args, row.input);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, at(dir, row.err));
        EXPECT_EQ(r.out, "");
    }
}

TEST(SimExitStatus, TwoWhenThePluginCannotServe) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string scn = dir.write("a.scn", std::string(kConnect) + "expect pass\n");
    const std::string suffix = standin::platform::kLibrarySuffix;
    const std::string text = dir.write("not-a-plugin" + suffix, "just text\n");
    // The start of a plugin file of the other architecture: what a 32-bit plugin is to
    // a 64-bit simulator and the other way round. Named before any load is tried.
    const bool is64 = sizeof(void*) == 8;
#ifdef _WIN32
    // The MZ header points at the PE header, whose first field is the machine.
    std::string other_file = "MZ" + std::string(58, '\0') + std::string("\x40\0\0\0", 4) +
                             std::string("PE\0\0", 4) + (is64 ? "\x4c\x01" : "\x64\x86") +
                             std::string(58, '\0');
    const char* const names[] = {"32-bit (x86)", "64-bit (x64)"};
#else
    std::string other_file = "\x7f" "ELF";
    other_file += is64 ? '\x01' : '\x02';
    other_file += std::string(59, '\0');
    const char* const names[] = {"32-bit (i386)", "64-bit (x86_64)"};
#endif
    const std::string other = dir.write("other-arch" + suffix, other_file);
    const std::string other_says = "shalvek-sim: " + other + ": a " + names[!is64] +
                                   " plugin; this program is " + names[is64];
    const struct {
        int line;
        std::string plugin;
        std::string err_start;  // the loader's own reason follows for an unloadable file
    } rows[] = {
        {__LINE__, dir.path("absent" + suffix),
         "shalvek-sim: " + dir.path("absent" + suffix) + ": cannot open: No such file or directory\n"},
        {__LINE__, text, "shalvek-sim: " + text + ": cannot load: "},
        {__LINE__, other, other_says},
        // A shared object that is no complete plugin.
        {__LINE__, PROBE_PLUGIN_LACKING,
         std::string("shalvek-sim: ") + PROBE_PLUGIN_LACKING + ": no entry point QMM_syscall_Post\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ProcessResult r = run_sim(dir, {"--plugin", row.plugin, scn});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.compare(0, row.err_start.size(), row.err_start), 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Far from the build, nothing but the folder it is in tells the simulator where a
// plugin is: alone there and told of none, it says where it looked, and loads nothing
// of the build machine's.
TEST(SimExitStatus, TwoWhenNoPluginIsBesideIt) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string scn = dir.write("a.scn", std::string(kConnect) + "expect pass\n");
    const std::string sim = dir.path(std::string("shalvek-sim") + kProgramSuffix);
    {
        std::ifstream in(SHALVEK_SIM, std::ios::binary);
        std::ofstream(sim, std::ios::binary) << in.rdbuf();
    }
#ifndef _WIN32
    ASSERT_EQ(chmod(sim.c_str(), 0755), 0);
#endif
    const std::string folder = dir.real_path();
    ASSERT_NE(folder, "");
#ifdef _WIN32
    const std::string beside = sizeof(void*) == 8 ? "shalvek_qmm2_x64.dll" : "shalvek_qmm2_x86.dll";
#else
    const std::string beside = sizeof(void*) == 8 ? "shalvek_qmm2_x86_64.so"
                                                  : "shalvek_qmm.so shalvek_qmm2_i386.so";
#endif
    ProcessResult r = run_program(dir, sim, {scn}, "", {"SHALVEK_PLUGIN"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "shalvek-sim: found no plugin beside this program: looked in " +
                         folder + " for " + beside + "; name one with --plugin\n");
    EXPECT_EQ(r.out, "");
}

TEST(SimExitStatus, TwoOnABadCommandLine) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string scn = dir.write("a.scn", "time 1\n");
    const struct {
        int line;
        std::vector<std::string> args;
        std::string first_err_line;
    } rows[] = {
        {__LINE__, {"--jsn", scn}, "shalvek-sim: unknown option '--jsn'"},
        {__LINE__, {}, "shalvek-sim: no scenario file given"},
        {__LINE__, {"--json"}, "shalvek-sim: no scenario file given"},
        {__LINE__, {scn, "--plugin"}, "shalvek-sim: --plugin needs a path"},
        {__LINE__, {"--plugin=", scn}, "shalvek-sim: --plugin needs a path"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ProcessResult r = run_sim(dir, row.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), row.first_err_line);
        EXPECT_NE(r.err.find("usage: shalvek-sim"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
