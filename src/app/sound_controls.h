#pragma once

#include "engine/math.h"

namespace engine {
class World;
}
namespace engine::ui {
class Element;
}

namespace ballfall {

// The player's sound settings: the world's engine::Sounds (made when
// absent), set from the world's engine::Settings when it has one (keys
// "sound_muted" 0/1 and "sound_volume" 0..100), and saved there on change.
void SetUpSounds(engine::World& world);

// A row of sound controls at a top-anchored position of the page: a toggle
// ("Sound on" / "Sound off"), "-" and "+" for the volume and its label.
void AddSoundControls(engine::World& world, engine::ui::Element& page, engine::Vec2 position);

}  // namespace ballfall
