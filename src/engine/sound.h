#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// The sound cues of one world (a world service): the game names a cue
// ("drop", "win"), the platform's audio output plays it at the volume, and
// nothing plays while muted or without an output (headless, tests).
class Sounds {
public:
    // The most recent cues kept for Recent().
    static constexpr std::size_t RecentCount = 32;

    std::function<void(const std::string& cue, float volume)> output;

    void Play(std::string_view cue);
    [[nodiscard]] bool Muted() const { return _muted; }
    void SetMuted(bool muted) { _muted = muted; }
    // 0 (silent) to 1 (full).
    [[nodiscard]] float Volume() const { return _volume; }
    void SetVolume(float volume);
    // The cues asked for, muted or not, oldest first.
    [[nodiscard]] const std::deque<std::string>& Recent() const { return _recent; }

private:
    bool _muted = false;
    float _volume = 0.8f;
    std::deque<std::string> _recent;
};

// Plays a cue in the current world, if it has sounds.
void PlaySound(std::string_view cue);

}  // namespace engine
