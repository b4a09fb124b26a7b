// How the client scene reads: text contrast on every control and label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/art.h"
#include "app/client_scene.h"
#include "app/scene_layout.h"
#include "engine/clock.h"
#include "engine/ui/color_math.h"
#include "engine/ui/components.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"

namespace ballfall {
namespace {

using engine::Vec2;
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

// A colour is told by its shape too: every colour button, on the colour
// page and in the waiting room, carries its colour's symbol inside it.
TEST_F(SceneLookTest, EveryColourButtonCarriesItsColoursSymbol) {
    scene.homePage->SetShown(false);
    for (Element* page : {scene.colorPage, scene.lobbyPage}) {
        page->SetShown(true);
        if (Element* popup = page->Find("room_popup")) popup->SetShown(true);
        ui.Layout();
        for (int colour = 0; colour < art::PlayerColorCount; ++colour) {
            const std::string name =
                "color_" + std::string(ColorName(static_cast<RoomPlayerColor>(colour)));
            const Element* button = page->Find(name);
            ASSERT_NE(button, nullptr) << page->Name() << " " << name;
            const Element* symbol = button->Find("symbol");
            ASSERT_NE(symbol, nullptr) << page->Name() << " " << name;
            EXPECT_EQ(symbol->GetComponent<Image>()->sprite.name,
                      art::SymbolSprites[static_cast<std::size_t>(colour)]);
            const engine::ui::Rect r = symbol->layoutRect;
            const engine::ui::Rect b = button->layoutRect;
            EXPECT_TRUE(r.x > b.x && r.y > b.y && r.x + r.width < b.x + b.width &&
                        r.y + r.height < b.y + b.height)
                << page->Name() << " " << name;
        }
        page->SetShown(false);
    }
}

// Every shown element with something to draw lies inside the screen, and
// none of the game page's parts overlaps the board.
void ExpectFits(engine::ui::UiRoot& ui, Element& page) {
    ui.Layout();
    const Vec2 size = ui.ReferenceSize();
    const engine::ui::Rect screen{0.0f, 0.0f, size.x, size.y};
    const Element* board = page.Find("board");
    ASSERT_NE(board, nullptr);
    const engine::ui::Rect b = board->layoutRect;
    auto inside = [](const engine::ui::Rect& r, const engine::ui::Rect& outer) {
        return r.x >= outer.x - 0.01f && r.y >= outer.y - 0.01f &&
               r.x + r.width <= outer.x + outer.width + 0.01f &&
               r.y + r.height <= outer.y + outer.height + 0.01f;
    };
    auto overlaps = [](const engine::ui::Rect& p, const engine::ui::Rect& q) {
        return p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height &&
               q.y < p.y + p.height;
    };
    ui.VisitShown([&](Element& element) {
        const bool draws = element.GetComponent<Image>() || element.GetComponent<Text>();
        if (!draws || element.placement.stretch) return;
        EXPECT_TRUE(inside(element.layoutRect, screen)) << element.Name();
        bool inBoard = false;
        for (const Element* at = &element; at; at = at->Parent()) inBoard |= at == board;
        if (!inBoard) {
            EXPECT_FALSE(overlaps(element.layoutRect, b)) << element.Name();
        }
    });
}

TEST_F(SceneLookTest, TheGamePageFitsPortraitAndLiesSidewaysInLandscape) {
    scene.homePage->SetShown(false);
    scene.offlineGamePage->SetShown(true);
    scene.offlineGameManager->StartGame(1);
    ui.Layout();
    const engine::ui::Rect portraitBoard = scene.offlineGamePage->Find("board")->layoutRect;
    ExpectFits(ui, *scene.offlineGamePage);

    ui.SetReferenceSize(layout::ReferenceSizeFor({1280.0f, 720.0f}));
    ASSERT_TRUE(layout::IsLandscape(ui.ReferenceSize()));
    ExpectFits(ui, *scene.offlineGamePage);
    const engine::ui::Rect board = scene.offlineGamePage->Find("board")->layoutRect;
    const engine::ui::Rect drop = scene.offlineGamePage->Find("drop")->layoutRect;
    EXPECT_LT(board.x + board.width, drop.x) << "the controls beside the board";
    EXPECT_EQ(board.height, portraitBoard.height) << "cells keep their size";

    // The home page's column is fitted to the height and centred.
    scene.offlineGamePage->SetShown(false);
    scene.homePage->SetShown(true);
    ui.Layout();
    const engine::ui::Rect play = scene.homePage->Find("play_vs_computer")->layoutRect;
    EXPECT_NEAR(play.Center().x, ui.ReferenceSize().x / 2.0f, 0.5f);

    // The online game page too, with the line under its controls (a
    // dropped connection, the turn clock) on the screen either way.
    scene.homePage->SetShown(false);
    scene.onlineGamePage->SetShown(true);
    for (const Vec2 window : {Vec2{1280.0f, 720.0f}, Vec2{360.0f, 640.0f}}) {
        ui.SetReferenceSize(layout::ReferenceSizeFor(window));
        ExpectFits(ui, *scene.onlineGamePage);
        for (const char* name : {"connection_notice", "turn_clock"}) {
            const Element* label = scene.onlineGamePage->Find(name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_TRUE(label->IsShownInHierarchy()) << name;
        }
    }
    scene.onlineGamePage->SetShown(false);

    ui.SetReferenceSize(layout::ReferenceSizeFor({360.0f, 640.0f}));
    scene.homePage->SetShown(false);
    scene.offlineGamePage->SetShown(true);
    ui.Layout();
    EXPECT_EQ(scene.offlineGamePage->Find("board")->layoutRect, portraitBoard);
}

// The waiting room's popup dims the whole window, also where the lobby's
// column is only the middle of a landscape one; its panel stays centred.
TEST_F(SceneLookTest, TheWaitingRoomPopupDimsTheWholeWindow) {
    scene.homePage->SetShown(false);
    scene.lobbyPage->SetShown(true);
    Element& popup = *scene.lobbyPage->Find("room_popup");
    popup.SetShown(true);
    for (const Vec2 window : {Vec2{1280.0f, 720.0f}, Vec2{360.0f, 640.0f}}) {
        SCOPED_TRACE(window.x);
        ui.SetReferenceSize(layout::ReferenceSizeFor(window));
        ui.Layout();
        const Vec2 size = ui.ReferenceSize();
        const engine::ui::Rect backdrop = popup.Find("backdrop")->layoutRect;
        EXPECT_NEAR(backdrop.x, 0.0f, 0.5f);
        EXPECT_NEAR(backdrop.y, 0.0f, 0.5f);
        EXPECT_NEAR(backdrop.width, size.x, 0.5f);
        EXPECT_NEAR(backdrop.height, size.y, 0.5f);
        EXPECT_NEAR(popup.Find("panel")->layoutRect.Center().x, size.x / 2.0f, 0.5f);
    }
}

}  // namespace
}  // namespace ballfall
