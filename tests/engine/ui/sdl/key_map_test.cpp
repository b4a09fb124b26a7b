/*
 * Checks the lookup from SDL key codes to the engine's own keys, where a code without a match
 * gives an empty result, and the rule for which keys act again while held down.
 */
#include "engine/ui/sdl/key_map.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

namespace engine::ui::sdl {
namespace {

TEST(KeyMap, MapsTheKeysTheGameUses) {
    // Several codes may lead to one key: keypad digits double the arrows, and the back key of a
    // phone acts as Escape.
    const std::pair<SDL_Keycode, Key> cases[] = {
        {SDLK_LEFT, Key::Left},
        {SDLK_KP_4, Key::Left},
        {SDLK_RIGHT, Key::Right},
        {SDLK_KP_6, Key::Right},
        {SDLK_UP, Key::Up},
        {SDLK_DOWN, Key::Down},
        {SDLK_KP_2, Key::Down},
        {SDLK_SPACE, Key::Space},
        {SDLK_RETURN, Key::Enter},
        {SDLK_KP_ENTER, Key::Enter},
        {SDLK_ESCAPE, Key::Escape},
        {SDLK_AC_BACK, Key::Escape},
        {SDLK_BACKSPACE, Key::Backspace},
        {SDLK_TAB, Key::Tab},
        {SDLK_HOME, Key::Home},
        {SDLK_END, Key::End},
        {SDLK_DELETE, Key::Delete},
    };
    for (const auto& [code, key] : cases) {
        const auto mapped = MapKey(code);
        // This must stop the test, because the next line reads the value.
        ASSERT_TRUE(mapped.has_value()) << SDL_GetKeyName(code);
        EXPECT_EQ(*mapped, key) << SDL_GetKeyName(code);
    }
}

TEST(KeyMap, IgnoresOtherKeys) {
    for (SDL_Keycode code : {SDLK_a, SDLK_0, SDLK_F12, SDLK_LSHIFT, SDLK_INSERT}) {
        EXPECT_FALSE(MapKey(code).has_value()) << SDL_GetKeyName(code);
    }
}

TEST(KeyMap, OnlySidewaysMovesAndErasingRepeat) {
    EXPECT_TRUE(RepeatsWhenHeld(Key::Left));
    EXPECT_TRUE(RepeatsWhenHeld(Key::Right));
    EXPECT_TRUE(RepeatsWhenHeld(Key::Backspace));
    EXPECT_TRUE(RepeatsWhenHeld(Key::Delete));
    // Down is an arrow like Left and Right, yet holding it must not act again.
    for (Key once : {Key::Space, Key::Down, Key::Enter, Key::Escape, Key::Up, Key::Tab}) {
        EXPECT_FALSE(RepeatsWhenHeld(once));
    }
}

}  // namespace
}  // namespace engine::ui::sdl
