// Runs a fuzz target over saved inputs, without libFuzzer and with any compiler: every
// file named on the command line, and every file inside every directory named, once
// each, in name order. An input that once found a fault thus stays a regression test.
//
// Exit 0 when every input ran; a failing check aborts inside the target. Exit 2 when an
// input cannot be read or there is none at all, so an empty corpus never passes quietly.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "replay: %s\n", what.c_str());
    exit(2);
}

std::vector<std::string> inputs_of(const std::string& arg) {
    std::error_code ec;
    const fs::file_status st = fs::status(arg, ec);
    if (ec)
        fail(arg + ": " + ec.message());
    if (!fs::is_directory(st))
        return {arg};
    std::vector<std::string> files;
    for (fs::directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path().string());
    }
    if (ec)
        fail(arg + ": " + ec.message());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path + ": cannot open: " + strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad())
        fail(path + ": cannot read: " + strerror(errno));
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE|DIR...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> more = inputs_of(argv[i]);
        files.insert(files.end(), more.begin(), more.end());
    }
    if (files.empty())
        fail("no inputs in the paths given");

    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string& file : files) {
        // Named first, so that the file shows in the log when its run aborts.
        fprintf(stderr, "replay: %s\n", file.c_str());
        const std::vector<uint8_t> bytes = read_file(file);
        // A heap block of exactly the input's size, as libFuzzer hands it over, so a
        // read past the end lands on a sanitizer's red zone.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        LLVMFuzzerTestOneInput(copy.get(), bytes.size());
    }
    printf("replay: %zu inputs, no fault\n", files.size());
    return 0;
}
