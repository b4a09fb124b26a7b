#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/math.h"
#include "engine/ui/rgba_image.h"
#include "engine/ui/types.h"

// Reading saved frames by their pixels: colours near one another, counts of
// a colour in a rectangle, and the ink of a text line compared with the same
// line drawn in the program's font.
namespace ballfall::e2e {

using engine::ui::Color;
using engine::ui::Rect;
using engine::ui::RgbaImage;

[[nodiscard]] bool Near(Color a, Color b, int tolerance);
[[nodiscard]] std::string Describe(Color color);
[[nodiscard]] Color PixelAt(const RgbaImage& image, engine::Vec2 point);
// Pixels of `rect` (clipped to the image) within `tolerance` of `color`.
[[nodiscard]] int CountNear(const RgbaImage& image, const Rect& rect, Color color, int tolerance);
// A colour drawn over another with the top colour's alpha.
[[nodiscard]] Color Over(Color top, Color below);

// The pixels of a text line that are more the text's colour than the
// background's, as a mask within its bounding box.
struct Ink {
    int width = 0;
    int height = 0;
    std::string mask;  // width * height bytes, 1 where inked

    [[nodiscard]] int Count() const;
    [[nodiscard]] bool Empty() const { return width == 0 || height == 0; }
};

// The ink of `text` at `pixelSize` in the program's font (the one its window
// draws with), shrunk as the window shrinks a line wider than `maxWidth`
// (0: any width); nothing when no font or no text renderer is available.
[[nodiscard]] std::optional<Ink> RenderedInk(std::string_view text, int pixelSize,
                                             int maxWidth = 0);
// The ink inside `rect` of a frame: pixels nearer `text` than `background`.
[[nodiscard]] Ink InkIn(const RgbaImage& image, const Rect& rect, Color text, Color background);
// The share of inked pixels in which two inks differ, laid over one another
// by their top-left corners (0: the same line; 1: nothing in common).
[[nodiscard]] double InkDifference(const Ink& a, const Ink& b);

// A frame's label shows `text` at `pixelSize` in `textColor` over
// `background`: its ink matches the drawn line within a few edge pixels.
// On failure `why` says what was there instead.
[[nodiscard]] bool ShowsText(const RgbaImage& image, const Rect& rect, std::string_view text,
                             int pixelSize, Color textColor, Color background,
                             std::string* why = nullptr);

}  // namespace ballfall::e2e
