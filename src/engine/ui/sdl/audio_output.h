#pragma once

#include <SDL_mixer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine::ui::sdl {

// Plays short sounds through SDL_mixer: 16-bit mono clips at SampleRate,
// given by name, mixed on free channels. All SDL audio state of the program
// lives here.
class AudioOutput {
public:
    static constexpr int SampleRate = 44100;

    // Opens the audio device; null (with a warning logged) when there is none.
    static std::unique_ptr<AudioOutput> Open();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Keeps a clip under a name (replacing one of that name).
    void Add(const std::string& name, std::vector<std::int16_t> samples);
    // Plays a clip at a volume of 0..1; an unknown name does nothing.
    void Play(const std::string& name, float volume);

private:
    AudioOutput() = default;
    struct Clip {
        std::vector<std::int16_t> samples;
        Mix_Chunk* chunk = nullptr;
    };
    std::map<std::string, std::unique_ptr<Clip>> _clips;
    bool _started = false;
    bool _opened = false;
};

}  // namespace engine::ui::sdl
