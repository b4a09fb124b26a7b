#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::ui {

class UiRoot;

// A digest of everything that decides how the shown tree looks: each shown
// element's rectangle, rotation and scale, its image (enabled, sprite,
// colour), text (text, size, colour, alignment), text field (text,
// placeholder) and button (interactable). Two equal digests mean an equal
// picture, so a renderer can skip the frame; lay the tree out first.
[[nodiscard]] std::uint64_t DrawSignature(UiRoot& root);

// The FNV-1a step the digest is built from, for callers that add their own state.
[[nodiscard]] std::uint64_t MixSignature(std::uint64_t hash, const void* bytes, std::size_t size);

}  // namespace engine::ui
