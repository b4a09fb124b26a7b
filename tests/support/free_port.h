#pragma once

// Ports on 127.0.0.1 that were free a moment ago, whether a TCP port
// answers and whether a UDP port is taken, for tests that start servers on real sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace ballfall::test {

// The address of `port` on 127.0.0.1 (0: any port the kernel picks).
inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A port of the given socket type (SOCK_DGRAM, SOCK_STREAM) that the kernel
// handed out on 127.0.0.1 and that was free a moment ago.
inline std::uint16_t FreePort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline std::uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }
inline std::uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }

// True when something on 127.0.0.1 accepts a TCP connection on `port`.
inline bool TcpAccepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// True when a UDP socket is bound to `port` (of 127.0.0.1 or of every address).
inline bool UdpPortTaken(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0;
    ::close(fd);
    return taken;
}

}  // namespace ballfall::test
