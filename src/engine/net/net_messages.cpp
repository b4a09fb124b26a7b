/*
 * Frames messages into one growing packet: Begin reserves a length, the caller writes the body and
 * End fills the length in, so each Begin needs its End before another message is added.
 */
#include "engine/net/net_messages.h"

namespace engine {

NetWriter& MessageBatch::Begin(MessageKind kind) {
    _start = static_cast<std::uint32_t>(_writer.Size());
    _writer.WriteUInt32(0);
    _writer.WriteByte(static_cast<std::uint8_t>(kind));
    return _writer;
}

void MessageBatch::End() {
    // The length leaves out its own 4 bytes: a call with 3 argument bytes stores 1 + 4 + 1 + 4 + 3
    // = 13.
    _writer.PatchUInt32(_start, static_cast<std::uint32_t>(_writer.Size() - _start - 4));
    ++_count;
}

// An empty span would be framed with length 0, which ForEachMessage refuses as broken.
void MessageBatch::Append(std::span<const std::uint8_t> message) {
    _writer.WriteUInt32(static_cast<std::uint32_t>(message.size()));
    _writer.WriteBytes(message);
    ++_count;
}

void AppendCall(MessageBatch& batch, const CallHeader& header,
                std::span<const std::uint8_t> arguments) {
    NetWriter& w = batch.Begin(MessageKind::Call);
    w.WriteUInt32(header.netId);
    w.WriteByte(header.component);
    w.WriteUInt32(header.callId);
    w.WriteBytes(arguments);
    batch.End();
}

bool ReadCallHeader(NetReader& reader, CallHeader& header) {
    // Stops at the first failed read, so on false the earlier fields may already be overwritten.
    return reader.ReadUInt32(header.netId) && reader.ReadByte(header.component) &&
           reader.ReadUInt32(header.callId);
}

std::vector<std::uint8_t> MessageBatch::Take() {
    std::vector<std::uint8_t> bytes = _writer.Take();
    _writer.Clear();
    _count = 0;
    return bytes;
}

void MessageBatch::Splice(MessageBatch& other) {
    if (other._count == 0) return;
    _writer.WriteBytes(other._writer.Bytes());
    _count += other._count;
    other._writer.Clear();
    other._count = 0;
}

void MessageBatch::Adopt(std::vector<std::uint8_t> storage) {
    // Storage offered to a batch that holds messages or a buffer is not taken; it is freed with
    // the parameter.
    if (_count != 0 || HasStorage()) return;
    _writer.Adopt(std::move(storage));
}

}  // namespace engine
