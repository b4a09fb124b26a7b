// Benchmarks of an idle client: the real client scene in its frame loop for
// five seconds with nobody touching it, on SDL's display-less dummy driver
// and the software renderer. They count the frames drawn and the share of a
// core the process used, against a loop that draws every frame.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "app/art.h"
#include "app/client_loop.h"
#include "app/client_scene.h"
#include "app/scene_parts.h"
#include "engine/ui/sdl/sdl_backend.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"

namespace {

constexpr double IdleSeconds = 5.0;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

enum class Page { Home, OfflineGame };

// Runs the client loop on one page for five seconds and reports frames drawn
// and CPU; with `drawEveryFrame` the picture is redrawn on every step, as the
// loop did before it learned to rest.
void RunIdle(benchmark::State& state, Page page, bool drawEveryFrame) {
    for (auto _ : state) {
        engine::World world;
        engine::World::Scope scope(world);
        auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
        ballfall::art::RegisterArt(world.EmplaceService<engine::ui::SpriteAtlas>());
        ballfall::ClientScene scene = ballfall::BuildClientScene(world, ui);
        engine::ui::sdl::BackendOptions options;
        options.videoDriver = "dummy";
        options.softwareRenderer = true;
        options.vsync = false;
        options.hidden = true;
        options.windowSize = {540.0f, 960.0f};
        auto backend = engine::ui::sdl::Backend::Create(world, ui, options);
        if (!backend) {
            state.SkipWithError("SDL cannot start");
            return;
        }
        if (page == Page::OfflineGame) {
            ballfall::scene::SwitchPage(scene.homePage, scene.colorPage);
            ballfall::scene::SwitchPage(scene.colorPage, scene.offlineGamePage);
            scene.offlineGameManager->StartGame(2);  // the human moves first: the page waits
        }
        if (drawEveryFrame) {
            world.AddPhaseHandler(engine::Phase::Input,
                                  [raw = backend.get()] { raw->RequestRedraw(); });
        }
        world.Step();  // the first frame, with its textures, is not idle
        const std::uint64_t framesBefore = backend->FramesDrawn();
        const double cpuBefore = ProcessCpuSeconds();
        ballfall::ClientLoopOptions loop;
        loop.maxSeconds = IdleSeconds;
        (void)ballfall::RunClientLoop(world, *backend, loop);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        state.counters["frames_drawn"] = static_cast<double>(backend->FramesDrawn() - framesBefore);
        state.counters["cpu_percent"] = 100.0 * cpu / IdleSeconds;
    }
}

void BM_IdleHomePage5s(benchmark::State& state) { RunIdle(state, Page::Home, false); }
void BM_IdleGamePage5s(benchmark::State& state) { RunIdle(state, Page::OfflineGame, false); }
void BM_IdleHomePageDrawingEveryFrame5s(benchmark::State& state) {
    RunIdle(state, Page::Home, true);
}
void BM_IdleGamePageDrawingEveryFrame5s(benchmark::State& state) {
    RunIdle(state, Page::OfflineGame, true);
}
BENCHMARK(BM_IdleHomePage5s)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleGamePage5s)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleHomePageDrawingEveryFrame5s)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleGamePageDrawingEveryFrame5s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
