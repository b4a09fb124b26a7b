#pragma once

#include <SDL_keycode.h>

#include <optional>

#include "engine/ui/types.h"

namespace engine::ui::sdl {

// The UI key that an SDL key code stands for, if the UI uses it. Arrows and
// the keypad's arrows, Space, both Enter keys, Escape and the phone's back
// key, Backspace, Tab, Home, End and Delete.
[[nodiscard]] std::optional<Key> MapKey(SDL_Keycode code);

// Whether holding the key down should repeat it: moving sideways and erasing
// repeat; dropping (Space, Down), confirming and going back act once per press.
[[nodiscard]] bool RepeatsWhenHeld(Key key);

}  // namespace engine::ui::sdl
