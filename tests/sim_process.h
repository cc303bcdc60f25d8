// Runs the built shalvek-sim (or another program) as a user would, on files in a
// private temporary directory, and hands back its exit status and both outputs.
#ifndef SHALVEK_TESTS_SIM_PROCESS_H
#define SHALVEK_TESTS_SIM_PROCESS_H

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ProcessResult {
    int status = -1;  // the exit status; 128 + the signal for a crash
    std::string out;
    std::string err;
};

class TempDir {
public:
    TempDir() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/shalvek-sim-test-XXXXXX";
        if (mkdtemp(&pattern[0]))
            path_ = pattern;
    }
    ~TempDir() {
        if (path_.empty())
            return;
        auto remove_one = [](const char* p, const struct stat*, int, struct FTW*) {
            return remove(p);
        };
        nftw(path_.c_str(), remove_one, 8, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file and returns its path.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

// Runs program (looked up in PATH when it has no slash) with args, standard input fed
// from input, in dir's files.
inline ProcessResult run_program(const TempDir& dir, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const std::string& input = std::string()) {
    ProcessResult result;
    const std::string in = dir.write(".stdin", input);
    const std::string out = dir.path(".stdout");
    const std::string err = dir.path(".stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.err = "cannot start " + program;
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = dir.read(".stdout");
    result.err = dir.read(".stderr");
    return result;
}

inline ProcessResult run_sim(const TempDir& dir, const std::vector<std::string>& args,
                             const std::string& input = std::string()) {
    return run_program(dir, SHALVEK_SIM, args, input);
}

#endif
