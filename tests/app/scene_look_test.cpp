// How the client scene reads: text contrast on every control and label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/art.h"
#include "app/client_scene.h"
#include "engine/clock.h"
#include "engine/ui/color_math.h"
#include "engine/ui/components.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"

namespace ballfall {
namespace {

using engine::ui::Color;
using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Text;

constexpr double MinTextContrast = 4.5;  // WCAG AA for normal text

class SceneLookTest : public ::testing::Test {
protected:
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock}};
    engine::World::Scope scope{world};
    engine::ui::UiRoot& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    engine::ui::SpriteAtlas& atlas = world.EmplaceService<engine::ui::SpriteAtlas>();
    ClientScene scene = [this] {
        art::RegisterArt(atlas);
        return BuildClientScene(world, ui);
    }();

    // The colour right behind a label: the nearest image at or above it
    // (also one hidden with the label, as a waiting ball's), its sprite's
    // middle pixel tinted (a plain block is its colour).
    Color Behind(const Element& label) const {
        for (const Element* at = &label; at; at = at->Parent()) {
            const auto* image = at->GetComponent<Image>();
            if (!image) continue;
            if (image->sprite.Empty()) return image->color;
            const auto* sprite = atlas.Find(image->sprite.name);
            if (!sprite) continue;
            const Color pixel =
                sprite->pixels.PixelAt(sprite->pixels.width / 2, sprite->pixels.height / 2);
            if (pixel.a < 255) continue;  // a backdrop: what shows is further up
            auto tint = [](std::uint8_t a, std::uint8_t b) {
                return static_cast<std::uint8_t>(a * b / 255);
            };
            return Color{tint(pixel.r, image->color.r), tint(pixel.g, image->color.g),
                         tint(pixel.b, image->color.b), 255};
        }
        return Color::Black();
    }
    void CheckEveryLabel(const Element& element) {
        if (const auto* text = element.GetComponent<Text>()) {
            const double contrast = engine::ui::color::ContrastRatio(text->color, Behind(element));
            EXPECT_GE(contrast, MinTextContrast)
                << "label " << element.Name() << " under " << element.Parent()->Name() << " \""
                << text->text << "\"";
            ++labels;
        }
        for (const auto& child : element.Children()) CheckEveryLabel(*child);
    }
    int labels = 0;
};

TEST_F(SceneLookTest, EveryLabelReadsOnWhatIsBehindIt) {
    // A game in play, so that balls and their score labels exist too.
    scene.homePage->SetShown(false);
    scene.offlineGamePage->SetShown(true);
    scene.offlineGameManager->StartGame(0);
    ASSERT_TRUE(scene.offlineGameManager->IsRunning());
    CheckEveryLabel(ui.Root());
    EXPECT_GT(labels, 60);  // every page's buttons and labels, twenty balls
}

}  // namespace
}  // namespace ballfall
