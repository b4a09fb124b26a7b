#pragma once

// Framing of the messages between server and client. One transport packet
// carries a batch: one or more messages, each a uint32 length L followed by
// L bytes, the first of which is the message kind. See docs/PROTOCOL.md.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/net/bytes.h"

namespace engine {

enum class MessageKind : std::uint8_t {
    Spawn = 1,    // server -> client: netId, template, flags, component count, full states
    Destroy = 2,  // server -> client: netId
    State = 3,    // server -> client: netId, entry count, (component index, delta state)...
    Call = 4,     // either way: netId, component index, call id, arguments
};

// Spawn flag: the receiving client owns the object (its own player object).
inline constexpr std::uint8_t SpawnFlagOwned = 1;

// Builds one batch of messages in place.
class MessageBatch {
public:
    // Starts a message; write its body into the returned writer, then End().
    NetWriter& Begin(MessageKind kind);
    void End();
    // Appends a message built elsewhere (kind byte and body).
    void Append(std::span<const std::uint8_t> message);

    [[nodiscard]] bool Empty() const { return _count == 0; }
    [[nodiscard]] std::size_t Count() const { return _count; }
    [[nodiscard]] std::vector<std::uint8_t> Take();
    // The framed messages so far, to be sent as one packet.
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return _writer.Bytes(); }
    // Appends every message of `other` (framed as they are) and empties it.
    void Splice(MessageBatch& other);
    // Storage: an empty batch without a buffer of its own (one taken or
    // never written) takes over `storage`, emptied, instead of growing a new
    // one; Take hands the buffer out with the messages.
    [[nodiscard]] bool HasStorage() const { return _writer.Capacity() != 0; }
    void Adopt(std::vector<std::uint8_t> storage);

private:
    // Counts and offsets in 32 bits: a batch is one packet, and the server
    // keeps two in every connection's record.
    NetWriter _writer;
    std::uint32_t _start = 0;
    std::uint32_t _count = 0;
};

// The head of a call message (after its kind byte): the object, the
// component's index on it and the call id; the arguments follow.
struct CallHeader {
    std::uint32_t netId = 0;
    std::uint8_t component = 0;
    std::uint32_t callId = 0;
};

// Appends one call message with its head and its already written arguments.
void AppendCall(MessageBatch& batch, const CallHeader& header,
                std::span<const std::uint8_t> arguments);
// Reads the head of a call message; false when the message is cut short.
[[nodiscard]] bool ReadCallHeader(NetReader& reader, CallHeader& header);

// Calls visit for every message of a batch, in order, until it returns false.
// Returns false when the framing is broken (a length beyond the bytes left,
// an empty message); the messages before the break have been visited.
// (A template: the server frames every packet it reads with it, and the
// visit is then called directly rather than through a std::function.)
template <class Visit>
[[nodiscard]] bool ForEachMessage(std::span<const std::uint8_t> batch, Visit&& visit) {
    std::size_t at = 0;
    while (at < batch.size()) {
        NetReader header(batch.subspan(at));
        std::uint32_t length = 0;
        if (!header.ReadUInt32(length) || length == 0 || length > header.Remaining()) return false;
        at += 4;
        if (!visit(batch.subspan(at, length))) return true;
        at += length;
    }
    return true;
}

}  // namespace engine
