#pragma once

// Byte forms of the values that travel in network messages, and the writer
// and reader that produce and check them. All multi-byte numbers are
// little-endian.
//
//   int32, enumerations  4 bytes, two's complement
//   bool                 1 byte, 1 or 0 (on reading any non-zero byte is true)
//   float                4 bytes, IEEE 754 single precision
//   Vec2 / Vec3          8 / 12 bytes: the floats x, y (, z)
//   text                 uint16 length L, then L - 1 bytes of UTF-8;
//                        L = 0 is absent text, so the empty text is 01 00
//   list of T            int32 count (-1 absent), then the elements
//   record               presence byte (0 absent, nothing follows; 1 present)
//                        then its fields
//   Guid                 its 16 bytes in order
//
// One typed path per value: `writer.Write(value)` and `reader.Read(value)`
// dispatch to the free functions `NetWrite(NetWriter&, const T&)` and
// `bool NetRead(NetReader&, T&)`, found by argument-dependent lookup. The
// engine provides them for the primitive values, std::string (text),
// std::optional<std::string> (text that may be absent), std::vector<T> and
// std::optional<std::vector<T>> (lists), and Guid.
//
// Records opt in by listing their fields once, in their own namespace, as one
// function over a stream that writes or reads:
//   template <class Stream>
//   bool NetFields(Stream& s, FieldsOf<Stream, Record> r) {
//       return s(r.pos) && s(r.flag) && s.Enum(r.kind, Kind::First, Kind::Last) &&
//              s.Check([&] { return r.Valid(); });
//   }
// (FieldsOf is `const Record&` for writing, `Record&` for reading). The
// function handles the fields only. The engine then adds the presence byte
// for a record held by value, by std::shared_ptr (null is absent) or by
// std::optional (nullopt is absent). Reading into a record held by value an
// absent record gives a plainly constructed one.
//
// Failure contract:
// - The writer refuses text longer than MaxTextBytes and list lengths beyond
//   int32: it logs an error and marks itself failed (Ok() turns false). A
//   failed writer's bytes must not be sent; the networking layer checks Ok().
// - The reader refuses the whole message: once any read fails (the bytes end
//   before a value is complete, text is not valid UTF-8, a list count is more
//   than the bytes left could hold), every later read fails too, and Ok()
//   stays false. Nothing is reserved from a count before it has been checked
//   against the bytes left.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/math.h"
#include "engine/net/guid.h"

namespace engine {

class NetObjects;

class NetWriter {
public:
    static constexpr std::size_t InitialCapacity = 1500;
    static constexpr std::size_t MaxTextBytes = 65534;

    NetWriter() { _bytes.reserve(InitialCapacity); }

    void WriteByte(std::uint8_t value) { _bytes.push_back(value); }
    void WriteBool(bool value) { WriteByte(value ? 1 : 0); }
    void WriteUInt16(std::uint16_t value) { WriteLittleEndian(value); }
    void WriteInt32(std::int32_t value) { WriteLittleEndian(static_cast<std::uint32_t>(value)); }
    void WriteUInt32(std::uint32_t value) { WriteLittleEndian(value); }
    void WriteUInt64(std::uint64_t value) { WriteLittleEndian(value); }
    void WriteFloat(float value);
    void WriteBytes(std::span<const std::uint8_t> bytes) {
        _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
    }
    // Present text; refused (writer failed) when longer than MaxTextBytes.
    void WriteText(std::string_view text);
    void WriteAbsentText() { WriteUInt16(0); }

    // Writes a value in its byte form (see the header comment).
    template <class T>
    void Write(const T& value) {
        NetWrite(*this, value);
    }

    // Marks the message as unsendable and logs why.
    void Fail(std::string_view reason);
    [[nodiscard]] bool Ok() const { return !_failed; }

    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return _bytes; }
    [[nodiscard]] std::size_t Size() const { return _bytes.size(); }
    [[nodiscard]] std::vector<std::uint8_t> Take() { return std::move(_bytes); }
    [[nodiscard]] std::size_t Capacity() const { return _bytes.capacity(); }
    // Writes into `storage` from now on, emptied (its capacity reused); what
    // was written is dropped.
    void Adopt(std::vector<std::uint8_t> storage) {
        _bytes = std::move(storage);
        Clear();
    }
    void Clear() {
        _bytes.clear();
        _failed = false;
    }
    // Overwrites 4 bytes written earlier (a length or count filled in later).
    void PatchUInt32(std::size_t at, std::uint32_t value);
    void PatchByte(std::size_t at, std::uint8_t value) { _bytes.at(at) = value; }

private:
    // One size check and one copy per value rather than one per byte: every
    // id, length and field of every message comes through here.
    template <class U>
    void WriteLittleEndian(U value) {
        std::uint8_t bytes[sizeof(U)];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(bytes, &value, sizeof(U));
        } else {
            for (std::size_t i = 0; i < sizeof(U); ++i)
                bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        const std::size_t at = _bytes.size();
        _bytes.resize(at + sizeof(U));
        std::memcpy(_bytes.data() + at, bytes, sizeof(U));
    }

    std::vector<std::uint8_t> _bytes;
    bool _failed = false;
};

// A writer for bytes that are copied out as soon as they are written (a
// remote call's arguments): each thread reuses one, so that building them
// costs no allocation (a new NetWriter reserves a packet's worth). A scratch
// writer made while the thread's one is in use gets a writer of its own.
class ScratchWriter {
public:
    ScratchWriter() {
        if (!InUse()) {
            InUse() = true;
            _writer = &Shared();
            _writer->Clear();
        } else {
            _own = std::make_unique<NetWriter>();
            _writer = _own.get();
        }
    }
    ~ScratchWriter() {
        if (!_own) InUse() = false;
    }
    ScratchWriter(const ScratchWriter&) = delete;
    ScratchWriter& operator=(const ScratchWriter&) = delete;

    [[nodiscard]] NetWriter& operator*() const { return *_writer; }

private:
    static NetWriter& Shared() {
        thread_local NetWriter writer;
        return writer;
    }
    static bool& InUse() {
        thread_local bool inUse = false;
        return inUse;
    }

    NetWriter* _writer = nullptr;
    std::unique_ptr<NetWriter> _own;
};

class NetReader {
public:
    explicit NetReader(std::span<const std::uint8_t> bytes, NetObjects* objects = nullptr)
        : _bytes(bytes), _objects(objects) {}

    [[nodiscard]] bool ReadByte(std::uint8_t& value);
    [[nodiscard]] bool ReadBool(bool& value);
    [[nodiscard]] bool ReadUInt16(std::uint16_t& value) { return ReadLittleEndian(value); }
    [[nodiscard]] bool ReadInt32(std::int32_t& value);
    [[nodiscard]] bool ReadUInt32(std::uint32_t& value) { return ReadLittleEndian(value); }
    [[nodiscard]] bool ReadUInt64(std::uint64_t& value) { return ReadLittleEndian(value); }
    [[nodiscard]] bool ReadFloat(float& value);
    [[nodiscard]] bool ReadBytes(std::span<std::uint8_t> out);
    // Text that may be absent; fails on short input or invalid UTF-8.
    [[nodiscard]] bool ReadText(std::optional<std::string>& text);
    // A list count: fails when more than the bytes left could hold, at
    // minElementBytes per element. A negative count is an absent list.
    [[nodiscard]] bool ReadCount(std::int32_t& count, std::size_t minElementBytes);

    // Reads a value in its byte form (see the header comment).
    template <class T>
    [[nodiscard]] bool Read(T& value) {
        if (_failed) return false;
        if (!NetRead(*this, value)) _failed = true;
        return !_failed;
    }

    // Refuses the rest of the message.
    bool Fail() {
        _failed = true;
        return false;
    }
    [[nodiscard]] bool Ok() const { return !_failed; }
    [[nodiscard]] std::size_t Remaining() const { return _failed ? 0 : _bytes.size() - _at; }
    [[nodiscard]] bool AtEnd() const { return _at == _bytes.size(); }
    [[nodiscard]] std::size_t Position() const { return _at; }

    // The receiving side's objects, for reading references to networked
    // components; null where no networking side reads.
    [[nodiscard]] NetObjects* Objects() const { return _objects; }

private:
    template <class U>
    bool ReadLittleEndian(U& value) {
        if (_failed || _bytes.size() - _at < sizeof(U)) return Fail();
        U result = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            result =
                static_cast<U>(result | static_cast<U>(static_cast<U>(_bytes[_at + i]) << (8 * i)));
        }
        _at += sizeof(U);
        value = result;
        return true;
    }

    std::span<const std::uint8_t> _bytes;
    std::size_t _at = 0;
    bool _failed = false;
    NetObjects* _objects;
};

// Smallest number of bytes one value of T takes; bounds list counts on read.
template <class T>
inline constexpr std::size_t NetMinBytes = 1;
template <>
inline constexpr std::size_t NetMinBytes<std::int32_t> = 4;
template <>
inline constexpr std::size_t NetMinBytes<std::uint32_t> = 4;
template <>
inline constexpr std::size_t NetMinBytes<float> = 4;
template <>
inline constexpr std::size_t NetMinBytes<Vec2> = 8;
template <>
inline constexpr std::size_t NetMinBytes<Vec3> = 12;
template <>
inline constexpr std::size_t NetMinBytes<Guid> = Guid::Size;
template <>
inline constexpr std::size_t NetMinBytes<std::string> = 2;
template <>
inline constexpr std::size_t NetMinBytes<std::optional<std::string>> = 2;
template <class T>
requires std::is_enum_v<T>
inline constexpr std::size_t NetMinBytes<T> = 4;
template <class T>
inline constexpr std::size_t NetMinBytes<std::vector<T>> = 4;
template <class T>
inline constexpr std::size_t NetMinBytes<std::optional<std::vector<T>>> = 4;

// ---- primitive values ------------------------------------------------------

inline void NetWrite(NetWriter& w, std::uint8_t v) { w.WriteByte(v); }
inline void NetWrite(NetWriter& w, bool v) { w.WriteBool(v); }
inline void NetWrite(NetWriter& w, std::int32_t v) { w.WriteInt32(v); }
inline void NetWrite(NetWriter& w, std::uint32_t v) { w.WriteUInt32(v); }
inline void NetWrite(NetWriter& w, std::uint64_t v) { w.WriteUInt64(v); }
inline void NetWrite(NetWriter& w, float v) { w.WriteFloat(v); }
inline void NetWrite(NetWriter& w, Vec2 v) {
    w.WriteFloat(v.x);
    w.WriteFloat(v.y);
}
inline void NetWrite(NetWriter& w, Vec3 v) {
    w.WriteFloat(v.x);
    w.WriteFloat(v.y);
    w.WriteFloat(v.z);
}
inline void NetWrite(NetWriter& w, const std::string& v) { w.WriteText(v); }
inline void NetWrite(NetWriter& w, const std::optional<std::string>& v) {
    if (v) {
        w.WriteText(*v);
    } else {
        w.WriteAbsentText();
    }
}
inline void NetWrite(NetWriter& w, const Guid& v) { w.WriteBytes(v.bytes); }
template <class E>
requires std::is_enum_v<E>
void NetWrite(NetWriter& w, E v) { w.WriteInt32(static_cast<std::int32_t>(v)); }

[[nodiscard]] inline bool NetRead(NetReader& r, std::uint8_t& v) { return r.ReadByte(v); }
[[nodiscard]] inline bool NetRead(NetReader& r, bool& v) { return r.ReadBool(v); }
[[nodiscard]] inline bool NetRead(NetReader& r, std::int32_t& v) { return r.ReadInt32(v); }
[[nodiscard]] inline bool NetRead(NetReader& r, std::uint32_t& v) { return r.ReadUInt32(v); }
[[nodiscard]] inline bool NetRead(NetReader& r, std::uint64_t& v) { return r.ReadUInt64(v); }
[[nodiscard]] inline bool NetRead(NetReader& r, float& v) { return r.ReadFloat(v); }
[[nodiscard]] inline bool NetRead(NetReader& r, Vec2& v) {
    return r.ReadFloat(v.x) && r.ReadFloat(v.y);
}
[[nodiscard]] inline bool NetRead(NetReader& r, Vec3& v) {
    return r.ReadFloat(v.x) && r.ReadFloat(v.y) && r.ReadFloat(v.z);
}
[[nodiscard]] inline bool NetRead(NetReader& r, std::optional<std::string>& v) {
    return r.ReadText(v);
}
// Absent text read into a plain string gives the empty text.
[[nodiscard]] inline bool NetRead(NetReader& r, std::string& v) {
    std::optional<std::string> text;
    if (!r.ReadText(text)) return false;
    v = text ? std::move(*text) : std::string();
    return true;
}
[[nodiscard]] inline bool NetRead(NetReader& r, Guid& v) { return r.ReadBytes(v.bytes); }
// Any int32 is accepted; code that uses the value checks its range.
template <class E>
requires std::is_enum_v<E>
[[nodiscard]] bool NetRead(NetReader& r, E& v) {
    std::int32_t raw = 0;
    if (!r.ReadInt32(raw)) return false;
    v = static_cast<E>(raw);
    return true;
}

// ---- records ---------------------------------------------------------------

// The stream a record's field list writes to: every field is written, every
// check passes.
class NetWriteStream {
public:
    static constexpr bool Reading = false;
    explicit NetWriteStream(NetWriter& writer) : _writer(writer) {}

    template <class T>
    bool operator()(const T& value) {
        _writer.Write(value);
        return true;
    }
    // An enumeration whose value must lie in [first, last].
    template <class E>
    requires std::is_enum_v<E>
    bool Enum(const E& value, E /*first*/, E /*last*/) {
        _writer.Write(value);
        return true;
    }
    // A condition on the fields read so far; not evaluated when writing.
    template <class Condition>
    bool Check(Condition&& /*condition*/) {
        return true;
    }

private:
    NetWriter& _writer;
};

// The stream a record's field list reads from: a field that does not read, an
// enumeration outside its range or a failed check refuses the whole message.
class NetReadStream {
public:
    static constexpr bool Reading = true;
    explicit NetReadStream(NetReader& reader) : _reader(reader) {}

    template <class T>
    bool operator()(T& value) {
        return _reader.Read(value);
    }
    template <class E>
    requires std::is_enum_v<E>
    bool Enum(E& value, E first, E last) {
        std::int32_t raw = 0;
        if (!_reader.ReadInt32(raw)) return false;
        if (raw < static_cast<std::int32_t>(first) || raw > static_cast<std::int32_t>(last)) {
            return _reader.Fail();
        }
        value = static_cast<E>(raw);
        return true;
    }
    template <class Condition>
    bool Check(Condition&& condition) {
        return condition() || _reader.Fail();
    }

private:
    NetReader& _reader;
};

// The record as a field list sees it: read-only when writing.
template <class Stream, class Record>
using FieldsOf = std::conditional_t<Stream::Reading, Record&, const Record&>;

template <class T>
concept NetRecord = requires(NetWriteStream& ws, NetReadStream& rs, const T& in, T& out) {
    { NetFields(ws, in) } -> std::same_as<bool>;
    { NetFields(rs, out) } -> std::same_as<bool>;
};

template <NetRecord T>
void NetWriteFields(NetWriter& w, const T& v) {
    NetWriteStream stream(w);
    static_cast<void>(NetFields(stream, v));
}
template <NetRecord T>
[[nodiscard]] bool NetReadFields(NetReader& r, T& v) {
    NetReadStream stream(r);
    return NetFields(stream, v);
}

template <NetRecord T>
void NetWrite(NetWriter& w, const T& v) {
    w.WriteBool(true);
    NetWriteFields(w, v);
}
template <NetRecord T>
void NetWrite(NetWriter& w, const std::shared_ptr<T>& v) {
    if (!v) {
        w.WriteBool(false);
        return;
    }
    NetWrite(w, *v);
}
template <NetRecord T>
void NetWrite(NetWriter& w, const std::optional<T>& v) {
    if (!v) {
        w.WriteBool(false);
        return;
    }
    NetWrite(w, *v);
}

template <NetRecord T>
[[nodiscard]] bool NetRead(NetReader& r, T& v) {
    bool present = false;
    if (!r.ReadBool(present)) return false;
    v = T{};
    return !present || NetReadFields(r, v);
}
template <NetRecord T>
[[nodiscard]] bool NetRead(NetReader& r, std::shared_ptr<T>& v) {
    bool present = false;
    if (!r.ReadBool(present)) return false;
    if (!present) {
        v.reset();
        return true;
    }
    auto record = std::make_shared<T>();
    if (!NetReadFields(r, *record)) return false;
    v = std::move(record);
    return true;
}
template <NetRecord T>
[[nodiscard]] bool NetRead(NetReader& r, std::optional<T>& v) {
    bool present = false;
    if (!r.ReadBool(present)) return false;
    if (!present) {
        v.reset();
        return true;
    }
    T record{};
    if (!NetReadFields(r, record)) return false;
    v = std::move(record);
    return true;
}

// ---- lists -----------------------------------------------------------------

namespace detail {
void FailListTooLong(NetWriter& w, std::size_t size);
}

template <class T>
void NetWrite(NetWriter& w, const std::vector<T>& list) {
    if (list.size() > static_cast<std::size_t>(INT32_MAX)) {
        detail::FailListTooLong(w, list.size());
        return;
    }
    w.WriteInt32(static_cast<std::int32_t>(list.size()));
    for (const T& element : list) NetWrite(w, element);
}
template <class T>
void NetWrite(NetWriter& w, const std::optional<std::vector<T>>& list) {
    if (!list) {
        w.WriteInt32(-1);
        return;
    }
    NetWrite(w, *list);
}

// Reads a list that may be absent.
template <class T>
[[nodiscard]] bool NetRead(NetReader& r, std::optional<std::vector<T>>& list) {
    std::int32_t count = 0;
    if (!r.ReadCount(count, NetMinBytes<T>)) return false;
    if (count < 0) {
        list.reset();
        return true;
    }
    std::vector<T> elements;
    elements.reserve(static_cast<std::size_t>(count));  // bounded by the bytes left
    for (std::int32_t i = 0; i < count; ++i) {
        T element{};
        if (!r.Read(element)) return false;
        elements.push_back(std::move(element));
    }
    list = std::move(elements);
    return true;
}
// An absent list read into a plain vector gives the empty list.
template <class T>
[[nodiscard]] bool NetRead(NetReader& r, std::vector<T>& list) {
    std::optional<std::vector<T>> read;
    if (!NetRead(r, read)) return false;
    list = read ? std::move(*read) : std::vector<T>();
    return true;
}

}  // namespace engine
