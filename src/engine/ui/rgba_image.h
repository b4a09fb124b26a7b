#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/types.h"

namespace engine::ui {

// Pixels in memory: straight-alpha RGBA bytes, row by row from the top.
// Sprites are drawn into one; a saved frame is read back into one.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    [[nodiscard]] bool Empty() const { return width <= 0 || height <= 0; }
    // The pixel at (x, y); asserts that it lies inside.
    [[nodiscard]] Color PixelAt(int x, int y) const;
    void SetPixel(int x, int y, Color color);
};

// Uncompressed 24-bit BMP files (the alpha channel is dropped on writing).
// Both return false / nothing on any failure.
bool WriteBmp(const RgbaImage& image, const std::string& path);
// Reads uncompressed 24- or 32-bit BMP files, bottom-up or top-down.
[[nodiscard]] std::optional<RgbaImage> ReadBmp(const std::string& path);
// A PNG file (RGBA, stored without compression: meant for looking at a frame).
bool WritePng(const RgbaImage& image, const std::string& path);

}  // namespace engine::ui
