#pragma once

// A value written to bytes as a message would carry it, and bytes read back
// as a whole message: what a test of a type's wire form compares.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/net/bytes.h"

namespace engine::testing {

using Bytes = std::vector<std::uint8_t>;

template <class T>
Bytes Encode(const T& value) {
    NetWriter writer;
    writer.Write(value);
    EXPECT_TRUE(writer.Ok());
    return writer.Bytes();
}

// Reads a whole message as the side that owns `objects` would (null: a side
// with no objects, where every reference reads as none); nothing when the
// bytes do not hold exactly one T.
template <class T>
std::optional<T> Decode(const Bytes& bytes, NetObjects* objects = nullptr) {
    NetReader reader(bytes, objects);
    T value{};
    if (!reader.Read(value) || !reader.AtEnd()) return std::nullopt;
    return value;
}

}  // namespace engine::testing
