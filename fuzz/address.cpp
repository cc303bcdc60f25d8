// Fuzzes the address unit on its own: the input, up to its first NUL byte, is an ip
// value, handed over in a heap block of exactly its length (no terminator), so that the
// sanitizers see any read past it.
//
// Each result is held to the rules written here once more, with inet_pton(AF_INET6) as
// the judge of what is an IPv6 address (a zone after '%' dropped, no length limit of its
// own): the bare address is what the value holds between '[' and the first ']' (or its
// end) when that reads as IPv6, else the whole value when it holds two ':' and reads as
// IPv6, else the value up to its first ':'; the key is the IPv4 text of an IPv4-mapped
// address, the two 64-bit halves of any other IPv6 address, and text for the rest.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "address.h"

namespace {

struct Model {
    address_kind_t kind = ADDRESS_NONE;
    size_t start = 0, length = 0;
    uint64_t network = 0;
    uint64_t interface_id = 0;
    std::string ipv4;
};

bool model_ipv6(const std::string& text, Model* model) {
    const std::string address = text.substr(0, text.find('%'));
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return false;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(bytes, kMapped, 12) == 0) {
        char ipv4[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, bytes + 12, ipv4, sizeof ipv4);
        model->kind = ADDRESS_MAPPED;
        model->ipv4 = ipv4;
    } else {
        model->kind = ADDRESS_IPV6;
        for (int i = 0; i < 8; ++i) {
            model->network = model->network << 8 | bytes[i];
            model->interface_id = model->interface_id << 8 | bytes[8 + i];
        }
    }
    return true;
}

Model model_of(const std::string& value) {
    Model model;
    if (value.empty())
        return model;
    if (value[0] == '[') {
        const size_t close = value.find(']', 1);
        const std::string inside =
            value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (model_ipv6(inside, &model)) {
            model.start = 1;
            model.length = inside.size();
            return model;
        }
    } else {
        const size_t first = value.find(':');
        if (first != std::string::npos && value.find(':', first + 1) != std::string::npos &&
            model_ipv6(value, &model)) {
            model.length = value.size();
            return model;
        }
    }
    model.kind = ADDRESS_TEXT;
    model.length = std::min(value.find(':'), value.size());
    return model;
}

[[noreturn]] void fault(const std::string& value, const std::string& what) {
    fprintf(stderr, "address: %s\n  value (%zu bytes): \"%s\"\n", what.c_str(), value.size(),
            value.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t n = nul ? static_cast<size_t>(nul - data) : size;
    const std::string value(reinterpret_cast<const char*>(data), n);
    std::unique_ptr<char[]> block(new char[n ? n : 1]);
    memcpy(block.get(), data, n);

    address_t address;
    memset(&address, 0xa5, sizeof address);  // nothing of it may be left as it was
    Address_Read(block.get(), n, &address);

    if (address.start > n || address.length > n - address.start)
        fault(value, "the bare address lies outside the value");
    const Model model = model_of(value);
    if (address.key.kind != model.kind)
        fault(value, "kind " + std::to_string(address.key.kind) + ", expected " +
                         std::to_string(model.kind));
    if (address.start != model.start || address.length != model.length)
        fault(value, "bare address \"" + value.substr(address.start, address.length) +
                         "\", expected \"" + value.substr(model.start, model.length) + "\"");
    if (address.key.network != model.network)
        fault(value, "network differs from inet_pton's first 64 bits");
    if (address.key.interface_id != model.interface_id)
        fault(value, "interface differs from inet_pton's last 64 bits");
    if (memchr(address.key.ipv4, 0, sizeof address.key.ipv4) == nullptr ||
        address.key.ipv4 != model.ipv4)
        fault(value, std::string("IPv4 text \"") +
                         std::string(address.key.ipv4, strnlen(address.key.ipv4,
                                                                sizeof address.key.ipv4)) +
                         "\", expected \"" + model.ipv4 + "\"");
    return 0;
}
