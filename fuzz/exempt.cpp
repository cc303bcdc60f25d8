// Fuzzes the exemption list on its own: the input, up to its first NUL byte, is the text
// of sk_maxcon_exempt, handed over in a heap block of exactly its length and terminator,
// so that the sanitizers see any read past it.
//
// The result is held to the rules written here once more, with inet_pton as the judge of
// what is an address: the text splits into entries at every byte up to ' ' and at ',';
// an entry is an IPv4 address (inet_pton(AF_INET)) or an IPv6 one (inet_pton(AF_INET6))
// with an optional "/n" of one to three digits, n at most 32 or 128; each other entry is
// reported once, in order; the entry after the 32nd kept is reported as the rest and is
// the last report. And every kept entry covers its own address, read as a client's,
// but for an IPv4-mapped address under a prefix shorter than /96: such a range is an
// IPv6 one, and a mapped client counts as IPv4.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exempt.h"

namespace {

struct Report {
    std::string entry;
    bool rest;
};

std::vector<Report>* g_reports = nullptr;
const char* g_text = nullptr;
size_t g_length = 0;

std::string g_value;

[[noreturn]] void fault(const std::string& what) {
    fprintf(stderr, "exempt: %s\n  text (%zu bytes): \"%s\"\n", what.c_str(), g_value.size(),
            g_value.c_str());
    abort();
}

void collect(const char* entry, size_t n, int the_rest) {
    if (entry < g_text || entry + n > g_text + g_length || n == 0)
        fault("an entry reported outside the text, or empty");
    g_reports->push_back({std::string(entry, n), the_rest != 0});
}

bool separator(unsigned char c) {
    return c <= ' ' || c == ',';
}

// The model's reading of one entry: whether it is valid, and the client address text
// that lies in it (its own address; empty when no client's does).
bool model_entry(const std::string& entry, std::string* address) {
    const size_t slash = entry.find('/');
    *address = entry.substr(0, slash);
    unsigned char bytes[16];
    int width = 0;
    if (inet_pton(AF_INET, address->c_str(), bytes) == 1)
        width = 32;
    else if (inet_pton(AF_INET6, address->c_str(), bytes) == 1)
        width = 128;
    else
        return false;
    if (slash == std::string::npos)
        return true;
    const std::string prefix = entry.substr(slash + 1);
    if (prefix.empty() || prefix.size() > 3 ||
        prefix.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int bits = atoi(prefix.c_str());
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (width == 128 && bits < 96 && memcmp(bytes, kMapped, sizeof kMapped) == 0)
        address->clear();
    return bits <= width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t n = nul ? static_cast<size_t>(nul - data) : size;
    g_value.assign(reinterpret_cast<const char*>(data), n);
    std::unique_ptr<char[]> block(new char[n + 1]);
    memcpy(block.get(), data, n);
    block[n] = '\0';
    g_text = block.get();
    g_length = n;

    exempt_list_t list;
    memset(&list, 0xa5, sizeof list);  // nothing of it may be left as it was
    std::vector<Report> reports;
    g_reports = &reports;
    Exempt_Parse(block.get(), &list, collect);
    g_reports = nullptr;

    // The model, entry by entry.
    std::vector<Report> expected;
    std::vector<std::string> kept;  // the address of each entry kept
    for (size_t p = 0; p < n;) {
        while (p < n && separator(static_cast<unsigned char>(g_value[p])))
            ++p;
        if (p == n)
            break;
        const size_t start = p;
        while (p < n && !separator(static_cast<unsigned char>(g_value[p])))
            ++p;
        const std::string entry = g_value.substr(start, p - start);
        if (kept.size() == EXEMPT_MAX_RANGES) {
            expected.push_back({entry, true});
            break;
        }
        std::string address;
        if (model_entry(entry, &address))
            kept.push_back(address);
        else
            expected.push_back({entry, false});
    }

    if (reports.size() != expected.size())
        fault(std::to_string(reports.size()) + " entries reported, expected " +
              std::to_string(expected.size()));
    for (size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].entry != expected[i].entry || reports[i].rest != expected[i].rest)
            fault("reported \"" + reports[i].entry + "\"" +
                  (reports[i].rest ? " and the rest" : "") + ", expected \"" +
                  expected[i].entry + "\"" + (expected[i].rest ? " and the rest" : ""));
    }
    if (list.ipv4_count < 0 || list.ipv6_count < 0 ||
        static_cast<size_t>(list.ipv4_count + list.ipv6_count) != kept.size())
        fault(std::to_string(list.ipv4_count) + " + " + std::to_string(list.ipv6_count) +
              " ranges kept, expected " + std::to_string(kept.size()));
    for (const std::string& address : kept) {
        if (address.empty())
            continue;
        address_t read;
        Address_Read(address.data(), address.size(), &read);
        if (!Exempt_Covers(&list, &read.key, address.data() + read.start, read.length))
            fault("the list does not cover " + address + ", an entry of its own");
    }
    return 0;
}
