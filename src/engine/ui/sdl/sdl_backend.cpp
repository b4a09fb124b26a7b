/*
 * Connects the UI tree to an SDL window: events go in during the input phase, a picture comes out
 * during the draw phase. Positions are turned from window points into layout units before they
 * reach the UI root, and rectangles are turned back into output pixels for drawing. A frame is
 * drawn only when its signature differs from the last one or a redraw is forced, so whatever
 * changes the look must either enter the signature or set that flag. Sprite and text textures
 * belong to the renderer and must be gone before it is.
 */
#include "engine/ui/sdl/sdl_backend.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "engine/log.h"
#include "engine/ui/components.h"
#include "engine/ui/draw_signature.h"
#include "engine/ui/sdl/key_map.h"
#include "engine/ui/sdl/text_cache.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace engine::ui::sdl {

namespace {

SDL_FRect ToSdl(const Rect& rect) { return SDL_FRect{rect.x, rect.y, rect.width, rect.height}; }

// Clamping comes before the cast, because converting an out-of-range number to a byte would wrap.
std::uint8_t Channel(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

Color Shade(Color color, float brightness, float alpha) {
    return Color{Channel(color.r * brightness), Channel(color.g * brightness),
                 Channel(color.b * brightness), Channel(color.a * alpha)};
}

// Colours of the built-in text field.
constexpr Color FieldFill{250, 250, 252, 255};
constexpr Color FieldFillDisabled{200, 201, 206, 255};
constexpr Color FieldBorder{150, 155, 165, 255};
constexpr Color FieldBorderFocused{60, 130, 230, 255};
constexpr Color FieldText{30, 30, 36, 255};
constexpr Color FieldPlaceholder{140, 142, 152, 255};
// Layout units of the field's inner margin and border; share of its height for text.
constexpr float FieldPadding = 10.0f;
constexpr float FieldBorderWidth = 2.0f;
constexpr float FieldTextShare = 0.5f;
constexpr Color FieldSelection{170, 205, 250, 255};
constexpr Uint32 CaretBlinkMs = 530;
// The keyboard focus ring: its rims and their width in layout units.
constexpr Color FocusRingOuter{255, 214, 0, 255};
constexpr Color FocusRingInner{20, 24, 36, 255};
constexpr float FocusRingWidth = 3.0f;
// How much a pressed or a disabled control darkens.
constexpr float PressedBrightness = 0.78f;
constexpr float DisabledBrightness = 0.6f;
constexpr float DisabledAlpha = 0.7f;
// Sprites drawn afresh at their target size up to this many pixels; kept while used.
constexpr int MaxSizedSpriteArea = 320 * 320;
constexpr std::uint64_t SpriteIdleFrames = 300;

}  // namespace

// The phase handlers are added only once Open has succeeded. They hold a plain pointer to the
// backend, which stays good because the destructor removes them by the ids kept here.
std::unique_ptr<Backend> Backend::Create(World& world, UiRoot& root,
                                         const BackendOptions& options) {
    std::unique_ptr<Backend> backend(new Backend(world, root, options));
    if (!backend->Open()) return nullptr;
    backend->_phaseHandlers.push_back(
        world.AddPhaseHandler(Phase::Input, [raw = backend.get()] { raw->PumpEvents(); }));
    backend->_phaseHandlers.push_back(
        world.AddPhaseHandler(Phase::Draw, [raw = backend.get()] { raw->DrawFrame(); }));
    return backend;
}

Backend::Backend(World& world, UiRoot& root, BackendOptions options)
    : _world(world), _root(root), _options(std::move(options)) {}

// Takes things down in the reverse of Open's order: handlers first so that no phase calls in any
// more, then textures, renderer and window, then the libraries. It also runs after a failed Open,
// so each step checks whether its part was ever made.
Backend::~Backend() {
    for (std::uint64_t id : _phaseHandlers) _world.RemovePhaseHandler(id);
    DropSpriteTextures();
    _text.reset();
    if (_renderer) SDL_DestroyRenderer(_renderer);
    if (_window) SDL_DestroyWindow(_window);
    if (_ttfStarted) TTF_Quit();
    if (_videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // The last SDL user also ends the rest of SDL (its hints, its helper threads).
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
}

// Brings up video, fonts, window, renderer and text cache in that order. On failure it logs,
// returns false and leaves what is already up to the destructor, which is why each flag is set
// right after its step succeeds.
bool Backend::Open() {
    // An explicitly asked driver wins over the environment's.
    if (!_options.videoDriver.empty()) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, _options.videoDriver.c_str(),
                                SDL_HINT_OVERRIDE);
    }
    // The hint is read when a texture is created, so it has to be set before the first one.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::Error("Cannot start the display: {}", SDL_GetError());
        return false;
    }
    _videoStarted = true;
    if (TTF_Init() != 0) {
        Log::Error("Cannot start the font renderer: {}", TTF_GetError());
        return false;
    }
    _ttfStarted = true;

    const Vec2 layout = _root.ReferenceSize();
    // The asked window size counts only if both sides are positive; otherwise the layout's
    // reference size is taken.
    const Vec2 wanted =
        _options.windowSize.x > 0.0f && _options.windowSize.y > 0.0f ? _options.windowSize : layout;
    // Stays zero if SDL cannot tell the usable desktop area.
    Vec2 available{0.0f, 0.0f};
    if (SDL_Rect usable; SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        available = Vec2{static_cast<float>(usable.w), static_cast<float>(usable.h)};
    }
    const Vec2 size = FitWindowSize(wanted, available, 1.0f);
    const Uint32 flags =
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
        static_cast<Uint32>(_options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    // SDL takes whole numbers, and a size below one would be cut to zero, so each side is held at
    // one or more.
    _window = SDL_CreateWindow(_options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, std::max(1, static_cast<int>(size.x)),
                               std::max(1, static_cast<int>(size.y)), flags);
    if (!_window) {
        Log::Error("Cannot open the window: {}", SDL_GetError());
        return false;
    }
    // The user can shrink the window to a quarter of the layout on each side: a layout of 800 by
    // 600 stops at 200 by 150.
    SDL_SetWindowMinimumSize(_window, static_cast<int>(layout.x / 4.0f),
                             static_cast<int>(layout.y / 4.0f));

    const Uint32 vsyncFlag = _options.vsync ? static_cast<Uint32>(SDL_RENDERER_PRESENTVSYNC) : 0u;
    if (!_options.softwareRenderer)
        _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED | vsyncFlag);
    // Reached with no renderer either because software drawing was asked for or because the
    // accelerated one could not be made.
    if (!_renderer) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE | vsyncFlag);
    if (!_renderer) {
        Log::Error("Cannot create a renderer: {}", SDL_GetError());
        return false;
    }
    // Vsync is a request that a driver may not grant, so the value kept is what the renderer
    // reports, not what the options asked.
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(_renderer, &info) == 0)
        _vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    // Desktop SDL starts with text input on; it belongs to focused fields only.
    SDL_StopTextInput();

    // The caller's font files are tried first, and the default search runs only if they yield
    // nothing.
    std::string font = FindFontFile(_options.fontFiles);
    if (font.empty()) font = FindFontFile();
    _text = std::make_unique<TextCache>(_renderer, font);
    SyncReferenceSize();
    return true;
}

// Lets the options choose a layout size to suit the output, for instance another one for an
// upright window. Runs once at opening and again on every size change. Without a callback, or
// while the output has no area, the root keeps the size it has.
void Backend::SyncReferenceSize() {
    if (!_options.referenceSizeFor) return;
    const Vec2 output = OutputSize();
    if (output.x <= 0.0f || output.y <= 0.0f) return;
    _root.SetReferenceSize(_options.referenceSizeFor(output));
}

void Backend::PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    // Done after the queue is empty, so several focus changes in one batch lead to at most one
    // switch of text input.
    SyncTextInput();
}

// Turns one SDL event into calls on the UI root and updates the press state. Mouse and finger
// share that state: a press sets it, while a release or the loss of window focus clears it.
void Backend::HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            _quit = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Touches arrive as finger events; their mouse copies are skipped.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
                break;
            Press(WindowToLayout(static_cast<float>(event.button.x),
                                 static_cast<float>(event.button.y)));
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
                break;
            _pointerHeld = false;
            _pressed.reset();
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.which == SDL_TOUCH_MOUSEID || !_pointerHeld) break;
            // The drag is reported from where the press began, not from the last motion event, so
            // the root gets the fixed start and the current point each time.
            _root.Drag(_pressPoint, WindowToLayout(static_cast<float>(event.motion.x),
                                                   static_cast<float>(event.motion.y)));
            break;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID || event.wheel.y == 0) break;
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            // SDL counts a turn away from the user as positive, while the root gets the opposite
            // sign: y = 1 becomes -1 step. With a flipped direction SDL has already reversed the
            // value, so it is passed on unchanged.
            const int steps =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? event.wheel.y : -event.wheel.y;
            _root.Scroll(WindowToLayout(static_cast<float>(x), static_cast<float>(y)), steps);
            break;
        }
        case SDL_FINGERMOTION:
            if (!_pointerHeld) break;
            _root.Drag(_pressPoint, Transform().NormalizedToLayout(
                                        {event.tfinger.x, event.tfinger.y}, OutputSize()));
            break;
        case SDL_FINGERDOWN:
            Press(Transform().NormalizedToLayout({event.tfinger.x, event.tfinger.y}, OutputSize()));
            break;
        case SDL_FINGERUP:
            _pointerHeld = false;
            _pressed.reset();
            break;
        case SDL_KEYDOWN: {
            // Without a screenshot folder F12 falls through to the ordinary key handling. The
            // counter moves on with each attempt, even a failed one, and starts at
            // screenshot_000.bmp.
            if (event.key.keysym.sym == SDLK_F12 && !_options.screenshotDir.empty() &&
                !event.key.repeat) {
                const auto path = std::filesystem::path(_options.screenshotDir) /
                                  fmt::format("screenshot_{:03}.bmp", _screenshots++);
                SaveScreenshot(path.string());
                break;
            }
            // The GUI key counts as control, so the editing shortcuts also work with Command on a
            // Mac.
            const KeyModifiers modifiers{(event.key.keysym.mod & KMOD_SHIFT) != 0,
                                         (event.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0};
            // A shortcut that was used ends here. One that was not, for example because no field
            // has focus, is still looked up as a normal key.
            if (modifiers.control && EditCommand(event.key.keysym.sym)) break;
            const auto key = MapKey(event.key.keysym.sym);
            if (key && (!event.key.repeat || RepeatsWhenHeld(*key)))
                _root.PressKey(*key, modifiers);
            break;
        }
        case SDL_WINDOWEVENT:
            // A press whose release the window will not see must not stay pressed.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                _pointerHeld = false;
                _pressed.reset();
            }
            // Uncovered, resized or restored: the window's pixels may be gone.
            _forceRedraw = true;
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) SyncReferenceSize();
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // Some platforms drop every texture with the device; make them again as needed.
            DropSpriteTextures();
            _text->Clear();
            _forceRedraw = true;
            break;
        case SDL_TEXTINPUT:
            _root.EnterText(event.text.text);
            break;
        default:
            break;
    }
}

// Returns true when the key was taken as an editing shortcut, which keeps it from the normal key
// handling. Copy and cut count as taken even with nothing selected, and the clipboard is then left
// alone.
bool Backend::EditCommand(SDL_Keycode code) {
    TextInput* input = _root.FocusedInput();
    if (!input) return false;
    switch (code) {
        case SDLK_a:
            input->SelectAll();
            return true;
        case SDLK_c:
        case SDLK_x:
            if (const std::string selected = input->SelectedText(); !selected.empty()) {
                SDL_SetClipboardText(selected.c_str());
                if (code == SDLK_x) input->EraseLast();
            }
            return true;
        case SDLK_v:
            // SDL hands over a buffer that must be freed with SDL_free, so it is copied first.
            // Pasting two lines \"ab\" and \"cd\" enters just \"ab\"; without a line break the
            // whole string remains.
            if (char* pasted = SDL_GetClipboardText()) {
                // One line: a pasted line break ends the text.
                std::string line(pasted);
                SDL_free(pasted);
                line = line.substr(0, line.find_first_of("\r\n"));
                _root.EnterText(line);
            }
            return true;
        default:
            return false;
    }
}

// Shared by mouse and touch. Layout runs first so that the hit test sees current rectangles. The
// hit element is remembered before Click, since a click may change the tree, and by weak pointer,
// so that an element removed meanwhile reads as null instead of dangling.
void Backend::Press(Vec2 layoutPoint) {
    _root.Layout();
    Element* hit = _root.HitTest(layoutPoint);
    _pressed = hit ? hit->weak_from_this() : std::weak_ptr<Element>{};
    _pointerHeld = true;
    _pressPoint = layoutPoint;
    _root.Click(layoutPoint);
}

// Brings SDL's text input in line with the UI focus, acting only when the two disagree. The
// field's rectangle is given before input starts, so that an input method's window or an on-screen
// keyboard can keep clear of the field.
void Backend::SyncTextInput() {
    TextInput* focused = _root.FocusedInput();
    const bool active = SDL_IsTextInputActive() == SDL_TRUE;
    if (focused && !active) {
        const Rect box = Transform().ToWindow(focused->GetElement().layoutRect);
        SDL_Rect area{static_cast<int>(box.x), static_cast<int>(box.y), static_cast<int>(box.width),
                      static_cast<int>(box.height)};
        SDL_SetTextInputRect(&area);
        SDL_StartTextInput();
    } else if (!focused && active) {
        SDL_StopTextInput();
    }
}

// The drawing area in pixels, which can be larger than the window's size in points. Without a
// renderer both sides are zero.
Vec2 Backend::OutputSize() const {
    int width = 0;
    int height = 0;
    if (_renderer) SDL_GetRendererOutputSize(_renderer, &width, &height);
    return {static_cast<float>(width), static_cast<float>(height)};
}

// Worked out afresh at each call, so a resize or a new reference size takes effect with no cached
// copy to refresh.
ViewTransform Backend::Transform() const {
    return ViewTransform::Fit(_root.ReferenceSize(), OutputSize());
}

// Two steps: points to pixels, then pixels to layout units. In a window 800 points wide with 1600
// pixels, x = 100 becomes 200 before the view transform is applied. Finger positions do not come
// through here, as SDL gives them as fractions of the window.
Vec2 Backend::WindowToLayout(float x, float y) const {
    // Mouse positions are in window points, which differ from pixels on dense displays.
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
    const Vec2 output = OutputSize();
    if (windowWidth > 0 && windowHeight > 0) {
        x *= output.x / static_cast<float>(windowWidth);
        y *= output.y / static_cast<float>(windowHeight);
    }
    return Transform().ToLayout({x, y});
}

// Boils everything that affects the picture down to one number, so DrawFrame can skip a frame that
// would look the same. Any new visual state kept in the backend has to be mixed in here, or its
// changes will not show until something else causes a redraw.
std::uint64_t Backend::FrameSignature() {
    _root.Layout();
    std::uint64_t signature = DrawSignature(_root);
    // What the backend adds to the tree's own look: the pressed control, the
    // caret's phase, the size of the output.
    const Element* pressed = _pointerHeld ? _pressed.lock().get() : nullptr;
    signature = MixSignature(signature, &pressed, sizeof(pressed));
    const TextInput* focused = _root.FocusedInput();
    // 0 without a focused field, otherwise 1 or 2 by blink phase: at 600 ms, 600 / 530 = 1, which
    // gives 2. A focused field thus causes a redraw every 530 ms.
    const Uint32 caret = focused ? 1u + (SDL_GetTicks() / CaretBlinkMs) % 2u : 0u;
    signature = MixSignature(signature, &focused, sizeof(focused));
    signature = MixSignature(signature, &caret, sizeof(caret));
    if (focused) {
        const auto [begin, end] = focused->Selection();
        const std::size_t marks[3] = {focused->Cursor(), begin, end};
        signature = MixSignature(signature, marks, sizeof(marks));
    }
    const Element* keyboard = _root.KeyboardFocus();
    signature = MixSignature(signature, &keyboard, sizeof(keyboard));
    const Vec2 output = OutputSize();
    return MixSignature(signature, &output, sizeof(output));
}

// Draws and presents only when needed and records in _drewLastStep whether it did. The frame
// counter rises only for drawn frames, so texture ages are measured in these and nothing grows old
// while the picture stands still.
void Backend::DrawFrame() {
    const std::uint64_t signature = FrameSignature();
    _drewLastStep = _forceRedraw || signature != _drawnSignature;
    if (!_drewLastStep) return;
    _forceRedraw = false;
    _drawnSignature = signature;
    Render();
    SDL_RenderPresent(_renderer);
    ++_framesDrawn;
    _text->EndFrame();
    DropIdleSpriteTextures();
}

void Backend::WaitForEvent(double seconds) {
    // Rounded up so that a short wait does not turn into none: 0.0004 s becomes 1 ms. Zero and
    // negative times return at once.
    const int ms = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
    if (ms <= 0) return;
    // Display-less drivers have no window events to wait for, and SDL would
    // poll for them every millisecond; a plain sleep costs nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view name = driver ? driver : "";
    if (name == "dummy" || name == "offscreen") {
        SDL_Delay(static_cast<Uint32>(ms));
        return;
    }
    (void)SDL_WaitEventTimeout(nullptr, ms);
}

// Time until the caret next flips, or -1 when no field has focus and nothing changes by itself. At
// 600 ms, 600 % 530 = 70, so 460 ms remain and 0.46 is returned. The result with a focused field
// is never zero.
double Backend::SecondsToNextOwnChange() const {
    if (!_root.FocusedInput()) return -1.0;
    const Uint32 now = SDL_GetTicks();
    return static_cast<double>(CaretBlinkMs - now % CaretBlinkMs) / 1000.0;
}

// Draws the whole picture without presenting it, so that DrawFrame and Capture can share it. The
// clear covers the full output and leaves the letterbox colour around the view; the elements are
// then clipped to the view itself.
void Backend::Render() {
    const ViewTransform transform = Transform();
    const Vec2 layout = _root.ReferenceSize();
    SDL_RenderSetClipRect(_renderer, nullptr);
    SDL_SetRenderDrawColor(_renderer, _options.letterbox.r, _options.letterbox.g,
                           _options.letterbox.b, 255);
    SDL_RenderClear(_renderer);
    const Rect view = transform.ToWindow(Rect{0.0f, 0.0f, layout.x, layout.y});
    FillRect(ToSdl(view), _options.background);
    _viewClip = SDL_Rect{
        static_cast<int>(std::lround(view.x)), static_cast<int>(std::lround(view.y)),
        static_cast<int>(std::lround(view.width)), static_cast<int>(std::lround(view.height))};
    SDL_RenderSetClipRect(_renderer, &_viewClip);
    _root.Layout();
    // Read once per pass, so DrawElement can compare each element with a pointer instead of asking
    // the root again.
    _keyboardFocusDrawn = _root.KeyboardFocus();
    _root.VisitShown([&](Element& element) { DrawElement(element, transform); });
    SDL_RenderSetClipRect(_renderer, nullptr);
}

void Backend::DrawFocusRing(const Element& element, const ViewTransform& transform) {
    // Two rims, dark inside bright, so the ring shows on light and dark alike.
    const Rect box = transform.ToWindow(element.layoutRect);
    // The ring lies wholly outside the element. At scale 1 each rim is 3 pixels thick: the bright
    // one covers the band from 6 to 3 pixels out, the dark one from 3 to 0. On small views the
    // thickness does not drop below 2.
    const float line = std::max(2.0f, FocusRingWidth * transform.scale);
    auto rim = [&](float outset, Color color) {
        const SDL_FRect r{box.x - outset, box.y - outset, box.width + 2.0f * outset,
                          box.height + 2.0f * outset};
        FillRect({r.x, r.y, r.w, line}, color);
        FillRect({r.x, r.y + r.h - line, r.w, line}, color);
        FillRect({r.x, r.y, line, r.h}, color);
        FillRect({r.x + r.w - line, r.y, line, r.h}, color);
    };
    rim(line * 2.0f, FocusRingOuter);
    rim(line, FocusRingInner);
}

// Walks up from the element and lets the nearest button decide, so a button further out has no
// say. Being disabled goes before being pressed, and a press counts only if the remembered element
// is that very button.
Backend::Look Backend::LookOf(Element& element) const {
    // A control's look reaches everything drawn inside it (its label, its icon).
    for (Element* at = &element; at; at = at->Parent()) {
        const auto* button = at->GetComponent<Button>();
        if (!button) continue;
        if (!button->interactable) return Look{DisabledBrightness, DisabledAlpha};
        if (_pointerHeld && _pressed.lock().get() == at) return Look{PressedBrightness, 1.0f};
        return Look{};
    }
    return Look{};
}

// The order sets what covers what: image, then field, then text, with the focus ring on top. The
// field takes no look, as it has its own colours for the disabled state.
void Backend::DrawElement(Element& element, const ViewTransform& transform) {
    const Look look = LookOf(element);
    if (element.GetComponent<Image>()) DrawImage(element, transform, look);
    if (element.GetComponent<TextInput>()) DrawTextInput(element, transform);
    if (element.GetComponent<Text>()) DrawText(element, transform, look);
    if (&element == _keyboardFocusDrawn) DrawFocusRing(element, transform);
}

// Sets blend mode and colour on every call, so no caller may count on the renderer's draw state
// surviving a fill.
void Backend::FillRect(const SDL_FRect& rect, Color color) {
    if (color.a == 0 || rect.w <= 0.0f || rect.h <= 0.0f) return;
    // An opaque fill needs no blending, which spares the software renderer a per-pixel blend.
    SDL_SetRenderDrawBlendMode(_renderer,
                               color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(_renderer, color.r, color.g, color.b, color.a);
    SDL_RenderFillRectF(_renderer, &rect);
}

// Uploads the pixels and files the texture under its name and size; the cache then owns it and
// destroys it. Both callers look the key up first, which matters because overwriting an entry here
// does not free the texture it held. Returns null if SDL cannot make the texture.
Backend::SpriteTextureEntry* Backend::MakeSpriteTexture(const std::string& name,
                                                        const RgbaImage& pixels, int border,
                                                        float units, int sizedWidth,
                                                        int sizedHeight) {
    SDL_Texture* texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_RGBA32,
                                             SDL_TEXTUREACCESS_STATIC, pixels.width, pixels.height);
    if (!texture) return nullptr;
    SDL_UpdateTexture(texture, nullptr, pixels.rgba.data(), pixels.width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SpriteTextureEntry entry{texture, pixels.width, pixels.height, border, units, _framesDrawn};
    return &_spriteTextures.insert_or_assign({name, sizedWidth, sizedHeight}, entry).first->second;
}

// Finds or makes the texture for a sprite at a given size. The key (name, 0, 0) holds the sprite's
// own pixels, while other keys hold copies rasterized for one target size. A change of the atlas
// version drops them all, since any of them may be out of date. Null means that there is no atlas
// or no usable sprite.
const Backend::SpriteTextureEntry* Backend::SpriteTexture(const std::string& name,
                                                          float targetWidth, float targetHeight) {
    const auto* atlas = _world.FindService<SpriteAtlas>();
    if (!atlas) return nullptr;
    if (atlas->Version() != _atlasVersion) {
        DropSpriteTextures();
        _atlasVersion = atlas->Version();
    }
    SpriteTextureEntry* base = nullptr;
    if (auto it = _spriteTextures.find({name, 0, 0}); it != _spriteTextures.end()) {
        base = &it->second;
    } else if (const SpriteImage* sprite = atlas->Find(name); sprite && !sprite->pixels.Empty()) {
        base =
            MakeSpriteTexture(name, sprite->pixels, sprite->sliceBorder, sprite->sliceUnits, 0, 0);
    }
    if (!base) return nullptr;
    base->lastUsed = _framesDrawn;
    // Nine-sliced sprites stretch by design; large targets (a backdrop) scale well enough.
    const int width = static_cast<int>(std::lround(targetWidth));
    const int height = static_cast<int>(std::lround(targetHeight));
    // The sprite's own texture serves whenever a sized copy would be no gain. The limit is 102400
    // pixels: 320 by 320 still gets its own copy, 400 by 300 with 120000 does not.
    if (base->border > 0 || width <= 0 || height <= 0 || width * height > MaxSizedSpriteArea ||
        (width == base->width && height == base->height)) {
        return base;
    }
    if (auto it = _spriteTextures.find({name, width, height}); it != _spriteTextures.end()) {
        it->second.lastUsed = _framesDrawn;
        return &it->second;
    }
    const auto pixels = atlas->RasterizeAt(name, width, height);
    // Sized copies get no border, so they are drawn in one piece. If rasterizing or the upload
    // fails, the sprite's own texture is stretched instead.
    SpriteTextureEntry* sized =
        pixels ? MakeSpriteTexture(name, *pixels, 0, 0.0f, width, height) : nullptr;
    return sized ? sized : base;
}

// Needs a live renderer, because destroying it would free the textures too and leave these
// pointers stale.
void Backend::DropSpriteTextures() {
    for (auto& [key, entry] : _spriteTextures) SDL_DestroyTexture(entry.texture);
    _spriteTextures.clear();
}

// Frees sized copies not used for more than 300 drawn frames. While a window is being resized each
// new size leaves copies behind, and this keeps them from piling up. Entries with width 0 in the
// key, the sprites' own textures, stay.
void Backend::DropIdleSpriteTextures() {
    for (auto it = _spriteTextures.begin(); it != _spriteTextures.end();) {
        const bool sized = std::get<1>(it->first) != 0;
        if (sized && _framesDrawn - it->second.lastUsed > SpriteIdleFrames) {
            SDL_DestroyTexture(it->second.texture);
            it = _spriteTextures.erase(it);
        } else {
            ++it;
        }
    }
}

void Backend::DrawImage(Element& element, const ViewTransform& transform, Look look) {
    const auto* image = element.GetComponent<Image>();
    if (!image->enabled) return;
    const Color color = Shade(image->color, look.brightness, look.alpha);
    const SDL_FRect target = ToSdl(transform.ToWindow(element.layoutRect));
    if (color.a == 0 || target.w <= 0.0f || target.h <= 0.0f) return;
    if (image->sprite.Empty()) {
        FillRect(target, color);  // a plain block of colour
        return;
    }
    const SpriteTextureEntry* entry = SpriteTexture(image->sprite.name, target.w, target.h);
    if (!entry) {
        // Warns once per name; otherwise a missing sprite would fill the log with every frame.
        if (std::find(_reportedMissing.begin(), _reportedMissing.end(), image->sprite.name) ==
            _reportedMissing.end()) {
            Log::Warning("No sprite named {}: drawn as a block", image->sprite.name);
            _reportedMissing.push_back(image->sprite.name);
        }
        FillRect(target, color);
        return;
    }
    // These settings stick to the texture, which several elements may share, so both are set
    // before every draw.
    SDL_SetTextureColorMod(entry->texture, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(entry->texture, color.a);
    const float rotation = element.placement.rotation;
    // Slicing works on upright pieces only, so a turned sprite is stretched as a whole even if it
    // has a border.
    if (entry->border > 0 && rotation == 0.0f) {
        DrawSliced(entry->texture, entry->width, entry->height, entry->border, entry->units, target,
                   transform.scale * element.layoutScale);
    } else if (rotation == 0.0f) {
        SDL_RenderCopyF(_renderer, entry->texture, nullptr, &target);
    } else {
        // Our rotation turns counter-clockwise; SDL's angle turns clockwise.
        SDL_RenderCopyExF(_renderer, entry->texture, nullptr, &target,
                          -static_cast<double>(rotation), nullptr, SDL_FLIP_NONE);
    }
}

// Cuts the texture into three by three pieces: corners keep their size, edges stretch one way, the
// middle both ways. With a 64 pixel texture, border 16, corner 12 and a target from x = 10, 100
// wide, the source edges 0, 16, 48, 64 land on 10, 22, 98, 110.
void Backend::DrawSliced(SDL_Texture* texture, int textureWidth, int textureHeight, int border,
                         float units, const SDL_FRect& target, float scale) {
    // Border and corner are held to half of the available size, so opposite corners never overlap.
    // On a tight target the middle pieces shrink to nothing and the loop skips them.
    border = std::min({border, textureWidth / 2, textureHeight / 2});
    const float corner = std::min({units * scale, target.w * 0.5f, target.h * 0.5f});
    const int sourceX[4] = {0, border, textureWidth - border, textureWidth};
    const int sourceY[4] = {0, border, textureHeight - border, textureHeight};
    // Piece edges on whole pixels, shared by neighbours, so no seam shows between them.
    auto snap = [](float value) { return std::round(value); };
    const float targetX[4] = {snap(target.x), snap(target.x + corner),
                              snap(target.x + target.w - corner), snap(target.x + target.w)};
    const float targetY[4] = {snap(target.y), snap(target.y + corner),
                              snap(target.y + target.h - corner), snap(target.y + target.h)};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const SDL_Rect source{sourceX[column], sourceY[row],
                                  sourceX[column + 1] - sourceX[column],
                                  sourceY[row + 1] - sourceY[row]};
            const SDL_FRect piece{targetX[column], targetY[row],
                                  targetX[column + 1] - targetX[column],
                                  targetY[row + 1] - targetY[row]};
            if (source.w <= 0 || source.h <= 0 || piece.w <= 0.0f || piece.h <= 0.0f) continue;
            SDL_RenderCopyF(_renderer, texture, &source, &piece);
        }
    }
}

void Backend::DrawText(Element& element, const ViewTransform& transform, Look look) {
    const auto* text = element.GetComponent<Text>();
    if (text->text.empty()) return;
    // The text is rendered at its final pixel size rather than scaled afterwards, which keeps it
    // sharp; below one pixel there is nothing to draw.
    const int pixels =
        static_cast<int>(std::lround(text->fontSize * element.layoutScale * transform.scale));
    if (pixels < 1) return;
    const TextCache::Entry entry = _text->Get(text->text, pixels, text->align);
    if (!entry.texture) return;
    const SDL_FRect box = ToSdl(transform.ToWindow(element.layoutRect));
    float width = static_cast<float>(entry.width);
    float height = static_cast<float>(entry.height);
    // A label wider than its element shrinks to fit rather than spill over.
    if (box.w > 0.0f && width > box.w) {
        // Height shrinks by the same ratio and has to be changed first, while width still holds
        // the old value: 200 by 40 in a box 100 wide becomes 100 by 20.
        height *= box.w / width;
        width = box.w;
    }
    float x = box.x + (box.w - width) * 0.5f;
    if (text->align == TextAlign::Left) x = box.x;
    if (text->align == TextAlign::Right) x = box.x + box.w - width;
    const SDL_FRect target{x, box.y + (box.h - height) * 0.5f, width, height};
    const Color color = Shade(text->color, look.brightness, look.alpha);
    SDL_SetTextureColorMod(entry.texture, color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(entry.texture, color.a);
    // SDL measures the pivot from the target's corner. This one is the element's centre, so text
    // turns with its element even when aligned to a side: 40 pixel wide text at the left of a 100
    // pixel box turns about x = 50, not 20.
    const SDL_FPoint pivot{box.x + box.w * 0.5f - target.x, box.y + box.h * 0.5f - target.y};
    SDL_RenderCopyExF(_renderer, entry.texture, nullptr, &target,
                      -static_cast<double>(element.placement.rotation), &pivot, SDL_FLIP_NONE);
}

// Draws a one-line field from back to front: box, border, selection, text, caret. Everything after
// the border is clipped to the inside, because long text runs past the field's edges.
void Backend::DrawTextInput(Element& element, const ViewTransform& transform) {
    const auto* input = element.GetComponent<TextInput>();
    const bool focused = _root.FocusedInput() == input;
    const SDL_FRect box = ToSdl(transform.ToWindow(element.layoutRect));
    if (box.w <= 0.0f || box.h <= 0.0f) return;
    // An element that brings its own image keeps it as the field's box.
    if (!element.GetComponent<Image>())
        FillRect(box, input->interactable ? FieldFill : FieldFillDisabled);
    const float unit = transform.scale * element.layoutScale;
    // A focused field gets a border half as thick again, 3 pixels instead of 2 at scale 1, and at
    // least one pixel is always drawn.
    const float line = std::max(1.0f, FieldBorderWidth * unit * (focused ? 1.5f : 1.0f));
    const Color border = focused ? FieldBorderFocused : FieldBorder;
    FillRect({box.x, box.y, box.w, line}, border);
    FillRect({box.x, box.y + box.h - line, box.w, line}, border);
    FillRect({box.x, box.y, line, box.h}, border);
    FillRect({box.x + box.w - line, box.y, line, box.h}, border);

    const float padding = FieldPadding * unit;
    // The text size follows from the field's height, not from a font size: a field 40 units high
    // at scale 2 gets 40 pixel text.
    const int pixels =
        static_cast<int>(std::lround(element.layoutRect.height * FieldTextShare * transform.scale));
    const bool empty = input->text.empty();
    const TextCache::Entry entry =
        _text->Get(empty ? input->placeholder : input->text, std::max(1, pixels), TextAlign::Left);

    // Keep what is drawn inside the field (and inside the view).
    SDL_Rect inner{static_cast<int>(box.x + line), static_cast<int>(box.y + line),
                   static_cast<int>(box.w - 2.0f * line), static_cast<int>(box.h - 2.0f * line)};
    SDL_Rect clip{};
    // Leaving here is fine for the clip, as it has not been changed yet. Past this point it must
    // be set back before returning.
    if (!SDL_IntersectRect(&inner, &_viewClip, &clip)) return;
    SDL_RenderSetClipRect(_renderer, &clip);
    const int fontPixels = std::max(1, pixels);
    // Turns a byte offset in the text into a pixel distance from its start. An empty field gives
    // 0, so the caret stands before the placeholder and not after it.
    auto widthOf = [&](std::size_t bytes) {
        return empty ? 0.0f
                     : static_cast<float>(_text->Width(
                           std::string_view(input->text).substr(0, bytes), fontPixels));
    };
    const float visible = box.w - 2.0f * padding;
    const float caretAt = focused ? widthOf(input->Cursor()) : 0.0f;
    // If the caret lies beyond the visible width, the text moves left by the excess: with 200
    // pixels visible and the caret at 260 it moves by 60, which puts the caret at the right end.
    // Selection, text and caret all start from this x and so move together.
    float x = box.x + padding;
    // While editing, keep the cursor in sight.
    if (focused && caretAt > visible) x -= caretAt - visible;
    if (focused) {
        const auto [begin, end] = input->Selection();
        if (begin != end) {
            // Filled before the text is copied, so the letters stay readable on top of the
            // marking.
            const float from = widthOf(begin), to = widthOf(end);
            FillRect({x + from, box.y + box.h * 0.2f, to - from, box.h * 0.6f}, FieldSelection);
        }
    }
    if (entry.texture) {
        const Color color = empty ? FieldPlaceholder : FieldText;
        SDL_SetTextureColorMod(entry.texture, color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(entry.texture, color.a);
        const SDL_FRect target{x, box.y + (box.h - static_cast<float>(entry.height)) * 0.5f,
                               static_cast<float>(entry.width), static_cast<float>(entry.height)};
        SDL_RenderCopyF(_renderer, entry.texture, nullptr, &target);
    }
    // Shown in even blink periods, by the same clock and period that FrameSignature uses; if the
    // two differed, the caret would flip without a redraw or the other way round.
    if (focused && (SDL_GetTicks() / CaretBlinkMs) % 2 == 0) {
        FillRect({x + caretAt + 1.0f, box.y + box.h * 0.22f, std::max(1.5f, 2.0f * transform.scale),
                  box.h * 0.56f},
                 FieldText);
    }
    // Elements drawn after the field expect the view's clip again.
    SDL_RenderSetClipRect(_renderer, &_viewClip);
}

// Renders anew instead of reading what was last shown, because the back buffer's contents are not
// defined after a present. Nothing is presented here, so the window does not change. An output
// without area or a failed read gives an empty image.
RgbaImage Backend::Capture() {
    Render();
    RgbaImage image;
    const Vec2 size = OutputSize();
    image.width = static_cast<int>(size.x);
    image.height = static_cast<int>(size.y);
    if (image.Empty()) return {};
    image.rgba.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height) * 4);
    if (SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, image.rgba.data(),
                             image.width * 4) != 0) {
        Log::Warning("Cannot read the frame back: {}", SDL_GetError());
        return {};
    }
    // The frame is opaque whatever the target's alpha channel holds.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return image;
}

// An ending of exactly \".png\" in lower case selects PNG, and any other path gets BMP data. A
// failed capture needs no check of its own, since both writers return false for an empty image.
bool Backend::SaveScreenshot(const std::string& path) {
    const RgbaImage image = Capture();
    const bool png = path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    const bool saved = png ? WritePng(image, path) : WriteBmp(image, path);
    if (saved) {
        Log::Info("Saved a screenshot to {}", path);
    } else {
        Log::Warning("Cannot save a screenshot to {}", path);
    }
    return saved;
}

// SDL allocates the path, so it is copied and then released with SDL_free. An empty string tells
// the caller that no folder is available.
std::string PreferenceFolder(const char* organisation, const char* application) {
    char* path = SDL_GetPrefPath(organisation, application);
    if (!path) return {};
    std::string folder(path);
    SDL_free(path);
    return folder;
}

}  // namespace engine::ui::sdl
