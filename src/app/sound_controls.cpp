/*
 * Builds a page's row of sound controls and keeps the mute flag and the volume in step between the
 * world's engine::Sounds, its engine::Settings when there is one, and the labels on the page.
 * Stored values are applied before the labels are first filled; after that a click changes the
 * Sounds, refreshes the labels and then saves. The click handlers keep references to the world,
 * the Sounds and the page's elements, so those must live as long as the buttons can be clicked.
 */
#include "app/sound_controls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/scene_parts.h"
#include "engine/settings.h"
#include "engine/sound.h"
#include "engine/world.h"

namespace ballfall {

using engine::ui::Element;
using engine::ui::Text;
using namespace scene;

namespace {

constexpr const char* MutedKey = "sound_muted";
constexpr const char* VolumeKey = "sound_volume";
constexpr int VolumeStep = 10;  // percent

engine::Sounds& SoundsOf(engine::World& world) {
    auto* sounds = world.FindService<engine::Sounds>();
    return sounds ? *sounds : world.EmplaceService<engine::Sounds>();
}

// Rounded rather than truncated: a percentage kept as a float fraction may come back a hair too
// low, and truncating would then lose one percent.
int VolumePercent(const engine::Sounds& sounds) {
    return static_cast<int>(std::lround(sounds.Volume() * 100.0f));
}

// Without Settings the change lasts only as long as the Sounds; a failed save is ignored in the
// same way.
void Persist(engine::World& world, const engine::Sounds& sounds) {
    auto* settings = world.FindService<engine::Settings>();
    if (!settings) return;
    settings->Set(MutedKey, sounds.Muted() ? "1" : "0");
    settings->Set(VolumeKey, std::to_string(VolumePercent(sounds)));
    (void)settings->Save();
}

Text* LabelOf(Element& button) {
    Element* label = button.Find("label");
    return label ? label->GetComponent<Text>() : nullptr;
}

}  // namespace

void SetUpSounds(engine::World& world) {
    engine::Sounds& sounds = SoundsOf(world);
    const auto* settings = world.FindService<engine::Settings>();
    if (!settings) return;
    sounds.SetMuted(settings->Get(MutedKey, "0") == "1");
    const std::string volume = settings->Get(VolumeKey, "");
    // One to three digits only, so std::stoi can neither throw nor meet a sign: "80" sets 0.8,
    // while "-5" or "loud" leaves the volume as it was.
    if (!volume.empty() && volume.find_first_not_of("0123456789") == std::string::npos &&
        volume.size() <= 3) {
        sounds.SetVolume(static_cast<float>(std::stoi(volume)) / 100.0f);
    }
}

void AddSoundControls(engine::World& world, Element& page, engine::Vec2 position) {
    SetUpSounds(world);
    engine::Sounds& sounds = SoundsOf(world);
    // Made without a handler, because its handler needs `refresh`, which in turn needs this
    // button.
    Element& toggle = AddButton(page, "sound_toggle", "", position + engine::Vec2{-150.0f, 0.0f},
                                {190.0f, 56.0f}, engine::ui::Color::White(), nullptr);
    Text& volumeText = AddLabel(page, "volume", "", position + engine::Vec2{105.0f, 0.0f},
                                {110.0f, 56.0f}, 22.0f, LightText);
    auto refresh = [&sounds, &toggle, &volumeText] {
        if (Text* label = LabelOf(toggle)) label->text = sounds.Muted() ? "Sound off" : "Sound on";
        volumeText.text = "Volume " + std::to_string(VolumePercent(sounds)) + "%";
    };
    // Steps in whole percent from the current volume: 80 with a step of -10 sets 0.7. Turning up
    // also unmutes, turning down leaves the mute flag alone.
    auto change = [&world, &sounds, refresh](int step) {
        sounds.SetVolume(static_cast<float>(VolumePercent(sounds) + step) / 100.0f);
        if (step > 0) sounds.SetMuted(false);
        refresh();
        Persist(world, sounds);
        engine::PlaySound("row");  // a sample of the new volume
    };
    toggle.GetComponent<engine::ui::Button>()->onClick = [&world, &sounds, refresh] {
        sounds.SetMuted(!sounds.Muted());
        refresh();
        Persist(world, sounds);
    };
    AddButton(page, "volume_down", "-", position + engine::Vec2{10.0f, 0.0f}, {56.0f, 56.0f},
              engine::ui::Color::White(), [change] { change(-VolumeStep); });
    AddButton(page, "volume_up", "+", position + engine::Vec2{200.0f, 0.0f}, {56.0f, 56.0f},
              engine::ui::Color::White(), [change] { change(VolumeStep); });
    refresh();
}

}  // namespace ballfall
