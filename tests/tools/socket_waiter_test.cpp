/*
 * Checks that a waiter names the watched sockets that have something to read, by the number given
 * for each in Watch. Udp supplies real loopback sockets, and Ready asks with a wait of zero, so no
 * step of the test blocks. The test takes one waiter through watching, sending, draining and
 * forgetting, and each step relies on the state the one before it left.
 */
#include "socket_waiter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace ballfall {
namespace {

// A UDP socket bound to a free port on 127.0.0.1.
class Udp {
public:
    // Non-blocking, so that Drain can read until nothing is left and then return.
    Udp() : fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, which lets the system pick a free one; getsockname then tells
        // which.
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        // Kept in network byte order, just as SendTo puts it back into an address.
        port = address.sin_port;
    }
    ~Udp() { close(fd); }
    // A copy would close the same descriptor a second time.
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    // Loopback delivers at once: the datagram is readable when this returns.
    void SendTo(const Udp& to) const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = to.port;
        const char byte = 1;
        ASSERT_EQ(sendto(fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
                  1);
    }
    void Drain() const {
        char byte = 0;
        // A one-byte buffer is enough: recv takes a whole datagram off the queue each time, and
        // returns -1 once the queue is empty.
        while (recv(fd, &byte, 1, 0) > 0) {
        }
    }

    int fd;
    std::uint16_t port = 0;
};

std::vector<std::uint64_t> Ready(SocketWaiter& waiter) {
    std::vector<std::uint64_t> ready;
    waiter.Wait(0, ready);
    return ready;
}

TEST(SocketWaiterTest, NamesOnlyTheSocketsThatCanBeReadUntilTheyAreRead) {
    SocketWaiter waiter;
    ASSERT_TRUE(waiter.Valid());
    Udp sender;
    Udp first;
    Udp second;
    ASSERT_TRUE(waiter.Watch(first.fd, 7));
    ASSERT_TRUE(waiter.Watch(second.fd, 9));
    EXPECT_FALSE(waiter.Watch(first.fd, 8)) << "a socket is watched once";
    EXPECT_TRUE(Ready(waiter).empty());

    sender.SendTo(second);
    // 9 is the number given to Watch, not the descriptor.
    EXPECT_EQ(Ready(waiter), std::vector<std::uint64_t>{9});
    EXPECT_EQ(Ready(waiter), std::vector<std::uint64_t>{9}) << "still unread: wakes again";
    second.Drain();
    EXPECT_TRUE(Ready(waiter).empty());

    // A forgotten socket does not wake the wait, whatever it holds.
    waiter.Forget(first.fd);
    sender.SendTo(first);
    EXPECT_TRUE(Ready(waiter).empty());
    EXPECT_EQ(waiter.Watched(), 1u);
}

}  // namespace
}  // namespace ballfall
