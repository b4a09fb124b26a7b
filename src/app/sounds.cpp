/*
 * Makes the samples of a cue by adding tones into one buffer of doubles and converting that buffer
 * to 16 bits at the end. Each tone has its own start time, so tones may overlap and ring into one
 * another. A name that matches no cue adds no tone and gives an empty result.
 */
#include "app/sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace ballfall::sounds {

using namespace cues;

namespace {

// One tone: a frequency gliding from `from` to `to` Hz, a share of a square
// wave for bite, and an envelope with a 5 ms attack and an exponential fall.
struct Tone {
    double from;
    double to;
    double seconds;
    double loudness = 0.5;
    double square = 0.0;
};

void AddTone(std::vector<double>& mix, double start, const Tone& tone) {
    const auto first = static_cast<std::size_t>(start * SampleRate);
    const auto count = static_cast<std::size_t>(tone.seconds * SampleRate);
    // Grows the buffer only when this tone ends past it; the new part is silent and earlier tones
    // stay.
    if (mix.size() < first + count) mix.resize(first + count, 0.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double share = t / tone.seconds;
        const double frequency = tone.from + (tone.to - tone.from) * share;
        // The phase is summed sample by sample so that the glide ends on `to`. Taking sin(2 * pi *
        // frequency * t) instead would overshoot: a glide from 300 to 1400 Hz would end near 2500
        // Hz.
        phase += 2.0 * std::numbers::pi * frequency / SampleRate;
        const double sine = std::sin(phase);
        const double wave = (1.0 - tone.square) * sine + tone.square * (sine >= 0.0 ? 1.0 : -1.0);
        const double attack = std::min(1.0, t / 0.005);
        // The exponential fall still leaves about 5% of the level at the end (e^-3), so the last
        // 10 ms are also faded to avoid a click.
        const double release = std::min(1.0, (tone.seconds - t) / 0.01);
        const double fall = std::exp(-3.0 * share);
        mix[first + i] += wave * tone.loudness * attack * release * fall;
    }
}

std::vector<std::int16_t> ToPcm(const std::vector<double>& mix) {
    std::vector<std::int16_t> pcm(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) {
        // Overlapping tones can add up past 1.0; the clamp comes before the scaling because 1.5
        // would give 48000, more than 16 bits hold.
        pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix[i], -1.0, 1.0) * 32000.0));
    }
    return pcm;
}

}  // namespace

std::vector<std::int16_t> Synthesize(std::string_view cue) {
    std::vector<double> mix;
    if (cue == Drop) {
        AddTone(mix, 0.0, {660.0, 440.0, 0.09, 0.45});
    } else if (cue == Row) {
        AddTone(mix, 0.0, {1200.0, 1100.0, 0.03, 0.2});
    } else if (cue == TurnAside) {
        AddTone(mix, 0.0, {520.0, 520.0, 0.05, 0.3, 0.2});
        AddTone(mix, 0.05, {780.0, 780.0, 0.06, 0.3, 0.2});
    } else if (cue == Portal) {
        AddTone(mix, 0.0, {300.0, 1400.0, 0.25, 0.35});
    } else if (cue == Refused) {
        AddTone(mix, 0.0, {140.0, 120.0, 0.16, 0.45, 0.6});
    } else if (cue == Win) {
        const double notes[] = {523.25, 659.25, 783.99, 1046.5};
        // Notes of 0.22 s start 0.11 s apart, so each new one sounds over the second half of the
        // one before; the last ends at 0.55 s.
        for (int k = 0; k < 4; ++k) AddTone(mix, 0.11 * k, {notes[k], notes[k], 0.22, 0.35});
    } else if (cue == Lose) {
        const double notes[] = {392.0, 349.23, 293.66};
        for (int k = 0; k < 3; ++k) AddTone(mix, 0.16 * k, {notes[k], notes[k] * 0.98, 0.26, 0.35});
    } else if (cue == Draw) {
        AddTone(mix, 0.0, {440.0, 440.0, 0.2, 0.35});
        AddTone(mix, 0.2, {440.0, 440.0, 0.2, 0.35});
    }
    return ToPcm(mix);
}

}  // namespace ballfall::sounds
