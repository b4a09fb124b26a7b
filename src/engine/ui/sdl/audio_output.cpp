/*
 * Loads sample data into SDL_mixer chunks and plays them by name. Open starts SDL audio and then
 * the mixer, noting each success in a flag; the destructor undoes just the steps that were
 * flagged, so an early return from Open cleans up after itself.
 */
#include "engine/ui/sdl/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/log.h"

namespace engine::ui::sdl {

namespace {
constexpr int Channels = 8;
constexpr int BufferSamples = 1024;
}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::Open() {
    std::unique_ptr<AudioOutput> output(new AudioOutput());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning("No sound: {}", SDL_GetError());
        return nullptr;
    }
    output->_started = true;
    if (Mix_OpenAudio(SampleRate, AUDIO_S16SYS, 1, BufferSamples) != 0) {
        Log::Warning("No sound: {}", Mix_GetError());
        return nullptr;
    }
    output->_opened = true;
    Mix_AllocateChannels(Channels);
    return output;
}

AudioOutput::~AudioOutput() {
    // Playback stops before the chunks are freed, and the chunks go before the mixer closes.
    if (_opened) Mix_HaltChannel(-1);
    for (auto& [name, clip] : _clips) {
        if (clip->chunk) Mix_FreeChunk(clip->chunk);
    }
    _clips.clear();
    if (_opened) Mix_CloseAudio();
    if (_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Add(const std::string& name, std::vector<std::int16_t> samples) {
    if (samples.empty()) return;
    auto clip = std::make_unique<Clip>();
    clip->samples = std::move(samples);
    // The chunk reads the clip's own samples, which live as long as it does.
    clip->chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(clip->samples.data()),
                                    static_cast<Uint32>(clip->samples.size() * 2));
    // A failed load returns before the map is touched, so an older clip of that name stays.
    if (!clip->chunk) {
        Log::Warning("Cannot load the sound {}: {}", name, Mix_GetError());
        return;
    }
    if (auto it = _clips.find(name); it != _clips.end() && it->second->chunk) {
        // A channel may still be reading the old samples. This stops all channels, other sounds
        // included.
        Mix_HaltChannel(-1);
        Mix_FreeChunk(it->second->chunk);
    }
    _clips[name] = std::move(clip);
}

void AudioOutput::Play(const std::string& name, float volume) {
    const auto it = _clips.find(name);
    if (it == _clips.end()) return;
    Mix_Chunk* chunk = it->second->chunk;
    // The volume belongs to the chunk, so it also changes copies of the clip already sounding. 0.5
    // becomes 64 of 128.
    Mix_VolumeChunk(chunk,
                    static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
    (void)Mix_PlayChannel(-1, chunk, 0);
}

}  // namespace engine::ui::sdl
