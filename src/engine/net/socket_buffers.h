#pragma once

// The socket buffers of a busy UDP server. Thousands of clients answering
// the same step, or a few steps' stall, queue tens of thousands of
// datagrams on the server's socket; whatever the receive buffer cannot hold
// is dropped by the kernel and waits for a resend. The kernel caps a plain
// request at net.core.rmem_max / wmem_max (often 208 kB, 4 MiB here); a
// process that may administer the network (CAP_NET_ADMIN, as root) can go
// past the cap, and does, so that a server run as root needs no sysctl.

#if !defined(_WIN32)
#include <sys/socket.h>
#endif

namespace engine {

struct SocketBufferGrant {
    // As the kernel reports them (Linux counts twice the bytes asked, for
    // its own bookkeeping); 0 where they cannot be read.
    int receiveBytes = 0;
    int sendBytes = 0;
    // True when the cap was gone past.
    bool forced = false;
};

// Asks for `receiveBytes` and `sendBytes`; where the cap cut a request and
// the process may go past it, forces it. Returns what the socket got.
inline SocketBufferGrant GiveSocketBuffers(int socket, int receiveBytes, int sendBytes) {
    SocketBufferGrant grant;
#if !defined(_WIN32)
    auto read = [socket](int option) {
        int value = 0;
        socklen_t length = sizeof value;
        return getsockopt(socket, SOL_SOCKET, option, &value, &length) == 0 ? value : 0;
    };
    auto give = [&](int option, int force, int bytes) {
        (void)setsockopt(socket, SOL_SOCKET, option, &bytes, sizeof bytes);
        if (read(option) < bytes &&
            setsockopt(socket, SOL_SOCKET, force, &bytes, sizeof bytes) == 0) {
            grant.forced = true;
        }
        return read(option);
    };
#if defined(SO_RCVBUFFORCE)
    grant.receiveBytes = give(SO_RCVBUF, SO_RCVBUFFORCE, receiveBytes);
    grant.sendBytes = give(SO_SNDBUF, SO_SNDBUFFORCE, sendBytes);
#else
    (void)setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    (void)setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
    grant.receiveBytes = read(SO_RCVBUF);
    grant.sendBytes = read(SO_SNDBUF);
#endif
#else
    (void)socket;
    (void)receiveBytes;
    (void)sendBytes;
#endif
    return grant;
}

}  // namespace engine
