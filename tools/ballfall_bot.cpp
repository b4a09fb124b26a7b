// Bots that play online games against a ballfall server by themselves.
//
// One bot hosts a room (--host NAME), joins the first listed one (--join) or,
// by default, joins a listed room and hosts when none is listed; it picks a
// colour, begins, drops its balls until the game ends, and plays --games
// games in a row. With --bots K, K such bots run in this one process, each
// with its own client world and ENet connection, stepped in turn by one loop.
// At the end it prints what it saw: games finished, refusals (error codes
// received), and the command-to-answer latencies (see docs/PERFORMANCE.md).
//
// Exits 0 when every bot has played its games (or --duration has passed),
// 1 when --timeout passed first, 2 on bad arguments.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bots/lobby_bot.h"
#include "bots/traffic_record.h"
#include "engine/log.h"
#include "engine/net/endpoint.h"
#include "engine/net/enet_transport.h"
#include "engine/net/network_client.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "offline/offline_game_player.h"
#include "online/game_templates.h"
#include "online/player_template.h"
#include "online/seat_resumer.h"

namespace {

using Clock = std::chrono::steady_clock;

engine::Micros SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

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

// One bot: its client world, network manager and player.
struct Client {
    Client(const engine::Endpoint& server, std::uint32_t seed,
           const ballfall::LobbyBot::Options& options,
           const std::shared_ptr<ballfall::TrafficLog>& traffic)
        : world({.headless = true, .seed = seed}) {
        engine::World::Scope scope(world);
        net = &world.EmplaceService<engine::NetworkManager>(world);
        net->serverAddress = server.host;
        net->port = server.port;
        if (traffic) {
            net->SetTransports([] { return engine::MakeEnetServerTransport(0); },
                               [server, traffic] {
                                   return ballfall::RecordTraffic(
                                       engine::MakeEnetClientTransport(server.host, server.port),
                                       traffic, SteadyMicros);
                               });
        }
        ballfall::RegisterPlayerTemplate(*net);
        ballfall::RegisterGameTemplates(*net);
        ballfall::RegisterMatchMakerTemplate(*net);
        bot = std::make_unique<ballfall::LobbyBot>(world, options);
        resumer = &ballfall::ConnectSeatResumer(world);
        resumer->resumed = [this] { ++resumes; };
    }

    engine::World world;
    engine::NetworkManager* net = nullptr;
    std::unique_ptr<ballfall::LobbyBot> bot;
    // Reconnects by itself after a lost connection, to resume its seat.
    ballfall::SeatResumer* resumer = nullptr;
    std::int32_t resumes = 0;
    double nextConnect = 0.0;
};

struct Totals {
    std::int32_t games = 0;
    std::int32_t unanswered = 0;
    std::int32_t abandoned = 0;
    std::map<std::string, std::int32_t> refusals;
    std::vector<double> drops;
    std::vector<double> lobby;
};

Totals Sum(const std::vector<std::unique_ptr<Client>>& clients) {
    Totals totals;
    for (const auto& client : clients) {
        const ballfall::LobbyBot::Stats& stats = client->bot->GetStats();
        totals.games += stats.gamesFinished;
        totals.unanswered += stats.unansweredDrops;
        totals.abandoned += stats.hostsAbandoned;
        for (const auto& [code, count] : stats.refusals) totals.refusals[code] += count;
        totals.drops.insert(totals.drops.end(), stats.dropLatencies.begin(),
                            stats.dropLatencies.end());
        totals.lobby.insert(totals.lobby.end(), stats.lobbyLatencies.begin(),
                            stats.lobbyLatencies.end());
    }
    return totals;
}

void PrintLatency(const char* name, std::vector<double>& samples) {
    const double p50 = ballfall::Quantile(samples, 0.5) * 1000.0;
    const double p99 = ballfall::Quantile(samples, 0.99) * 1000.0;
    const double max = samples.empty() ? 0.0 : samples.back() * 1000.0;
    std::printf("latency %s n %zu p50 %.3f ms p99 %.3f ms max %.3f ms\n", name, samples.size(), p50,
                p99, max);
}

void PrintReport(const std::vector<std::unique_ptr<Client>>& clients, double seconds) {
    Totals totals = Sum(clients);
    std::int32_t refused = 0;
    std::string codes;
    for (const auto& [code, count] : totals.refusals) {
        refused += count;
        codes += " " + code + " " + std::to_string(count);
    }
    std::printf("bots %zu seconds %.1f\n", clients.size(), seconds);
    // Each game is seen by both of its bots: a bot-game is one bot's game.
    std::printf("bot-games finished %d\n", totals.games);
    std::printf("refusals %d%s\n", refused, codes.c_str());
    std::printf("unanswered drops %d abandoned waits %d\n", totals.unanswered, totals.abandoned);
    PrintLatency("FallBall", totals.drops);
    PrintLatency("lobby", totals.lobby);
}

void WriteSamples(const std::vector<std::unique_ptr<Client>>& clients, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::cerr << "ballfall-bot: cannot write " << path << "\n";
        return;
    }
    for (const auto& client : clients) {
        const ballfall::LobbyBot::Stats& stats = client->bot->GetStats();
        for (double sample : stats.dropLatencies) std::fprintf(file, "FallBall %.6f\n", sample);
        for (double sample : stats.lobbyLatencies) std::fprintf(file, "lobby %.6f\n", sample);
    }
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Plays online ballfall games as bots and reports what they saw."};
    std::string server = "127.0.0.1";
    std::string hostName;
    bool join = false;
    std::string colorText;
    std::int32_t games = 1;
    std::int32_t bots = 1;
    double timeout = 60.0;
    double duration = 0.0;
    double spread = 0.0;
    double dropInterval = 0.2;
    double reportEvery = 0.0;
    double frameMs = 1.0;
    std::uint32_t seed = 1;
    std::string latencyFile;
    std::string trafficFile;
    bool verbose = false;
    bool pairs = false;
    app.add_option("--server", server, "server endpoint HOST:PORT")->capture_default_str();
    auto* host = app.add_option("--host", hostName, "host a room with this name");
    auto* joinFlag = app.add_flag("--join", join, "join the first room the server lists");
    host->excludes(joinFlag);
    joinFlag->excludes(host);
    app.add_option("--color", colorText,
                   "Purple, Yellow, Blue or Red (default: Purple to host, Red to join)");
    app.add_option("--games", games, "games each bot plays; 0: until --duration")
        ->capture_default_str();
    app.add_option("--bots", bots, "bots in this process")->check(CLI::Range(1, 8000));
    app.add_option("--timeout", timeout, "give up (exit 1) after this many seconds")
        ->capture_default_str();
    app.add_option("--duration", duration, "stop (exit 0) after this many seconds");
    app.add_option("--spread", spread, "connect the bots evenly over this many seconds");
    app.add_option("--drop-interval", dropInterval, "seconds between a bot's drops")
        ->capture_default_str();
    app.add_option("--report-every", reportEvery, "print a progress line this often (seconds)");
    app.add_option("--frame-ms", frameMs,
                   "shortest loop period in ms (bounds the latency resolution)")
        ->capture_default_str();
    app.add_option("--latency-file", latencyFile,
                   "write every latency sample, one 'kind seconds' line each");
    app.add_option("--seed", seed, "first bot's random seed")->capture_default_str();
    app.add_option("--record-traffic", trafficFile,
                   "write the size and time of every packet of every connection, for "
                   "ballfall-enet-baseline to replay");
    std::string levelText;
    app.add_option("--level", levelText,
                   "choose drops as the computer opponent of this level does (Easy, Normal, "
                   "Hard); without it, the lowest-numbered ball");
    double budgetMs = 40.0;
    app.add_option("--budget-ms", budgetMs, "with --level Hard: thinking time per drop (ms)")
        ->check(CLI::Range(0.1, 60000.0))
        ->capture_default_str();
    app.add_flag("--verbose", verbose, "print the lobby calls as they arrive");
    bool idle = false;
    app.add_flag("--idle", idle,
                 "connect and do nothing (until --duration): idle lobby connections");
    app.add_flag("--pairs", pairs,
                 "with --bots: bots pair up in this process, one hosting and the other joining "
                 "its room by identifier, without the room list");
    CLI11_PARSE(app, argc, argv);
    const std::optional<engine::Endpoint> endpoint = engine::ParseEndpoint(server);
    if (!endpoint) {
        std::cerr << "ballfall-bot: bad server endpoint " << server << "\n";
        return 2;
    }
    if (games <= 0 && duration <= 0.0) {
        std::cerr << "ballfall-bot: --games 0 needs --duration\n";
        return 2;
    }
    ballfall::LobbyBot::Options options;
    options.role = join                 ? ballfall::LobbyBot::Role::Join
                   : host->count() != 0 ? ballfall::LobbyBot::Role::Host
                                        : ballfall::LobbyBot::Role::List;
    if (idle) options.role = ballfall::LobbyBot::Role::Idle;
    options.roomName = host->count() != 0 ? hostName : std::string("Bot");
    options.color = join ? ballfall::RoomPlayerColor::Red : ballfall::RoomPlayerColor::Purple;
    options.games = games;
    options.dropInterval = dropInterval;
    options.recordEvents = verbose;
    if (!colorText.empty() && !ParseColor(colorText, options.color)) {
        std::cerr << "ballfall-bot: unknown colour " << colorText << "\n";
        return 2;
    }
    if (!levelText.empty()) {
        options.level = ballfall::ParseLevel(levelText);
        if (!options.level) {
            std::cerr << "ballfall-bot: levels are Easy, Normal and Hard\n";
            return 2;
        }
        options.searchLimits.budget =
            std::chrono::microseconds(static_cast<std::int64_t>(budgetMs * 1000.0));
    }

    engine::SetLogOutputEnabled(verbose);
    if (pairs && (bots % 2 != 0 || join || host->count() != 0)) {
        std::cerr << "ballfall-bot: --pairs needs an even --bots and neither --host nor --join\n";
        return 2;
    }
    std::shared_ptr<ballfall::TrafficLog> traffic;
    if (!trafficFile.empty()) traffic = std::make_shared<ballfall::TrafficLog>(SteadyMicros());
    std::vector<std::unique_ptr<Client>> clients;
    for (std::int32_t b = 0; b < bots; ++b) {
        ballfall::LobbyBot::Options own = options;
        if (pairs) {
            const bool hosting = b % 2 == 0;
            own.role = hosting ? ballfall::LobbyBot::Role::Host : ballfall::LobbyBot::Role::Join;
            own.color =
                hosting ? ballfall::RoomPlayerColor::Purple : ballfall::RoomPlayerColor::Red;
            if (!hosting) {
                const ballfall::LobbyBot* partner = clients.back()->bot.get();
                own.roomToJoin = [partner] { return partner->HostedMatchId(); };
            }
        }
        clients.push_back(std::make_unique<Client>(*endpoint, seed + static_cast<std::uint32_t>(b),
                                                   own, traffic));
        clients.back()->nextConnect = spread * b / bots;
    }

    const auto start = Clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const double limit = duration > 0.0 ? duration : timeout;
    double nextReport = reportEvery;
    bool allFinished = false;
    while (!allFinished && elapsed() < limit) {
        const auto frameStart = Clock::now();
        allFinished = true;
        std::size_t playing = 0;
        for (auto& client : clients) {
            engine::World::Scope scope(client->world);
            // The server may not be up yet: a client that could not connect
            // retries (unless it is on its way back to a held seat).
            if (!client->net->IsClientActive() && !client->resumer->IsResuming() &&
                elapsed() >= client->nextConnect) {
                (void)client->net->StartClient();
                client->nextConnect = elapsed() + 0.2;
            }
            client->bot->SetTime(elapsed());
            client->world.Step();
            client->bot->Update(elapsed());
            // What the bot asked for goes out now, not a whole loop later.
            if (engine::NetworkClient* net = client->net->Client()) net->FlushCommands();
            if (verbose) {
                for (const std::string& event : client->bot->TakeEvents())
                    std::cout << event << "\n";
            }
            allFinished = allFinished && client->bot->Finished();
            if (client->bot->Playing()) ++playing;
        }
        if (reportEvery > 0.0 && elapsed() >= nextReport) {
            const Totals totals = Sum(clients);
            std::printf(
                "progress t %.1f playing-bots %zu bot-games-finished %d loop-ms %.2f\n", elapsed(),
                playing, totals.games,
                std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
            std::fflush(stdout);
            nextReport += reportEvery;
        }
        // No busy loop: a loop shorter than --frame-ms waits out the rest.
        const auto frameEnd = frameStart + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double, std::milli>(frameMs));
        if (Clock::now() < frameEnd) std::this_thread::sleep_until(frameEnd);
    }
    const double seconds = elapsed();
    if (clients.size() == 1 && clients.front()->bot->Finished()) {
        const ballfall::LobbyBot& bot = *clients.front()->bot;
        std::cout << bot.FinalLine() << "\n" << bot.OutcomeLine() << "\n";
        std::cout << "resumed " << clients.front()->resumes << "\n";
    }
    PrintReport(clients, seconds);
    if (!latencyFile.empty()) WriteSamples(clients, latencyFile);
    if (traffic) {
        std::ofstream out(trafficFile);
        traffic->Write(out);
    }
    std::fflush(stdout);
    for (auto& client : clients) {
        engine::World::Scope scope(client->world);
        client->net->StopClient();
    }
    if (!allFinished && duration <= 0.0) {
        std::cout << "timeout: the games did not end within " << timeout << " s" << std::endl;
        return 1;
    }
    return 0;
}
