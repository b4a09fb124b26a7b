/*
 * Checks that a cue given to PlaySound reaches the Sounds service of the world in scope, which
 * hands it to the output callback with the current volume and notes it in a bounded list.
 */
#include "engine/sound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world.h"

namespace engine {
namespace {

TEST(Sounds, PlayThroughTheOutputAtTheVolumeUnlessMuted) {
    World world;
    World::Scope scope(world);
    auto& sounds = world.EmplaceService<Sounds>();
    std::vector<std::pair<std::string, float>> played;
    PlaySound("drop");  // no output yet: nothing plays, the cue is still noted
    sounds.output = [&](const std::string& cue, float volume) { played.emplace_back(cue, volume); };
    sounds.SetVolume(0.5f);
    PlaySound("row");
    sounds.SetMuted(true);
    PlaySound("win");
    sounds.SetMuted(false);
    sounds.SetVolume(0.0f);
    PlaySound("lose");
    // Only "row" got through: "drop" came before the output was set, "win" while muted and "lose"
    // at volume 0.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], (std::pair<std::string, float>{"row", 0.5f}));
    EXPECT_EQ(sounds.Recent(), (std::deque<std::string>{"drop", "row", "win", "lose"}));
    sounds.SetVolume(7.0f);
    EXPECT_EQ(sounds.Volume(), 1.0f);
    // Twice the limit is played, so older cues must be dropped.
    for (std::size_t k = 0; k < 2 * Sounds::RecentCount; ++k) sounds.Play("row");
    EXPECT_EQ(sounds.Recent().size(), Sounds::RecentCount);
}

TEST(Sounds, AWorldWithoutSoundsIgnoresCues) {
    World world;
    World::Scope scope(world);
    PlaySound("drop");  // nothing to reach, nothing breaks
    EXPECT_EQ(world.FindService<Sounds>(), nullptr);
}

}  // namespace
}  // namespace engine
