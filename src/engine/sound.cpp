/*
 * Records each requested cue, dropping the oldest when a 33rd arrives, and only then checks mute,
 * volume and output, so a silent cue still shows in Recent().
 */
#include "engine/sound.h"

#include <algorithm>

#include "engine/world.h"

namespace engine {

void Sounds::Play(std::string_view cue) {
    _recent.emplace_back(cue);
    if (_recent.size() > RecentCount) _recent.pop_front();
    if (!_muted && _volume > 0.0f && output) output(std::string(cue), _volume);
}

void Sounds::SetVolume(float volume) { _volume = std::clamp(volume, 0.0f, 1.0f); }

void PlaySound(std::string_view cue) {
    World* world = World::TryCurrent();
    if (Sounds* sounds = world ? world->FindService<Sounds>() : nullptr) sounds->Play(cue);
}

}  // namespace engine
