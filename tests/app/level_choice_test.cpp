// The computer's level on the colour page: chosen by a click, kept in the
// settings store, and read back when the next run builds its scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/client_scene.h"
#include "engine/clock.h"
#include "engine/settings.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"
#include "support/ui_click.h"

namespace ballfall {
namespace {

// One run of the program without a display: a world with a settings store
// loaded from `path`, and the client scene.
struct ProgramRun {
    explicit ProgramRun(const std::string& settingsPath) : path(settingsPath) {}

    static engine::Settings& Loaded(engine::Settings& settings, const std::string& from) {
        settings.Load(from);
        return settings;
    }

    std::string path;
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock}};
    engine::World::Scope scope{world};
    // Loaded before the scene is built, as the program does.
    engine::Settings& settings = Loaded(world.EmplaceService<engine::Settings>(), path);
    engine::ui::UiRoot& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    ClientScene scene = BuildClientScene(world, ui);

    bool Click(const std::string& name) { return test::ClickControl(ui, *scene.colorPage, name); }
    engine::ui::Color Tint(const std::string& name) const {
        return scene.colorPage->Find(name)->GetComponent<engine::ui::Image>()->color;
    }
    ComputerLevel Level() const { return scene.offlineGameManager->GetComputerLevel(); }
};

class LevelChoiceTest : public ::testing::Test {
protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("ballfall-level-" +
         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::string path = (dir / "settings.txt").string();

    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(LevelChoiceTest, AFirstRunPlaysEasyAndShowsIt) {
    ProgramRun run(path);
    run.scene.homePage->SetShown(false);
    run.scene.colorPage->SetShown(true);
    EXPECT_EQ(run.Level(), ComputerLevel::Easy);
    EXPECT_NE(run.Tint("level_Easy"), run.Tint("level_Hard"));
    EXPECT_EQ(run.Tint("level_Normal"), run.Tint("level_Hard"));
}

TEST_F(LevelChoiceTest, TheLevelChosenInOneRunIsTheLevelOfTheNext) {
    {
        ProgramRun first(path);
        first.scene.homePage->SetShown(false);
        first.scene.colorPage->SetShown(true);
        ASSERT_TRUE(first.Click("level_Hard"));
        EXPECT_EQ(first.Level(), ComputerLevel::Hard);
        EXPECT_NE(first.Tint("level_Hard"), first.Tint("level_Easy"));
        // The colour buttons still start the game, at the chosen level.
        ASSERT_TRUE(first.Click("color_Red"));
        EXPECT_TRUE(first.scene.offlineGameManager->IsRunning());
    }
    ProgramRun next(path);
    EXPECT_EQ(next.Level(), ComputerLevel::Hard);
    EXPECT_NE(next.Tint("level_Hard"), next.Tint("level_Easy"));
}

TEST_F(LevelChoiceTest, AnUnknownRememberedLevelFallsBackToEasy) {
    {
        engine::Settings settings;
        settings.Load(path);
        settings.Set("computer_level", "Impossible");
        ASSERT_TRUE(settings.Save());
    }
    ProgramRun run(path);
    EXPECT_EQ(run.Level(), ComputerLevel::Easy);
}

}  // namespace
}  // namespace ballfall
