/*
 * Turns endpoint texts into socket addresses and moves UDP datagrams over one non-blocking socket.
 * Both parse_endpoint and UdpSocket::open go through to_address, which takes numeric loopback
 * addresses only, so a host name or an outside address fails before a socket exists. open must
 * succeed before send or receive; it sets the descriptor and the address family that send checks
 * each destination against. Waits go through poll with a time limit, and failures come back as a
 * Status or as false.
 */
#include "socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace shalvek::net {

namespace {

bool is_loopback(const Address& a) {
    if (a.storage.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&a.storage);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (a.storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.storage);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

}  // namespace

// Accepts "host", "host:port", "[v6]" and "[v6]:port". out is written only on success, and without
// a port in the text it gets the port a fresh Endpoint starts with.
bool parse_endpoint(const std::string& text, Endpoint& out, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) {
            *why = "'" + text + "': " + reason;
        }
        return false;
    };
    Endpoint result;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos) {
            return fail("no ']' after the IPv6 address");
        }
        // For "[::1]:8080" close is 4, so the host is the 3 characters from index 1, "::1", and
        // the port starts at index 6.
        result.host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                return fail("expected ':' and a port after ']'");
            }
            port = text.substr(close + 2);
            if (port.empty()) {
                return fail("empty port");
            }
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        std::size_t colon = text.find(':');
        result.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) {
            return fail("empty port");
        }
    } else {
        result.host = text;  // IPv4 without port, or a bare IPv6 address
    }
    if (!port.empty()) {
        // The length limit also keeps std::stoul from throwing: five digits give at most 99999,
        // which the range check below then handles.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
            return fail("port '" + port + "' is not a number");
        }
        unsigned long value = std::stoul(port);
        if (value == 0 || value > 65535) {
            return fail("port " + port + " out of range 1..65535");
        }
        result.port = static_cast<std::uint16_t>(value);
    }
    // The converted address is dropped; the call only checks that the host is one open or send
    // could use.
    Address address;
    std::string reason;
    if (!to_address(result, address, &reason)) {
        return fail(reason);
    }
    out = result;
    return true;
}

// Port 0 is accepted here, unlike in parse_endpoint, because open uses it to ask for a free port.
bool to_address(const Endpoint& endpoint, Address& out, std::string* why) {
    Address a;
    // Both pointers view the same storage; the family is filled in only once inet_pton has
    // accepted the text for it.
    auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (inet_pton(AF_INET, endpoint.host.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(endpoint.port);
        a.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, endpoint.host.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(endpoint.port);
        a.length = sizeof(sockaddr_in6);
    } else {
        if (why) {
            *why = "'" + endpoint.host + "' is not a numeric IPv4 or IPv6 address";
        }
        return false;
    }
    if (!is_loopback(a)) {
        if (why) {
            *why = "'" + endpoint.host + "' is not a loopback address (127.0.0.0/8 or ::1)";
        }
        return false;
    }
    out = a;
    return true;
}

// Compares family, port and address bytes only, so an IPv6 scope or flow label makes no
// difference. Ports stay in network order, which is enough for equality.
bool same_address(const Address& a, const Address& b) {
    if (a.storage.ss_family != b.storage.ss_family) {
        return false;
    }
    if (a.storage.ss_family == AF_INET) {
        const auto* x = reinterpret_cast<const sockaddr_in*>(&a.storage);
        const auto* y = reinterpret_cast<const sockaddr_in*>(&b.storage);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    const auto* x = reinterpret_cast<const sockaddr_in6*>(&a.storage);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(&b.storage);
    return x->sin6_port == y->sin6_port &&
           std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(in6_addr)) == 0;
}

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Resetting to -1 makes a second close harmless, so the destructor can follow an explicit
        // close.
        fd_ = -1;
    }
}

Status UdpSocket::open(const std::string& bind, std::uint16_t port) {
    // A reopened socket would otherwise leak its old descriptor. The old socket is therefore gone
    // even when the new open fails.
    close();
    Address address;
    std::string why;
    if (!to_address(Endpoint{bind, port}, address, &why)) {
        return Status::failure("bind address " + why);
    }
    family_ = address.storage.ss_family;
    fd_ = ::socket(family_, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        return Status::failure(std::string("socket: ") + std::strerror(errno));
    }
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        // Saved first, since close may overwrite errno before the message is built.
        int error = errno;
        close();
        return Status::failure("bind " + bind + ":" + std::to_string(port) + ": " +
                               std::strerror(error));
    }
    // With port 0 the kernel picks the port, so the real one is read back for local().
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    local_.host = bind;
    local_.port = ntohs(family_ == AF_INET
                            ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                            : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return Status::success();
}

Status UdpSocket::send(const Address& to, const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) {
        return Status::failure("socket not open");
    }
    if (to.storage.ss_family != family_) {
        return Status::failure("the server's address family differs from the bind address's");
    }
    // At most three tries with a wait of up to 100 ms after each busy one, so a full send buffer
    // holds the caller for about 300 ms.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t sent = ::sendto(fd_, data, size, 0,
                                reinterpret_cast<const sockaddr*>(&to.storage), to.length);
        if (sent == static_cast<ssize_t>(size)) {
            return Status::success();
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        // ECONNREFUSED and the like: an ICMP error of an earlier send; the datagram is
        // lost as any UDP datagram can be.
        if (sent < 0 && errno == ECONNREFUSED) {
            return Status::success();
        }
        return Status::failure(std::string("sendto: ") + std::strerror(errno));
    }
    return Status::failure("sendto: the socket stayed busy");
}

bool UdpSocket::receive(int timeout_ms, std::vector<std::uint8_t>& data, Address& from,
                        std::string* why) {
    if (fd_ < 0) {
        if (why) {
            *why = "socket not open";
        }
        return false;
    }
    // poll takes a negative timeout as "wait forever", which would break the bounded wait.
    if (timeout_ms < 0) {
        timeout_ms = 0;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    if (ready <= 0) {
        return false;
    }
    // Larger than any UDP payload, whose length field is 16 bits, so no datagram is cut.
    std::uint8_t buffer[65536];
    from = Address{};
    // recvfrom reads this as the room available and replaces it with the sender's actual address
    // size.
    from.length = sizeof(from.storage);
    ssize_t got = ::recvfrom(fd_, buffer, sizeof(buffer), 0,
                             reinterpret_cast<sockaddr*>(&from.storage), &from.length);
    if (got < 0) {
        return false;  // nothing after all, or an ICMP error of an earlier send
    }
    // An empty datagram gives got == 0 and still counts as received, with data left empty.
    data.assign(buffer, buffer + got);
    return true;
}

}  // namespace shalvek::net
