// A UDP socket bound to a loopback address, every wait bounded.
#ifndef SHALVEK_NET_SOCKET_H
#define SHALVEK_NET_SOCKET_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client.h"

namespace shalvek::net {

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// The numeric loopback address host:port, or false with *why.
bool to_address(const Endpoint& endpoint, Address& out, std::string* why);
bool same_address(const Address& a, const Address& b);

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    Status open(const std::string& bind, std::uint16_t port);
    bool is_open() const { return fd_ >= 0; }
    void close();
    const Endpoint& local() const { return local_; }

    Status send(const Address& to, const std::uint8_t* data, std::size_t size);
    // Waits up to timeout_ms for a datagram; false on timeout or error (*why set on
    // error only).
    bool receive(int timeout_ms, std::vector<std::uint8_t>& data, Address& from,
                 std::string* why);

private:
    int fd_ = -1;
    int family_ = 0;
    Endpoint local_;
};

}  // namespace shalvek::net

#endif
