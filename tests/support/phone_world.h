#pragma once

// A world on a phone platform, on a manual clock, whose ad manager shows the
// ads of a scripted SDK: what the pages that show ads are tested in.

#include <gtest/gtest.h>

#include <memory>

#include "ads/ad_manager.h"
#include "engine/ads/scripted_ad_sdk.h"
#include "engine/clock.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace ballfall::test {

struct PhoneWorld {
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.phonePlatform = true, .clock = &clock}};
    engine::World::Scope scope{world};
    engine::ui::UiRoot& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    std::shared_ptr<engine::ads::ScriptedAdSdk> sdk =
        std::make_shared<engine::ads::ScriptedAdSdk>();
    AdManager& ads = ui.Root().CreateChild("ads").AddComponent<AdManager>(sdk);

    // The ad manager's first frame asks for an interstitial; the SDK loads
    // it, and the next frame holds it ready to show.
    void LoadFirstInterstitial() {
        world.Step();
        ASSERT_NE(sdk->CompleteInterstitialLoad(true), nullptr);
        clock.Advance(0.1);
        world.Step();
    }
};

}  // namespace ballfall::test
