/*
 * Picks a font file and turns strings into SDL textures, which stay cached under text, pixel size
 * and alignment. A lookup stamps its entry with the current frame number, and the end-of-frame
 * sweep compares those stamps with the same counter to decide what to destroy. Fonts are opened on
 * first use of a size and stay open until destruction. The cache owns its textures and fonts, so
 * it must be destroyed before the renderer and before SDL_ttf shuts down.
 */
#include "engine/ui/sdl/text_cache.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/log.h"

namespace engine::ui::sdl {

std::string FindFontFile(const std::vector<std::string>& candidates) {
    static const std::vector<std::string> standard = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
        "/usr/local/share/fonts/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/DejaVuSans.ttf",
    };
    // A non-empty candidate list replaces the standard places instead of extending them.
    for (const std::string& path : candidates.empty() ? standard : candidates) {
        // The error_code overload makes an unreadable path count as no match instead of throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return {};
}

TextCache::TextCache(SDL_Renderer* renderer, std::string fontPath)
    : _renderer(renderer), _fontPath(std::move(fontPath)) {
    if (_fontPath.empty()) Log::Warning("No font found: text is not drawn");
}

TextCache::~TextCache() {
    for (auto& [key, held] : _entries) SDL_DestroyTexture(held.entry.texture);
    for (auto& [size, font] : _fonts) TTF_CloseFont(font);
}

TTF_Font* TextCache::Font(int pixelSize) {
    if (_fontPath.empty() || _fontFailed) return nullptr;
    auto it = _fonts.find(pixelSize);
    if (it != _fonts.end()) return it->second;
    TTF_Font* font = TTF_OpenFont(_fontPath.c_str(), pixelSize);
    if (!font) {
        Log::Warning("Cannot open font {}: {}", _fontPath, TTF_GetError());
        // One failed open stops further attempts at any size, so the warning is not logged again
        // on each draw.
        _fontFailed = true;
        return nullptr;
    }
    _fonts.emplace(pixelSize, font);
    return font;
}

TextCache::Entry TextCache::Get(std::string_view text, int pixelSize, TextAlign align) {
    if (text.empty() || pixelSize <= 0) return {};
    // Clamping before the key is built lets sizes 600 and 900 share the entry for 512.
    pixelSize = std::min(pixelSize, 512);
    Key key{std::string(text), pixelSize, align};
    auto it = _entries.find(key);
    if (it != _entries.end()) {
        it->second.lastUsed = _frame;
        return it->second.entry;
    }
    TTF_Font* font = Font(pixelSize);
    if (!font) return {};
    // Colour modulation multiplies, so white pixels take on the exact tint at draw time.
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* surface = nullptr;
    if (key.text.find('\n') != std::string::npos) {
        // Alignment is state on the shared font, so it is set again before each multi-line render.
        // The wrap width of 0 below breaks lines at newlines alone.
        TTF_SetFontWrappedAlign(font, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                      : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                  : TTF_WRAPPED_ALIGN_CENTER);
        surface = TTF_RenderUTF8_Blended_Wrapped(font, key.text.c_str(), white, 0);
    } else {
        surface = TTF_RenderUTF8_Blended(font, key.text.c_str(), white);
    }
    Entry entry;
    if (surface) {
        entry.texture = SDL_CreateTextureFromSurface(_renderer, surface);
        entry.width = surface->w;
        entry.height = surface->h;
        SDL_FreeSurface(surface);
        if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    }
    // A failed render is stored too, with a null texture, so the same text is not tried again
    // until the entry is dropped.
    _entries.emplace(std::move(key), Held{entry, _frame});
    return entry;
}

void TextCache::Clear() {
    for (auto& [key, held] : _entries) SDL_DestroyTexture(held.entry.texture);
    _entries.clear();
}

int TextCache::Width(std::string_view text, int pixelSize) {
    if (text.empty()) return 0;
    TTF_Font* font = Font(pixelSize);
    if (!font) return 0;
    int width = 0;
    int height = 0;
    // SDL_ttf needs a terminated string, which a string_view does not promise.
    const std::string line(text);
    return TTF_SizeUTF8(font, line.c_str(), &width, &height) == 0 ? width : 0;
}

void TextCache::EndFrame(std::uint64_t maxIdleFrames) {
    for (auto it = _entries.begin(); it != _entries.end();) {
        // With a limit of 120, an entry last used in frame 10 survives the end of frame 130 and
        // goes at the end of frame 131.
        if (_frame - it->second.lastUsed > maxIdleFrames) {
            SDL_DestroyTexture(it->second.entry.texture);
            it = _entries.erase(it);
        } else {
            ++it;
        }
    }
    ++_frame;
}

}  // namespace engine::ui::sdl
