// The browser build's program: the game's client in the page's canvas. The
// browser runs the frame loop through its animation callback (emscripten's
// main loop), so a frame is never a blocking loop and a hidden tab is not
// stepped at all. Online games go over a WebSocket to the host the page was
// served from (port 7777), or to the page's ?server=HOST:PORT.
#include <emscripten.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/art.h"
#include "app/client_scene.h"
#include "app/net_program.h"
#include "app/scene_layout.h"
#include "engine/log.h"
#include "engine/net/endpoint.h"
#include "engine/ui/components.h"
#include "engine/ui/sdl/sdl_backend.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace {

struct Program {
    explicit Program(std::uint32_t seed) : world(engine::World::Settings{.seed = seed}) {}
    engine::World world;
    engine::ui::UiRoot* ui = nullptr;
    std::unique_ptr<engine::ui::sdl::Backend> backend;
    // Frame figures for the page's budget (docs/PERFORMANCE.md): the page
    // time of the first drawn frame and the cost of every frame since.
    double firstFrameMs = 0.0;
    std::uint64_t frames = 0;
    double frameMsTotal = 0.0;
    double frameMsMax = 0.0;
    std::vector<double> frameMs;
    bool keyboardShown = false;
};

// The page's one program; it lives as long as the page.
Program* gProgram = nullptr;

// The most frame costs kept for the quantiles; later frames count in the
// mean and maximum only.
constexpr std::size_t KeptFrameCosts = 100'000;

EM_JS(void, ShowPageKeyboard, (int shown), {
    if (Module.ballfallKeyboard) Module.ballfallKeyboard(shown);
});

// A phone's on-screen keyboard opens only for a focused page element: the
// page keeps a hidden text field (see web/index.html) focused while a field
// of the game has focus, and blurs it when none has.
void SyncPageKeyboard(Program& program) {
    const bool wanted = program.ui->FocusedInput() != nullptr;
    if (wanted == program.keyboardShown) return;
    program.keyboardShown = wanted;
    ShowPageKeyboard(wanted ? 1 : 0);
}

void Frame(void* data) {
    auto& program = *static_cast<Program*>(data);
    engine::World::Scope scope(program.world);
    const double start = emscripten_get_now();
    program.world.Step();
    SyncPageKeyboard(program);
    const double end = emscripten_get_now();
    if (program.frames++ == 0) program.firstFrameMs = end;
    const double cost = end - start;
    program.frameMsTotal += cost;
    program.frameMsMax = std::max(program.frameMsMax, cost);
    if (program.frameMs.size() < KeptFrameCosts) program.frameMs.push_back(cost);
}

std::string JsonText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            quoted += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

}  // namespace

// What the page shows, for the browser tests' driver: the output size in
// pixels and every shown element that has a name, with its rectangle in
// output pixels and its text, as JSON. Read only; input goes through the
// browser's own events.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ballfall_probe() {
    static std::string json;
    if (gProgram == nullptr || !gProgram->backend) return "{}";
    engine::World::Scope scope(gProgram->world);
    gProgram->ui->Layout();
    const engine::ui::ViewTransform transform = gProgram->backend->Transform();
    const engine::Vec2 output = gProgram->backend->OutputSize();
    json = fmt::format(R"({{"width":{},"height":{},"elements":[)", output.x, output.y);
    bool first = true;
    gProgram->ui->VisitShown([&](engine::ui::Element& element) {
        const engine::ui::Rect r = transform.ToWindow(element.layoutRect);
        const auto* text = element.GetComponent<engine::ui::Text>();
        const auto* input = element.GetComponent<engine::ui::TextInput>();
        const auto* button = element.GetComponent<engine::ui::Button>();
        json += fmt::format(R"({}{{"name":{},"x":{},"y":{},"w":{},"h":{})", first ? "" : ",",
                            JsonText(element.Name()), r.x, r.y, r.width, r.height);
        if (text) json += fmt::format(R"(,"text":{})", JsonText(text->text));
        if (input) json += fmt::format(R"(,"input":{})", JsonText(input->text));
        if (button) json += fmt::format(R"(,"interactable":{})", button->interactable);
        json += '}';
        first = false;
    });
    json += "]}";
    return json.c_str();
}

// The frame figures as JSON: page time of the first frame (ms since the
// page began loading), frames stepped, mean, 95th and 99th percentile and
// maximum cost of a frame in ms.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ballfall_frame_stats() {
    static std::string json;
    if (gProgram == nullptr) return "{}";
    const Program& p = *gProgram;
    std::vector<double> sorted = p.frameMs;
    std::sort(sorted.begin(), sorted.end());
    auto quantile = [&sorted](std::size_t percent) {
        return sorted.empty() ? 0.0 : sorted[(sorted.size() - 1) * percent / 100];
    };
    const double mean = p.frames == 0 ? 0.0 : p.frameMsTotal / static_cast<double>(p.frames);
    json = fmt::format(
        R"({{"firstFrameMs":{},"frames":{},"meanMs":{},"p95Ms":{},"p99Ms":{},"maxMs":{}}})",
        p.firstFrameMs, p.frames, mean, quantile(95), quantile(99), p.frameMsMax);
    return json.c_str();
}

// Whether a text field of the game is at this point of the page (CSS
// pixels): the page's touch handler asks, so that it can focus its hidden
// field inside the touch itself, which phones require before they show a
// keyboard.
extern "C" EMSCRIPTEN_KEEPALIVE int ballfall_text_field_at(float x, float y) {
    if (gProgram == nullptr || !gProgram->backend) return 0;
    engine::World::Scope scope(gProgram->world);
    int windowWidth = 0;
    int windowHeight = 0;
    SDL_GetWindowSize(gProgram->backend->Window(), &windowWidth, &windowHeight);
    const engine::Vec2 output = gProgram->backend->OutputSize();
    if (windowWidth <= 0 || windowHeight <= 0) return 0;
    const engine::Vec2 pixel{x * output.x / static_cast<float>(windowWidth),
                             y * output.y / static_cast<float>(windowHeight)};
    gProgram->ui->Layout();
    engine::ui::Element* hit =
        gProgram->ui->HitTest(gProgram->backend->Transform().ToLayout(pixel));
    for (; hit != nullptr; hit = hit->Parent()) {
        if (hit->GetComponent<engine::ui::TextInput>() != nullptr) return 1;
    }
    return 0;
}

// Text typed on the page's hidden field by an on-screen keyboard (which
// sends no key presses the game could read): into the focused field.
extern "C" EMSCRIPTEN_KEEPALIVE void ballfall_enter_text(const char* utf8) {
    if (gProgram == nullptr || utf8 == nullptr) return;
    engine::World::Scope scope(gProgram->world);
    gProgram->ui->EnterText(utf8);
}

extern "C" EMSCRIPTEN_KEEPALIVE void ballfall_erase_text() {
    if (gProgram == nullptr) return;
    engine::World::Scope scope(gProgram->world);
    gProgram->ui->PressKey(engine::ui::Key::Backspace);
}

int main() {
    gProgram = new Program(std::random_device{}());
    engine::World& world = gProgram->world;
    gProgram->ui = &world.EmplaceService<engine::ui::UiRoot>(world);
    ballfall::art::RegisterArt(world.EmplaceService<engine::ui::SpriteAtlas>());
    ballfall::BuildClientScene(world, *gProgram->ui);
    engine::ui::sdl::BackendOptions display;
    display.title = "ballfall";
    // As on the desktop: a landscape page lays the game out sideways.
    display.referenceSizeFor = ballfall::layout::ReferenceSizeFor;
    gProgram->backend = engine::ui::sdl::Backend::Create(world, *gProgram->ui, display);
    if (!gProgram->backend) {
        engine::Log::Error("The game cannot draw in this browser.");
        return 1;
    }

    const char* server = emscripten_run_script_string(
        "(new URLSearchParams(location.search)).get('server') || "
        "((location.hostname || '127.0.0.1') + ':7777')");
    std::optional<engine::Endpoint> endpoint = engine::ParseEndpoint(server ? server : "");
    if (!endpoint) {
        engine::Log::Warning("The server {} is not HOST:PORT; using 127.0.0.1:7777.", server);
        endpoint = engine::Endpoint{};
    }
    ballfall::app::StartClientNetwork(world, *endpoint, ballfall::ClientGameLook());
    engine::Log::Info("ballfall started; online games at {}:{}.", endpoint->host, endpoint->port);
    emscripten_set_main_loop_arg(Frame, gProgram, 0, EM_FALSE);
    return 0;
}
