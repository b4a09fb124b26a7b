#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/math.h"
#include "engine/ui/rgba_image.h"
#include "engine/ui/types.h"
#include "engine/ui/view_transform.h"

namespace engine {
class World;
}

namespace engine::ui {
class Element;
class SpriteAtlas;
class UiRoot;
}  // namespace engine::ui

namespace engine::ui::sdl {

class TextCache;

struct BackendOptions {
    std::string title = "ballfall";
    // Window size in pixels at start, kept in shape and shrunk to fit the
    // display. Zero means the layout's own size.
    Vec2 windowSize{0.0f, 0.0f};
    // The layout units the UI root should have for an output of this many
    // pixels (a portrait and a landscape layout); empty keeps the root's own
    // size, letterboxed into any window.
    std::function<Vec2(Vec2 outputPixels)> referenceSizeFor;
    bool vsync = true;
    bool softwareRenderer = false;
    // Keep the window hidden (tests that only render).
    bool hidden = false;
    // The SDL video driver to ask for ("offscreen", "dummy", ...); empty: SDL's choice.
    std::string videoDriver;
    // Font files to try first; the standard places of DejaVu Sans come after.
    std::vector<std::string> fontFiles;
    // Where F12 saves numbered screenshots; empty turns the key off.
    std::string screenshotDir;
    Color letterbox{18, 20, 28, 255};
    Color background{34, 40, 56, 255};
};

// The folder where the program may keep files between runs for this user
// (SDL's preference path, ending in a separator); empty when there is none.
[[nodiscard]] std::string PreferenceFolder(const char* organisation, const char* application);

// Shows one world's UI tree in an SDL window and feeds the window's input
// back into it. All SDL state of the program lives here. It hooks into the
// world's phases: the Input phase pumps the window's events, the Draw phase
// lays the tree out, draws it and presents the frame.
class Backend {
public:
    // Opens the window and hooks into the world; null (with an error logged)
    // when SDL or the window cannot start, for example without a display.
    static std::unique_ptr<Backend> Create(World& world, UiRoot& root,
                                           const BackendOptions& options = {});
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // The window was closed (or RequestQuit was called).
    [[nodiscard]] bool QuitRequested() const { return _quit; }
    void RequestQuit() { _quit = true; }

    // Reads every pending window event and hands it on (the Input phase).
    void PumpEvents();
    // Handles one event: pointer and touch to clicks, keys, typed text, quit.
    void HandleEvent(const SDL_Event& event);
    // The Draw phase: lays out and, when the picture differs from the one
    // last presented (or the window asked for it), draws and presents a
    // frame. An unchanged picture costs a walk of the tree, no drawing.
    void DrawFrame();
    // Whether the last Draw phase presented a frame.
    [[nodiscard]] bool DrewLastStep() const { return _drewLastStep; }
    // Makes the next Draw phase present a frame even if nothing changed.
    void RequestRedraw() { _forceRedraw = true; }
    // Sleeps until a window event arrives or `seconds` pass.
    void WaitForEvent(double seconds);
    // Seconds until the picture changes by itself (a focused field's caret
    // blinks), or a negative value when it never does.
    [[nodiscard]] double SecondsToNextOwnChange() const;

    // Draws the current tree and reads the frame back, without presenting it.
    [[nodiscard]] RgbaImage Capture();
    // Captures a frame into a file: PNG when the path ends in ".png", else BMP.
    bool SaveScreenshot(const std::string& path);

    // The renderer's size in pixels and the layout-to-pixel transform in use.
    [[nodiscard]] Vec2 OutputSize() const;
    [[nodiscard]] ViewTransform Transform() const;
    [[nodiscard]] bool VsyncActive() const { return _vsync; }
    [[nodiscard]] std::uint64_t FramesDrawn() const { return _framesDrawn; }
    [[nodiscard]] SDL_Window* Window() const { return _window; }

private:
    Backend(World& world, UiRoot& root, BackendOptions options);
    bool Open();
    void Render();
    // How a control's state changes the colours of what it draws.
    struct Look {
        float brightness = 1.0f;
        float alpha = 1.0f;
    };
    Look LookOf(Element& element) const;
    void DrawElement(Element& element, const ViewTransform& transform);
    void DrawImage(Element& element, const ViewTransform& transform, Look look);
    void DrawText(Element& element, const ViewTransform& transform, Look look);
    void DrawTextInput(Element& element, const ViewTransform& transform);
    void DrawFocusRing(const Element& element, const ViewTransform& transform);
    // Ctrl (or Cmd) with A, C, X or V in a focused field: select all, copy,
    // cut, paste. False when the key is no such command.
    bool EditCommand(SDL_Keycode code);
    void DrawSliced(SDL_Texture* texture, int textureWidth, int textureHeight, int border,
                    float units, const SDL_FRect& target, float scale);
    void FillRect(const SDL_FRect& rect, Color color);
    struct SpriteTextureEntry;
    // The texture of a sprite for a target of this pixel size, or null.
    const SpriteTextureEntry* SpriteTexture(const std::string& name, float targetWidth,
                                            float targetHeight);
    SpriteTextureEntry* MakeSpriteTexture(const std::string& name, const RgbaImage& pixels,
                                          int border, float units, int sizedWidth, int sizedHeight);
    void DropIdleSpriteTextures();
    void DropSpriteTextures();
    [[nodiscard]] std::uint64_t FrameSignature();
    Vec2 WindowToLayout(float x, float y) const;
    void Press(Vec2 layoutPoint);
    void SyncTextInput();
    void SyncReferenceSize();

    World& _world;
    UiRoot& _root;
    BackendOptions _options;
    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    bool _videoStarted = false;
    bool _ttfStarted = false;
    bool _vsync = false;
    bool _quit = false;
    std::unique_ptr<TextCache> _text;
    std::vector<std::uint64_t> _phaseHandlers;
    std::uint64_t _framesDrawn = 0;
    // The digest of the picture last presented; a window event forces a frame.
    std::uint64_t _drawnSignature = 0;
    bool _forceRedraw = true;
    bool _drewLastStep = false;
    SDL_Rect _viewClip{0, 0, 0, 0};
    const Element* _keyboardFocusDrawn = nullptr;
    int _screenshots = 0;

    // Sprite textures: the atlas's own pixels (scaled when drawn), keyed with
    // size 0 x 0, and copies drawn afresh at the exact pixel size of small
    // targets, which look crisper and are copied 1:1.
    struct SpriteTextureEntry {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        int border = 0;
        float units = 0.0f;
        std::uint64_t lastUsed = 0;
    };
    std::map<std::tuple<std::string, int, int>, SpriteTextureEntry> _spriteTextures;
    std::uint64_t _atlasVersion = 0;
    std::vector<std::string> _reportedMissing;

    // The element under a held mouse button or finger, for the pressed look.
    std::weak_ptr<Element> _pressed;
    bool _pointerHeld = false;
    // Where the held pointer went down, in layout units (drags start there).
    Vec2 _pressPoint{};
};

}  // namespace engine::ui::sdl
