/*
 * Checks the SDL window code from end to end: element trees and events go in, and pixels, clicks,
 * key actions and frame counts come out. The fixture lays out 100 by 200 units in a hidden window
 * of 200 by 400 pixels, so one unit covers two pixels. Input tests hand made-up SDL events
 * straight to the backend, while the quit event goes through SDL's queue for the client loop to
 * find. Tests of the picture call Capture for a fresh frame; tests of redrawing step the world and
 * compare FramesDrawn.
 */
#include "engine/ui/sdl/sdl_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "app/client_loop.h"
#include "engine/clock.h"
#include "engine/ui/components.h"
#include "engine/ui/sdl/text_cache.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace engine::ui::sdl {
namespace {

constexpr Color Red{255, 0, 0, 255};
constexpr Color Green{0, 255, 0, 255};
constexpr Color Blue{0, 0, 255, 255};
constexpr Color Black{0, 0, 0, 255};

// A small layout drawn at twice its size, with SDL's display-less dummy
// driver and the software renderer; skipped where SDL cannot start at all.
class SdlBackendTest : public ::testing::Test {
protected:
    static constexpr Vec2 Layout{100.0f, 200.0f};
    ManualClock clock;
    // The log is recorded because the missing-sprite test counts its warnings.
    World world{World::Settings{.clock = &clock, .recordLog = true}};
    World::Scope scope{world};
    UiRoot& ui = world.EmplaceService<UiRoot>(world, Layout);
    SpriteAtlas& atlas = world.EmplaceService<SpriteAtlas>();
    // Declared after the world, so it is destroyed before the world and the interface it was
    // created with.
    std::unique_ptr<Backend> backend;
    BackendOptions options;

    void SetUp() override {
        options.videoDriver = "dummy";
        options.softwareRenderer = true;
        options.vsync = false;
        options.hidden = true;
        // Exactly twice the layout both ways, so no bars appear until a test resizes the window.
        options.windowSize = {200.0f, 400.0f};
        options.background = Black;
        // Differs from the background, so a test can tell the bars from an empty part of the
        // layout.
        options.letterbox = Color{10, 20, 30, 255};
        backend = Backend::Create(world, ui, options);
        // A skip during set-up also keeps the test body from running, so the tests can use the
        // backend without checking it for null.
        if (!backend) GTEST_SKIP() << "SDL cannot open a window here";
        ASSERT_EQ(backend->OutputSize(), (Vec2{200.0f, 400.0f}));
    }

    // Zero anchor and pivot make the rectangle count from the parent's top left corner, with y
    // growing downwards. Later siblings are drawn over earlier ones.
    Element& Block(const char* name, Rect rect, Color color, Element* parent = nullptr) {
        Element& element = (parent ? *parent : ui.Root()).CreateChild(name);
        element.placement.anchor = {0.0f, 0.0f};
        element.placement.pivot = {0.0f, 0.0f};
        element.placement.position = {rect.x, rect.y};
        element.placement.size = {rect.width, rect.height};
        element.AddComponent<Image>(Sprite{}, color);
        return element;
    }

    // A pixel of a fresh frame, at a layout position.
    Color At(const RgbaImage& frame, Vec2 layout) const {
        // With no bars, layout (25, 25) becomes pixel (50, 50). Going through the transform keeps
        // the probes right if the window scale changes.
        const Vec2 pixel = backend->Transform().ToWindow(layout);
        return frame.PixelAt(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
    }

    void Send(const SDL_Event& event) { backend->HandleEvent(event); }
    // The position is in window pixels, not layout units. The last argument is SDL's mouse id,
    // which tells a real mouse from a touch passed on as one.
    SDL_Event MouseDown(Vec2 windowPixel, Uint32 which = 0) {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.which = which;
        event.button.x = static_cast<Sint32>(windowPixel.x);
        event.button.y = static_cast<Sint32>(windowPixel.y);
        return event;
    }
    // The release lies in the window's corner, away from the button pressed in the click test, so
    // letting go has to work wherever the pointer is.
    SDL_Event MouseUp() {
        SDL_Event event = MouseDown({0.0f, 0.0f});
        event.type = SDL_MOUSEBUTTONUP;
        return event;
    }
    static SDL_Event KeyDown(SDL_Keycode code, bool repeat = false) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = code;
        event.key.repeat = repeat ? 1 : 0;
        return event;
    }
};

TEST_F(SdlBackendTest, DrawsBlocksSpritesAndRotationAtTheWindowScale) {
    Block("red", {0, 0, 50, 50}, Red);
    // This block and the disabled one come after the red one in the same place, so either would
    // cover it with green if it were drawn.
    Element& hidden = Block("hidden", {0, 0, 50, 50}, Green);
    hidden.SetShown(false);
    Block("disabled", {0, 0, 50, 50}, Green).GetComponent<Image>()->enabled = false;

    // The shape is white, so tinting it gives exactly the image's colour.
    SpriteRecipe arrow{
        32, 32, {Shape::MakeArrow({0.0f, 0.0f, 1.0f, 1.0f}, 0.3f, Color::White())}, 0, 0.0f};
    atlas.Add("arrow", arrow);
    Element& turned = Block("turned", {50, 100, 50, 50}, Blue);
    turned.GetComponent<Image>()->sprite = Sprite{"arrow"};
    // The turn is about the middle of the block and not its corner pivot, so it still fills x 50
    // to 100 and y 100 to 150. The probes lie on the centre line y = 125 and near the two upper
    // corners.
    turned.placement.rotation = 90.0f;  // counter-clockwise: the tip points left

    const RgbaImage frame = backend->Capture();
    ASSERT_EQ(frame.width, 200);
    EXPECT_EQ(At(frame, {25, 25}), Red);
    EXPECT_EQ(At(frame, {75, 25}), Black);   // background beside it
    EXPECT_EQ(At(frame, {53, 125}), Blue);   // the tip at the left edge, tinted
    EXPECT_EQ(At(frame, {97, 125}), Blue);   // the shaft reaches the right edge
    EXPECT_EQ(At(frame, {53, 103}), Black);  // no head corner at the top
    EXPECT_EQ(At(frame, {97, 103}), Black);
}

TEST_F(SdlBackendTest, NineSlicedBoxesShowNoSeamsAtFractionalPositions) {
    // The borders are 4 sprite pixels wide and drawn 3.3 units wide, which puts joints between
    // whole pixels: the left one falls at (10.3 + 3.3) * 2 = 27.2. Slices rounded apart would let
    // the black background through.
    SpriteRecipe box{
        16, 16, {Shape::MakeRoundedRect({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, Color::White())}, 4, 3.3f};
    atlas.Add("box", box);
    Block("box", {10.3f, 20.35f, 60.7f, 30.45f}, Red).GetComponent<Image>()->sprite = Sprite{"box"};
    const RgbaImage frame = backend->Capture();
    // The box covers pixels 20.6 to 142 across and 40.7 to 101.6 down. The scans stay inside its
    // outer edges, where a pixel may be only partly covered, and cross the inner joints.
    for (int x = 22; x < 141; ++x) EXPECT_EQ(frame.PixelAt(x, 70), Red) << "column " << x;
    for (int y = 42; y < 100; ++y) EXPECT_EQ(frame.PixelAt(80, y), Red) << "row " << y;
}

TEST_F(SdlBackendTest, TexturesComeBackAfterTheRendererLosesThem) {
    atlas.Add("square",
              SpriteRecipe{8,
                           8,
                           {Shape::MakeRoundedRect({0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, Color::White())},
                           0,
                           0.0f});
    Block("square", {0, 0, 100, 200}, Blue).GetComponent<Image>()->sprite = Sprite{"square"};
    EXPECT_EQ(At(backend->Capture(), {50, 100}), Blue);
    // The event tells the backend that its textures are gone. The same pixel must come out again
    // once they have been built anew.
    SDL_Event reset{};
    reset.type = SDL_RENDER_DEVICE_RESET;
    Send(reset);
    EXPECT_EQ(At(backend->Capture(), {50, 100}), Blue);
}

TEST_F(SdlBackendTest, LetterboxesAWindowOfOtherProportions) {
    // The scale is the smaller of 400 / 100 and 400 / 200, so it stays 2. The layout is then 200
    // pixels wide and centred from x = 100 to 300, which leaves a bar of 100 pixels on either
    // side.
    SDL_SetWindowSize(backend->Window(), 400, 400);
    Block("everything", {0, 0, Layout.x, Layout.y}, Green);
    const RgbaImage frame = backend->Capture();
    ASSERT_EQ(frame.width, 400);
    EXPECT_FLOAT_EQ(backend->Transform().scale, 2.0f);
    EXPECT_EQ(frame.PixelAt(200, 200), Green);
    EXPECT_EQ(frame.PixelAt(50, 200), options.letterbox);
    EXPECT_EQ(frame.PixelAt(350, 200), options.letterbox);
}

TEST_F(SdlBackendTest, DrawsTextInItsColour) {
    if (FindFontFile().empty()) GTEST_SKIP() << "no font installed";
    Element& label = Block("label", {0, 0, 100, 60}, Black);
    auto& text = label.AddComponent<Text>("WWW", 40.0f);
    text.color = Red;
    const RgbaImage frame = backend->Capture();
    int red = 0;
    for (int y = 0; y < 120; ++y) {
        // Glyph shapes depend on the font found, so the test counts strongly red pixels in the
        // label's area instead of naming some. The threshold leaves out the faint edges of the
        // letters.
        for (int x = 0; x < 200; ++x) red += frame.PixelAt(x, y).r > 200 ? 1 : 0;
    }
    EXPECT_GT(red, 300);
    EXPECT_EQ(frame.PixelAt(100, 300), Black);
}

TEST_F(SdlBackendTest, TextTexturesLiveWhileUsedAndGoWhenIdle) {
    const std::string font = FindFontFile();
    if (font.empty()) GTEST_SKIP() << "no font installed";
    // The cache borrows the backend's renderer. As a local it is destroyed before the fixture's
    // window, which its textures need.
    TextCache cache(SDL_GetRenderer(backend->Window()), font);
    const TextCache::Entry first = cache.Get("score", 20, TextAlign::Center);
    ASSERT_NE(first.texture, nullptr);
    EXPECT_GT(first.width, first.height);
    EXPECT_EQ(cache.Get("score", 20, TextAlign::Center).texture, first.texture);  // cached
    EXPECT_EQ(cache.Get("", 20, TextAlign::Center).texture, nullptr);
    cache.Get("once", 20, TextAlign::Center);
    // 130 frames outlast the idle limit of 120. Asking for "score" in each frame keeps it in use,
    // while "once" is not asked for again and expires.
    for (int frame = 0; frame < 130; ++frame) {
        cache.Get("score", 20, TextAlign::Center);
        cache.EndFrame(120);
    }
    EXPECT_EQ(cache.Size(), 1u);  // "once" went, "score" stayed
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(SdlBackendTest, PointerAndTouchClickButtonsThroughTheTransform) {
    int clicks = 0;
    Element& button = Block("button", {0, 100, 100, 100}, Color::White());
    button.AddComponent<Button>([&] { ++clicks; });

    Send(MouseDown({100.0f, 50.0f}));  // layout (50, 25): above the button
    EXPECT_EQ(clicks, 0);
    // Pixel (100, 300) is layout (50, 150), inside the button. The click counts on the press,
    // before any release is sent.
    Send(MouseDown({100.0f, 300.0f}));
    EXPECT_EQ(clicks, 1);
    // The pressed look darkens the button until the button is let go.
    EXPECT_LT(At(backend->Capture(), {50, 150}).r, 255);
    Send(MouseUp());
    EXPECT_EQ(At(backend->Capture(), {50, 150}), Color::White());
    Send(MouseDown({100.0f, 300.0f}));
    SDL_Event away{};
    away.type = SDL_WINDOWEVENT;
    // A release outside the window may not be delivered to it, so losing the focus has to end the
    // pressed look as well.
    away.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Send(away);  // the release happens elsewhere
    EXPECT_EQ(At(backend->Capture(), {50, 150}), Color::White());
    EXPECT_EQ(clicks, 2);

    // SDL can report one tap both as a finger event and as a mouse event. Acting on both would
    // click twice, so the mouse copy is ignored.
    Send(MouseDown({100.0f, 300.0f}, SDL_TOUCH_MOUSEID));  // a touch's mouse copy
    EXPECT_EQ(clicks, 2);
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    // Finger positions are fractions of the window: 0.5 * 200 and 0.75 * 400 give pixel (100,
    // 300), the spot used for the mouse.
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.75f;
    Send(finger);
    EXPECT_EQ(clicks, 3);

    button.GetComponent<Button>()->interactable = false;
    Send(MouseDown({100.0f, 300.0f}));
    EXPECT_EQ(clicks, 3);
    EXPECT_LT(At(backend->Capture(), {50, 150}).r, 200);  // the disabled look
}

TEST_F(SdlBackendTest, KeysReachBindingsAndRepeatOnlyWhereItMakesSense) {
    int drops = 0;
    int moves = 0;
    ui.Root().AddComponent<KeyBinding>(Key::Space, [&] { ++drops; });
    ui.Root().AddComponent<KeyBinding>(Key::Left, [&] { ++moves; });
    Send(KeyDown(SDLK_SPACE));
    Send(KeyDown(SDLK_SPACE, true));
    Send(KeyDown(SDLK_LEFT));
    Send(KeyDown(SDLK_LEFT, true));
    Send(KeyDown(SDLK_a));
    // The repeat of Space is dropped and the repeat of Left counts. The letter key has no mapping
    // and reaches neither binding.
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(moves, 2);
}

TEST_F(SdlBackendTest, TypedTextGoesToTheFocusedFieldWhileTextInputIsOn) {
    Element& field = Block("field", {0, 0, 100, 40}, Color::White());
    auto& input = field.AddComponent<TextInput>();
    input.placeholder = "Room name";
    // SDL's text input is brought in line with the focused field while events are pumped, so each
    // check of it follows a pump.
    backend->PumpEvents();
    EXPECT_FALSE(SDL_IsTextInputActive());

    Send(MouseDown({100.0f, 40.0f}));
    backend->PumpEvents();
    EXPECT_TRUE(SDL_IsTextInputActive());
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    SDL_strlcpy(typed.text.text, "ab", sizeof(typed.text.text));
    Send(typed);
    Send(KeyDown(SDLK_BACKSPACE));
    EXPECT_EQ(input.text, "a");
    (void)backend->Capture();  // draws the field with its caret

    Send(KeyDown(SDLK_RETURN));
    backend->PumpEvents();
    // Enter gives up the focus, so the same typed event sent again below must leave the field as
    // it is.
    EXPECT_EQ(ui.FocusedInput(), nullptr);
    EXPECT_FALSE(SDL_IsTextInputActive());
    Send(typed);
    EXPECT_EQ(input.text, "a");
}

TEST_F(SdlBackendTest, StepsDrawFramesAndAClosedWindowEndsTheLoop) {
    Element& block = Block("red", {0, 0, 100, 200}, Red);
    world.Step();
    block.GetComponent<Image>()->color = Green;
    world.Step();
    EXPECT_EQ(backend->FramesDrawn(), 2u);
    block.GetComponent<Image>()->color = Red;

    const auto shot = std::filesystem::temp_directory_path() / "ballfall_backend_test_frame.bmp";
    // The screenshot shows the red set just above, although no step has drawn it yet. It is not
    // counted as a frame: the total goes from 2 to 3 only through the loop below.
    ASSERT_TRUE(backend->SaveScreenshot(shot.string()));
    const auto saved = ReadBmp(shot.string());
    // Removed before the checks, so a failing one leaves no file behind.
    std::filesystem::remove(shot);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->width, 200);
    EXPECT_EQ(saved->PixelAt(10, 10), Red);

    // Three steps: the first shows the red block, the two after it change nothing.
    ballfall::ClientLoopOptions three;
    three.maxFrames = 3;
    three.idleWakeSeconds = 0.0;
    EXPECT_EQ(ballfall::RunClientLoop(world, *backend, three), 0);
    EXPECT_EQ(backend->FramesDrawn(), 3u);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // The picture has not changed since the last frame, so without this request the loop would
    // have nothing to draw and the count would stay at 3.
    backend->RequestRedraw();
    EXPECT_EQ(ballfall::RunClientLoop(world, *backend), 0);  // returns after the frame that saw it
    EXPECT_TRUE(backend->QuitRequested());
    EXPECT_EQ(backend->FramesDrawn(), 4u);
}

TEST_F(SdlBackendTest, DrawsOnlyWhenThePictureChanges) {
    Element& block = Block("block", {0, 0, 50, 50}, Red);
    // Kept outside the inner block because a change below needs it. The element tree owns the
    // button, so the pointer outlives that block.
    Button* button = nullptr;
    {
        Element& control = Block("control", {50, 100, 50, 50}, Blue);
        button = &control.AddComponent<Button>([] {});
    }
    world.Step();
    const std::uint64_t first = backend->FramesDrawn();
    EXPECT_TRUE(backend->DrewLastStep());
    for (int k = 0; k < 5; ++k) world.Step();
    EXPECT_EQ(backend->FramesDrawn(), first) << "an unchanged picture is not drawn again";
    EXPECT_FALSE(backend->DrewLastStep());

    // Each change below is drawn once, then the picture rests again.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"colour", [&] { block.GetComponent<Image>()->color = Green; }},
        {"moved", [&] { block.placement.position.x += 1.0f; }},
        {"hidden", [&] { block.SetShown(false); }},
        {"disabled control", [&] { button->interactable = false; }},
        {"pressed",
         [&] {
             Send(MouseDown(backend->Transform().ToWindow(Vec2{75.0f, 125.0f})));
         }},
        {"window event",
         [&] {
             SDL_Event exposed{};
             exposed.type = SDL_WINDOWEVENT;
             exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
             Send(exposed);
         }},
    };
    for (const auto& [name, change] : changes) {
        const std::uint64_t before = backend->FramesDrawn();
        change();
        // The first step draws the change and the second must draw nothing, so the count rises by
        // exactly one.
        world.Step();
        world.Step();
        EXPECT_EQ(backend->FramesDrawn(), before + 1) << name;
    }
}

TEST_F(SdlBackendTest, AMissingSpriteIsDrawnAsABlockAndReportedOnce) {
    Element& block = Block("missing", {0, 0, 100, 200}, Green);
    block.GetComponent<Image>()->sprite = Sprite{"no_such_sprite"};
    EXPECT_EQ(At(backend->Capture(), {50, 100}), Green);
    (void)backend->Capture();
    // Both captures look for the sprite, but only one record may name it. Otherwise a missing
    // sprite would fill the log frame by frame.
    int warnings = 0;
    for (const LogRecord& record : world.LogRecords()) {
        warnings += record.message.find("no_such_sprite") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace engine::ui::sdl
