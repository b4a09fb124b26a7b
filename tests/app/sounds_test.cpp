/*
 * Synthesizes each listed cue and checks its samples directly for length, loudness, soft edges and
 * difference from the others, so no audio device is needed; an unknown name must give an empty
 * clip.
 */
#include "app/sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace ballfall::sounds {
namespace {

TEST(SoundCues, EachCueIsAShortAudibleClipOfItsOwn) {
    std::vector<std::vector<std::int16_t>> clips;
    for (std::string_view cue : cues::All) {
        SCOPED_TRACE(std::string(cue));
        const auto clip = Synthesize(cue);
        ASSERT_FALSE(clip.empty());
        EXPECT_LT(clip.size(), static_cast<std::size_t>(SampleRate)) << "under a second";
        int peak = 0;
        // Widened to int so that -32768 counts as 32768 and fails the clipping check.
        for (std::int16_t s : clip) peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_GT(peak, 3000) << "audible";
        EXPECT_LT(peak, 32767) << "not clipped";
        EXPECT_LT(std::abs(clip.front()), 2000) << "starts softly, no click";
        EXPECT_LT(std::abs(clip.back()), 2000) << "ends softly, no click";
        // Comparing with the earlier clips covers each pair once.
        for (const auto& other : clips) EXPECT_NE(clip, other);
        clips.push_back(clip);
    }
    EXPECT_TRUE(Synthesize("no_such_cue").empty());
}

}  // namespace
}  // namespace ballfall::sounds
