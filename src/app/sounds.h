#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "views/sound_cues.h"

namespace engine {
class World;
}
namespace engine::ui::sdl {
class AudioOutput;
}

// The game's sound cues, made by the program at start (no sound files):
// short tones with soft edges, 16-bit mono.
namespace ballfall::sounds {

inline constexpr int SampleRate = 44100;

// The samples of a cue of ballfall::cues; empty for a name that is none.
[[nodiscard]] std::vector<std::int16_t> Synthesize(std::string_view cue);

// Makes every cue into the output and has the world's sounds play through it
// (audio_connection.cpp: the desktop program's; the browser build has none
// and runs silent).
void ConnectAudio(engine::World& world, engine::ui::sdl::AudioOutput& output);

}  // namespace ballfall::sounds
