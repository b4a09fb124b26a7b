// The desktop program's sound: the game's cues played through SDL_mixer.
#include <string>
#include <string_view>

#include "app/sounds.h"
#include "engine/sound.h"
#include "engine/ui/sdl/audio_output.h"
#include "engine/world.h"

namespace ballfall::sounds {

// Every cue is synthesized and stored under its own name before the callback is set. The callback
// keeps a reference to the output, so it has to be cleared before the output is destroyed.
void ConnectAudio(engine::World& world, engine::ui::sdl::AudioOutput& output) {
    for (std::string_view cue : cues::All) output.Add(std::string(cue), Synthesize(cue));
    auto* sounds = world.FindService<engine::Sounds>();
    if (!sounds) sounds = &world.EmplaceService<engine::Sounds>();
    sounds->output = [&output](const std::string& cue, float volume) { output.Play(cue, volume); };
}

}  // namespace ballfall::sounds
