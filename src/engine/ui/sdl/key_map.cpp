/*
 * Translates SDL key codes into the UI's own keys and tells which of them may repeat. Several
 * codes can share one UI key, and a code without a counterpart gives nullopt, which the event
 * handler ignores.
 */
#include "engine/ui/sdl/key_map.h"

namespace engine::ui::sdl {

std::optional<Key> MapKey(SDL_Keycode code) {
    switch (code) {
        case SDLK_LEFT:
        case SDLK_KP_4:
            return Key::Left;
        case SDLK_RIGHT:
        case SDLK_KP_6:
            return Key::Right;
        case SDLK_UP:
        case SDLK_KP_8:
            return Key::Up;
        case SDLK_DOWN:
        case SDLK_KP_2:
            return Key::Down;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::Escape;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_DELETE:
            return Key::Delete;
        default:
            return std::nullopt;
    }
}

// The event handler asks this only for presses SDL marks as repeats; the first press of a mapped
// key goes through regardless.
bool RepeatsWhenHeld(Key key) {
    return key == Key::Left || key == Key::Right || key == Key::Backspace || key == Key::Delete;
}

}  // namespace engine::ui::sdl
