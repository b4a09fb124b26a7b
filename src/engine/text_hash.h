#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {

// A hash of text that takes a std::string, a std::string_view or a literal
// alike, so that a map keyed by std::string is searched with a view and no
// key string is made for the search (a heap allocation past 15 characters).
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// A map keyed by text, searched by any of the three.
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

}  // namespace engine
