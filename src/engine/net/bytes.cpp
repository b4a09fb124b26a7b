/*
 * Encodes and decodes the message values that need more than a plain little-endian copy: floats,
 * text, byte runs, counts and patched lengths. The writer appends to a growing vector, and later
 * writes still append after a failure, so its flag must be checked before sending. The reader
 * moves a position through bytes it does not own, and its first failure makes later reads fail.
 */
#include "engine/net/bytes.h"

#include <utf8.h>

#include "engine/compat/bit_cast.h"
#include "engine/log.h"

namespace engine {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "floats travel as IEEE 754 single precision");

void NetWriter::WriteFloat(float value) { WriteUInt32(engine::BitCast<std::uint32_t>(value)); }

void NetWriter::WriteText(std::string_view text) {
    if (text.size() > MaxTextBytes) {
        Fail(fmt::format("Text of {} bytes is longer than the {} bytes a message can carry.",
                         text.size(), MaxTextBytes));
        return;
    }
    // One more than the size, as 0 means absent: "abc" stores 4, and the longest text, 65534
    // bytes, stores 65535, the most 16 bits hold.
    WriteUInt16(static_cast<std::uint16_t>(text.size() + 1));
    _bytes.insert(_bytes.end(), text.begin(), text.end());
}

void NetWriter::Fail(std::string_view reason) {
    _failed = true;
    Log::Error("Cannot write network message: {}", reason);
}

void NetWriter::PatchUInt32(std::size_t at, std::uint32_t value) {
    // Low byte first on any machine; at() throws if the position was not written yet.
    for (std::size_t i = 0; i < 4; ++i)
        _bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void detail::FailListTooLong(NetWriter& w, std::size_t size) {
    w.Fail(fmt::format("List of {} elements is longer than a count can say.", size));
}

bool NetReader::ReadByte(std::uint8_t& value) {
    if (_failed || _at >= _bytes.size()) return Fail();
    value = _bytes[_at++];
    return true;
}

bool NetReader::ReadBool(bool& value) {
    std::uint8_t b = 0;
    if (!ReadByte(b)) return false;
    value = b != 0;
    return true;
}

bool NetReader::ReadInt32(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!ReadUInt32(raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool NetReader::ReadFloat(float& value) {
    std::uint32_t raw = 0;
    if (!ReadUInt32(raw)) return false;
    value = engine::BitCast<float>(raw);
    return true;
}

bool NetReader::ReadBytes(std::span<std::uint8_t> out) {
    // The position never passes the end, so this subtraction cannot wrap, while adding a large
    // size to the position could.
    if (_failed || _bytes.size() - _at < out.size()) return Fail();
    std::memcpy(out.data(), _bytes.data() + _at, out.size());
    _at += out.size();
    return true;
}

bool NetReader::ReadText(std::optional<std::string>& text) {
    std::uint16_t length = 0;
    if (!ReadUInt16(length)) return false;
    if (length == 0) {
        text.reset();
        return true;
    }
    const std::size_t size = length - 1u;
    if (_bytes.size() - _at < size) return Fail();
    const auto* begin = reinterpret_cast<const char*>(_bytes.data() + _at);
    // Checked before storing, so refused text leaves the caller's value unchanged.
    if (!utf8::is_valid(begin, begin + size)) return Fail();
    text.emplace(begin, size);
    _at += size;
    return true;
}

bool NetReader::ReadCount(std::int32_t& count, std::size_t minElementBytes) {
    if (!ReadInt32(count)) return false;
    if (count < 0) return true;
    // Dividing avoids overflow in count times size: with 10 bytes left and 4 per element, 2 passes
    // and 3 fails. A minimum of 0 counts as 1, so nothing divides by zero.
    if (static_cast<std::size_t>(count) >
        Remaining() / (minElementBytes == 0 ? 1 : minElementBytes)) {
        return Fail();
    }
    return true;
}

}  // namespace engine
