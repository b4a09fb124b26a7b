// Benchmarks of drawing: one frame of a full board at phone size with SDL's
// software renderer, the art drawn at start, and the time to a first frame.
#include <benchmark/benchmark.h>

#include <string>

#include "app/art.h"
#include "engine/ui/components.h"
#include "engine/ui/sdl/sdl_backend.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace {

using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Sprite;
using engine::ui::Text;
namespace art = ballfall::art;

Sprite Named(std::string_view name) { return Sprite{std::string(name)}; }

// A game page: a 14 x 10 board of every cell kind, 20 balls with score
// labels (ten waiting, ten fallen), the selector, a title and a score line.
void BuildFullBoard(engine::ui::UiRoot& ui) {
    Element& page = ui.Root().CreateChild("page");
    page.placement.stretch = true;
    Element& title = page.CreateChild("title");
    title.placement.anchor = {0.5f, 0.0f};
    title.placement.position = {0.0f, 40.0f};
    title.placement.size = {500.0f, 40.0f};
    title.AddComponent<Text>("Current player: Purple", 28.0f);
    Element& board = page.CreateChild("board");
    board.placement.size = {520.0f, 14 * 52.0f};
    auto& grid = board.AddComponent<engine::ui::GridLayout>();
    grid.columns = 10;
    grid.fitWidth = true;
    int fallen = 0;
    for (int row = 0; row < 14; ++row) {
        for (int column = 0; column < 10; ++column) {
            Element& cell = board.CreateChild("cell");
            auto& image = cell.AddComponent<Image>(Named(art::CellDefault));
            image.enabled = row != 0;
            const int kind = (row * 7 + column * 3) % 11;
            if (row >= 2 && kind == 0) image.sprite = Named(art::CellObstacle);
            if (row >= 2 && kind == 1) image.sprite = Named(art::CellPortal);
            if (row >= 2 && kind == 2) {
                image.sprite = Named(art::CellRotate0);
                Element& arrow = cell.CreateChild("arrow");
                arrow.placement.stretch = true;
                arrow.placement.rotation = 90.0f;
                arrow.AddComponent<Image>(Named(art::RotateArrow));
            }
            const bool ball = row == 1 || (row == 13 && fallen < 10);
            if (row == 13 && ball) ++fallen;
            if (ball) {
                Element& view = cell.CreateChild("ball");
                view.placement.stretch = true;
                view.AddComponent<Image>(
                    Named(art::BallSprites[static_cast<std::size_t>(column % 4)]));
                Element& label = view.CreateChild("score");
                label.placement.stretch = true;
                label.AddComponent<Text>(std::to_string(row * 10), 18.0f);
            }
            if (row == 0 && column == 4) {
                Element& selector = cell.CreateChild("selector");
                selector.placement.stretch = true;
                selector.AddComponent<Image>(Named(art::Selector), art::PlayerColor(0));
            }
        }
    }
}

struct DrawingWorld {
    engine::World world;
    engine::World::Scope scope{world};
    engine::ui::UiRoot& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    engine::ui::SpriteAtlas& atlas = world.EmplaceService<engine::ui::SpriteAtlas>();
    std::unique_ptr<engine::ui::sdl::Backend> backend;

    DrawingWorld() {
        art::RegisterArt(atlas);
        BuildFullBoard(ui);
        engine::ui::sdl::BackendOptions options;
        options.videoDriver = "dummy";
        options.softwareRenderer = true;
        options.vsync = false;
        options.hidden = true;
        options.windowSize = {720.0f, 1280.0f};
        backend = engine::ui::sdl::Backend::Create(world, ui, options);
        // The dummy display is smaller than a phone; the window may still be larger.
        if (backend) SDL_SetWindowSize(backend->Window(), 720, 1280);
    }
};

void BM_DrawFrameFullBoard720x1280(benchmark::State& state) {
    DrawingWorld drawing;
    if (!drawing.backend) {
        state.SkipWithError("SDL cannot start");
        return;
    }
    drawing.backend->DrawFrame();  // text textures and sprites are made once
    for (auto _ : state) {
        drawing.backend->RequestRedraw();  // an unchanged picture would not be drawn again
        drawing.backend->DrawFrame();
    }
    const engine::Vec2 size = drawing.backend->OutputSize();
    state.SetLabel(std::to_string(static_cast<int>(size.x)) + "x" +
                   std::to_string(static_cast<int>(size.y)) + " software");
}
BENCHMARK(BM_DrawFrameFullBoard720x1280)->Unit(benchmark::kMillisecond);

void BM_RegisterArt(benchmark::State& state) {
    for (auto _ : state) {
        engine::ui::SpriteAtlas atlas;
        art::RegisterArt(atlas);
        benchmark::DoNotOptimize(atlas.Version());
    }
}
BENCHMARK(BM_RegisterArt)->Unit(benchmark::kMillisecond);

// From nothing to a first presented frame: world, art, page, window, draw.
void BM_FirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        DrawingWorld drawing;
        if (!drawing.backend) {
            state.SkipWithError("SDL cannot start");
            return;
        }
        drawing.backend->DrawFrame();
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
