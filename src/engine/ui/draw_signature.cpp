/*
 * Reduces the visible state of the shown tree to one 64-bit number, so that two frames can be
 * compared without keeping a copy of the first. DrawSignature walks the shown elements and feeds
 * selected fields into a running hash, where order matters as much as content. Element addresses
 * are hashed too, so digests are comparable only within one run of the program.
 */
#include "engine/ui/draw_signature.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"

namespace engine::ui {

namespace {

constexpr std::uint64_t FnvOffset = 14695981039346656037ull;
constexpr std::uint64_t FnvPrime = 1099511628211ull;

class Digest {
public:
    // Hashes the raw bytes of a value, so it suits only types without padding, whose indeterminate
    // bytes could make equal values differ. The overloads below take over for strings, colours and
    // rectangles.
    template <class T>
    void Add(const T& value) {
        _hash = MixSignature(_hash, &value, sizeof(value));
    }
    void Add(const std::string& text) {
        // The length goes in first to keep neighbouring strings apart: without it, "ab" then "c"
        // would hash the same bytes as "a" then "bc".
        Add(text.size());
        _hash = MixSignature(_hash, text.data(), text.size());
    }
    void Add(const Color& color) {
        const std::uint8_t channels[4] = {color.r, color.g, color.b, color.a};
        _hash = MixSignature(_hash, channels, sizeof(channels));
    }
    void Add(const Rect& rect) {
        const float values[4] = {rect.x, rect.y, rect.width, rect.height};
        _hash = MixSignature(_hash, values, sizeof(values));
    }
    [[nodiscard]] std::uint64_t Value() const { return _hash; }

private:
    std::uint64_t _hash = FnvOffset;
};

}  // namespace

std::uint64_t MixSignature(std::uint64_t hash, const void* bytes, std::size_t size) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        // FNV-1a mixes in the byte before multiplying; the product wraps modulo 2^64 by design.
        // Passing an earlier result as `hash` continues that digest.
        hash ^= data[i];
        hash *= FnvPrime;
    }
    return hash;
}

std::uint64_t DrawSignature(UiRoot& root) {
    Digest digest;
    root.VisitShown([&digest](Element& element) {
        // The element's identity keeps two swapped elements from reading as equal.
        digest.Add(reinterpret_cast<std::uintptr_t>(&element));
        digest.Add(element.layoutRect);
        digest.Add(element.placement.rotation);
        // A component is hashed under the first type that matches, and one of another type adds
        // nothing. A field added to the drawing of these types must be added here as well, or its
        // change goes unnoticed.
        for (const auto& component : element.Components()) {
            if (const auto* image = dynamic_cast<const Image*>(component.get())) {
                digest.Add(image->enabled);
                digest.Add(image->sprite.name);
                digest.Add(image->color);
            } else if (const auto* text = dynamic_cast<const Text*>(component.get())) {
                digest.Add(text->text);
                digest.Add(text->fontSize);
                digest.Add(text->color);
                digest.Add(static_cast<int>(text->align));
            } else if (const auto* input = dynamic_cast<const TextInput*>(component.get())) {
                digest.Add(input->text);
                digest.Add(input->placeholder);
                digest.Add(input->interactable);
            } else if (const auto* button = dynamic_cast<const Button*>(component.get())) {
                digest.Add(button->interactable);
            }
        }
    });
    return digest.Value();
}

}  // namespace engine::ui
