/*
 * Decides whether a saved frame shows a given line of text by turning both into masks of inked
 * pixels and comparing them. ShowsText draws the expected line through RenderedInk, which asks
 * DrawnInk once per distinct request, and takes the shown one from the frame through InkIn. Both
 * masks pass through Cropped, so they start at their own first inked row and column, and
 * InkDifference can lay them corner on corner wherever the label placed its text. The colour
 * helpers work on single pixels and rectangles, apart from that path.
 */
#include "e2e/pixels.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

#include "engine/ui/sdl/text_cache.h"

namespace ballfall::e2e {

namespace {

// Two drawings of one line differ in anti-aliased edge pixels only.
constexpr double MaxInkDifference = 0.2;

// Sum of the three channel differences, from 0 to 765, with alpha left out. Only the comparison of
// two such sums matters in InkIn.
int Distance(Color a, Color b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The part of a full-size mask inside its bounding box.
Ink Cropped(int width, int height, const std::string& full) {
    // The bounds start inside out, so the first inked pixel sets all four; right still at -1 after
    // the scan means nothing was inked.
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (full[static_cast<std::size_t>(y * width + x)] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    Ink ink;
    // A blank mask gives the default Ink of size 0 x 0, which Empty() reports and InkDifference
    // accepts.
    if (right < 0) return ink;
    ink.width = right - left + 1;
    ink.height = bottom - top + 1;
    ink.mask.assign(static_cast<std::size_t>(ink.width * ink.height), 0);
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) {
            ink.mask[static_cast<std::size_t>(y * ink.width + x)] =
                full[static_cast<std::size_t>((y + top) * width + x + left)];
        }
    }
    return ink;
}

std::optional<Ink> DrawnInk(std::string_view text, int pixelSize, int maxWidth) {
    const std::string font = engine::ui::sdl::FindFontFile();
    // The renderer is started only if nobody has done so yet, and it is left running for later
    // lines.
    if (font.empty() || (TTF_WasInit() == 0 && TTF_Init() != 0)) return std::nullopt;
    TTF_Font* opened = TTF_OpenFont(font.c_str(), pixelSize);
    if (opened == nullptr) return std::nullopt;
    const std::string line(text);
    SDL_Surface* drawn =
        TTF_RenderUTF8_Blended(opened, line.c_str(), SDL_Color{255, 255, 255, 255});
    // The drawn surface does not depend on the font, so closing it before the null check covers
    // success and failure alike.
    TTF_CloseFont(opened);
    if (drawn == nullptr) return std::nullopt;
    // RGBA32 fixes the byte order in memory, which puts alpha at byte 3 of each pixel on any
    // machine; the mask loop relies on that.
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(drawn, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(drawn);
    if (surface == nullptr) return std::nullopt;
    // The height shrinks in the same ratio: a 300 x 30 line in a 200 pixel label becomes 200 x 20.
    if (maxWidth > 0 && surface->w > maxWidth) {
        // The window shrinks a line wider than its label to fit, as here.
        const int height = std::max(1, surface->h * maxWidth / surface->w);
        SDL_Surface* fitted =
            SDL_CreateRGBSurfaceWithFormat(0, maxWidth, height, 32, SDL_PIXELFORMAT_RGBA32);
        if (fitted != nullptr) {
            // With blending off the blit copies colour and alpha as they are instead of mixing the
            // line into the empty surface.
            SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE);
            SDL_BlitScaled(surface, nullptr, fitted, nullptr);
        }
        // The unscaled surface is freed even when no fitted one could be made; the null then ends
        // the function without a leak.
        SDL_FreeSurface(surface);
        surface = fitted;
        if (surface == nullptr) return std::nullopt;
    }
    std::string full(static_cast<std::size_t>(surface->w * surface->h), 0);
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        // Rows are stepped by pitch, in bytes, since a surface may pad its rows beyond width * 4.
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x) {
            // Blended text: the alpha is how much of the text colour shows.
            if (row[x * 4 + 3] >= 128) full[static_cast<std::size_t>(y * surface->w + x)] = 1;
        }
    }
    SDL_UnlockSurface(surface);
    Ink ink = Cropped(surface->w, surface->h, full);
    SDL_FreeSurface(surface);
    return ink;
}

}  // namespace

// The tolerance holds for each channel by itself: with 10, (100, 100, 100) and (110, 110, 110) are
// near although their channels differ by 30 in sum. Alpha is ignored.
bool Near(Color a, Color b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(Color color) {
    return "(" + std::to_string(color.r) + ", " + std::to_string(color.g) + ", " +
           std::to_string(color.b) + ")";
}

Color PixelAt(const RgbaImage& image, engine::Vec2 point) {
    return image.PixelAt(static_cast<int>(point.x), static_cast<int>(point.y));
}

int CountNear(const RgbaImage& image, const Rect& rect, Color color, int tolerance) {
    int count = 0;
    // The far edges are exclusive and cut to whole pixels: x 10.6 with width 5 covers columns 10
    // to 14.
    const int right = std::min(image.width, static_cast<int>(rect.x + rect.width));
    const int bottom = std::min(image.height, static_cast<int>(rect.y + rect.height));
    for (int y = std::max(0, static_cast<int>(rect.y)); y < bottom; ++y) {
        for (int x = std::max(0, static_cast<int>(rect.x)); x < right; ++x) {
            if (Near(image.PixelAt(x, y), color, tolerance)) ++count;
        }
    }
    return count;
}

Color Over(Color top, Color below) {
    auto channel = [&](std::uint8_t a, std::uint8_t b) {
        // Adding 127 rounds to the nearest value: 200 at alpha 100 over 50 gives 27877 / 255 =
        // 109, where plain division would give 108.
        return static_cast<std::uint8_t>((a * top.a + b * (255 - top.a) + 127) / 255);
    };
    return Color{channel(top.r, below.r), channel(top.g, below.g), channel(top.b, below.b), 255};
}

int Ink::Count() const { return static_cast<int>(std::count(mask.begin(), mask.end(), 1)); }

std::optional<Ink> RenderedInk(std::string_view text, int pixelSize, int maxWidth) {
    // Tests compare the same few lines over and over: draw each once.
    static std::map<std::tuple<std::string, int, int>, std::optional<Ink>> drawn;
    // The width limit is part of the key because it can shrink the line and so change its mask.
    const auto key = std::make_tuple(std::string(text), pixelSize, maxWidth);
    if (auto it = drawn.find(key); it != drawn.end()) return it->second;
    // A failed drawing is remembered too, so a line that found no font is not tried again in this
    // process.
    return drawn[key] = DrawnInk(text, pixelSize, maxWidth);
}

Ink InkIn(const RgbaImage& image, const Rect& rect, Color text, Color background) {
    const int left = std::max(0, static_cast<int>(rect.x));
    const int top = std::max(0, static_cast<int>(rect.y));
    const int right = std::min(image.width, static_cast<int>(rect.x + rect.width));
    const int bottom = std::min(image.height, static_cast<int>(rect.y + rect.height));
    // A rectangle wholly outside the image would give a negative size; clamped to 0 it yields an
    // empty ink.
    const int width = std::max(0, right - left);
    const int height = std::max(0, bottom - top);
    std::string full(static_cast<std::size_t>(width * height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Color pixel = image.PixelAt(left + x, top + y);
            // A tie counts as background, so equal text and background colours give no ink at all.
            if (Distance(pixel, text) < Distance(pixel, background))
                full[static_cast<std::size_t>(y * width + x)] = 1;
        }
    }
    return Cropped(width, height, full);
}

double InkDifference(const Ink& a, const Ink& b) {
    const int width = std::max(a.width, b.width);
    const int height = std::max(a.height, b.height);
    auto at = [](const Ink& ink, int x, int y) {
        // Beyond its own size an ink counts as blank, so the surplus of the larger one adds to the
        // difference.
        return x < ink.width && y < ink.height &&
               ink.mask[static_cast<std::size_t>(y * ink.width + x)] != 0;
    };
    int differing = 0;
    int inked = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inA = at(a, x, y);
            const bool inB = at(b, x, y);
            differing += inA != inB;
            inked += inA || inB;
        }
    }
    // The share is of pixels inked in either mask: 15 differing out of 100 give 0.15. Two empty
    // inks count as equal, which also avoids dividing by zero.
    return inked == 0 ? 0.0 : static_cast<double>(differing) / inked;
}

bool ShowsText(const RgbaImage& image, const Rect& rect, std::string_view text, int pixelSize,
               Color textColor, Color background, std::string* why) {
    const std::optional<Ink> expected = RenderedInk(text, pixelSize, static_cast<int>(rect.width));
    const Ink shown = InkIn(image, rect, textColor, background);
    if (!expected) {
        if (why != nullptr) *why = "no font to draw \"" + std::string(text) + "\" with";
        return false;
    }
    const double difference = InkDifference(*expected, shown);
    // Size and shape must both agree: up to 2 pixels each way allow for softened edges, and the
    // share of differing pixels then tells apart lines of similar size.
    const bool same = std::abs(expected->width - shown.width) <= 2 &&
                      std::abs(expected->height - shown.height) <= 2 &&
                      difference <= MaxInkDifference;
    if (!same && why != nullptr) {
        *why = "\"" + std::string(text) + "\" is " + std::to_string(expected->width) + " x " +
               std::to_string(expected->height) + " px with " + std::to_string(expected->Count()) +
               " inked; the label shows " + std::to_string(shown.width) + " x " +
               std::to_string(shown.height) + " px with " + std::to_string(shown.Count()) +
               " inked (" + std::to_string(static_cast<int>(difference * 100.0)) + " % differ)";
    }
    return same;
}

}  // namespace ballfall::e2e
