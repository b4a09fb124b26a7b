#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/ui/components.h"

namespace engine::ui::sdl {

// The first font file found among `candidates` (or the standard places of
// DejaVu Sans when empty); an empty string when none exists.
[[nodiscard]] std::string FindFontFile(const std::vector<std::string>& candidates = {});

// Rendered text lines as white textures, tinted when drawn, kept between
// frames and dropped once unused for a while. Fonts are opened per pixel size.
class TextCache {
public:
    TextCache(SDL_Renderer* renderer, std::string fontPath);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    struct Entry {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
    };

    // The texture of `text` at `pixelSize`, aligned per line as given; an
    // entry with no texture when the text is empty or cannot be drawn.
    Entry Get(std::string_view text, int pixelSize, TextAlign align);
    // The width in pixels of one line of `text` at `pixelSize` (0 when empty).
    [[nodiscard]] int Width(std::string_view text, int pixelSize);
    // Forgets textures unused for `maxIdleFrames` frames; call once per frame.
    void EndFrame(std::uint64_t maxIdleFrames = 120);
    // Forgets every texture (the renderer lost them); fonts stay open.
    void Clear();
    [[nodiscard]] std::size_t Size() const { return _entries.size(); }

private:
    TTF_Font* Font(int pixelSize);

    struct Key {
        std::string text;
        int pixelSize;
        TextAlign align;
        // The map's order (libc++ 13 has no <=> on std::string).
        friend bool operator<(const Key& a, const Key& b) {
            return std::tie(a.text, a.pixelSize, a.align) < std::tie(b.text, b.pixelSize, b.align);
        }
    };
    struct Held {
        Entry entry;
        std::uint64_t lastUsed = 0;
    };

    SDL_Renderer* _renderer;
    std::string _fontPath;
    bool _fontFailed = false;
    std::map<int, TTF_Font*> _fonts;
    std::map<Key, Held> _entries;
    std::uint64_t _frame = 0;
};

}  // namespace engine::ui::sdl
