// A client that plays one online game against a ballfall server by itself:
// hosts a room (--host NAME) or joins the first listed one (--join), picks a
// colour, begins, drops its balls until the game ends, prints the result and
// exits 0. Exits 1 when the game has not ended within --timeout seconds.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "engine/log.h"
#include "engine/net/endpoint.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/lobby_bot.h"
#include "matchmaking/match_maker.h"
#include "offline/offline_game_player.h"
#include "online/game_templates.h"
#include "online/player_template.h"

namespace {

bool ParseColor(const std::string& text, ballfall::RoomPlayerColor& color) {
    for (int c = 0; c < 4; ++c) {
        const auto candidate = static_cast<ballfall::RoomPlayerColor>(c);
        if (text == ballfall::ColorName(candidate)) {
            color = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Plays one online ballfall game as a bot and prints its result."};
    std::string server = "127.0.0.1";
    std::string hostName;
    bool join = false;
    std::string colorText;
    double timeout = 60.0;
    bool verbose = false;
    app.add_option("--server", server, "server endpoint HOST:PORT")->capture_default_str();
    auto* host = app.add_option("--host", hostName, "host a room with this name");
    auto* joinFlag = app.add_flag("--join", join, "join the first room the server lists");
    host->excludes(joinFlag);
    joinFlag->excludes(host);
    app.add_option("--color", colorText,
                   "Purple, Yellow, Blue or Red (default: Purple to host, Red to join)");
    app.add_option("--timeout", timeout, "give up after this many seconds")->capture_default_str();
    app.add_flag("--verbose", verbose, "print the lobby calls as they arrive");
    CLI11_PARSE(app, argc, argv);
    if (host->count() == 0 && !join) {
        std::cerr << "ballfall-bot: give --host NAME or --join\n";
        return 2;
    }
    const std::optional<engine::Endpoint> endpoint = engine::ParseEndpoint(server);
    if (!endpoint) {
        std::cerr << "ballfall-bot: bad server endpoint " << server << "\n";
        return 2;
    }
    ballfall::LobbyBot::Options options;
    options.role = join ? ballfall::LobbyBot::Role::Join : ballfall::LobbyBot::Role::Host;
    options.roomName = hostName;
    options.color = join ? ballfall::RoomPlayerColor::Red : ballfall::RoomPlayerColor::Purple;
    if (!colorText.empty() && !ParseColor(colorText, options.color)) {
        std::cerr << "ballfall-bot: unknown colour " << colorText << "\n";
        return 2;
    }

    engine::SetLogOutputEnabled(verbose);
    engine::World world({.headless = true});
    engine::World::Scope scope(world);
    auto& net = world.EmplaceService<engine::NetworkManager>(world);
    net.serverAddress = endpoint->host;
    net.port = endpoint->port;
    ballfall::RegisterPlayerTemplate(net);
    ballfall::RegisterGameTemplates(net);
    ballfall::RegisterMatchMakerTemplate(net);
    ballfall::LobbyBot bot(world, options);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(timeout);
    auto nextConnect = start;
    while (!bot.Finished() && Clock::now() < deadline) {
        // The server may not be up yet: a client that could not connect retries.
        if (!net.IsClientActive() && Clock::now() >= nextConnect) {
            (void)net.StartClient();
            nextConnect = Clock::now() + std::chrono::milliseconds(200);
        }
        world.Step();
        bot.Update(std::chrono::duration<double>(Clock::now() - start).count());
        for (const std::string& event : bot.TakeEvents()) {
            if (verbose) std::cout << event << "\n";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!bot.Finished()) {
        std::cout << "timeout: the game did not end within " << timeout << " s" << std::endl;
        return 1;
    }
    std::cout << bot.FinalLine() << "\n" << bot.OutcomeLine() << std::endl;
    // Give the server a moment to see this client go cleanly.
    net.StopClient();
    return 0;
}
