#pragma once

// Reads the ENet commands of a datagram as a raw test client received it
// (ENet's `receivedData` in an intercept hook), to count what a server sent.

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine::testing {

inline std::uint16_t LoadEnet16(const enet_uint8* at) {
    enet_uint16 value = 0;
    std::memcpy(&value, at, sizeof value);
    return ENET_NET_TO_HOST_16(value);
}

// Calls visit(command number) for every command of the datagram, in order,
// stepping over each command's payload; a compressed datagram is skipped.
template <class Visit>
void ForEachEnetCommand(const enet_uint8* data, std::size_t length, Visit visit) {
    if (length < 2) return;
    const std::uint16_t flags = LoadEnet16(data) & ENET_PROTOCOL_HEADER_FLAG_MASK;
    if ((flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0) return;
    std::size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? 4 : 2;
    while (at + sizeof(ENetProtocolCommandHeader) <= length) {
        const enet_uint8 number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        const std::size_t size = enet_protocol_command_size(data[at]);
        if (size == 0 || at + size > length) return;
        visit(number);
        std::size_t payload = 0;
        switch (number) {
            case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
                payload = LoadEnet16(data + at + offsetof(ENetProtocolSendReliable, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
                payload = LoadEnet16(data + at + offsetof(ENetProtocolSendUnreliable, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
                payload = LoadEnet16(data + at + offsetof(ENetProtocolSendUnsequenced, dataLength));
                break;
            case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
                payload = LoadEnet16(data + at + offsetof(ENetProtocolSendFragment, dataLength));
                break;
            default:
                break;
        }
        at += size + payload;
    }
}

}  // namespace engine::testing
