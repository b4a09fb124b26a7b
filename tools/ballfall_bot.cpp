// Bots that play online games against a ballfall server by themselves.
//
// One bot hosts a room (--host NAME), joins the first listed one (--join) or,
// by default, joins a listed room and hosts when none is listed; it picks a
// colour, begins, drops its balls until the game ends, and plays --games
// games in a row. With --bots K, K such bots run in this one process, each
// with its own client world and ENet connection. One loop waits on all their
// sockets at once and on the earliest of their timers (next drop, answer
// timeout, reconnect, the connection's upkeep), and steps only the bots whose
// socket can be read or whose time has come: a process costs what happens
// in its games, and a bot sees an answer at the wake-up that it brings, not
// at the next turn of a fixed frame.
// At the end it prints what it saw: games finished, refusals (error codes
// received), and the command-to-answer latencies (see docs/PERFORMANCE.md).
//
// Exits 0 when every bot has played its games (or --duration has passed),
// 1 when --timeout passed first, 2 on bad arguments.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bots/lobby_bot.h"
#include "bots/traffic_record.h"
#include "bots/wake_schedule.h"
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
#include "socket_waiter.h"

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

// A bot's client transport whose socket the process's one wait watches
// from the connect until the connection ends.
class WatchedTransport final : public engine::ClientTransport {
public:
    WatchedTransport(std::unique_ptr<engine::ClientTransport> inner, ballfall::SocketWaiter& waiter,
                     std::size_t bot)
        : _inner(std::move(inner)), _waiter(waiter), _bot(bot) {}
    ~WatchedTransport() override { Unwatch(); }
    WatchedTransport(const WatchedTransport&) = delete;
    WatchedTransport& operator=(const WatchedTransport&) = delete;

    bool Connect() override {
        if (!_inner->Connect()) return false;
        std::vector<engine::WaitDescriptor> descriptors;
        _inner->WaitDescriptors(descriptors);
        for (const engine::WaitDescriptor& descriptor : descriptors) {
            if (_waiter.Watch(descriptor.fd, _bot)) _fds.push_back(descriptor.fd);
        }
        return true;
    }
    void Disconnect() override {
        _inner->Disconnect();
        Unwatch();
    }
    void Poll(std::vector<engine::TransportEvent>& events) override {
        const std::size_t first = events.size();
        _inner->Poll(events);
        // An ended connection's socket is no longer read: it must not wake
        // the loop (a reconnect brings a new socket).
        for (std::size_t i = first; i < events.size(); ++i) {
            if (events[i].kind == engine::TransportEvent::Kind::Disconnected) Unwatch();
        }
    }
    void Send(std::vector<std::uint8_t> packet) override { _inner->Send(std::move(packet)); }
    void Flush() override { _inner->Flush(); }
    void WaitDescriptors(std::vector<engine::WaitDescriptor>& descriptors) const override {
        _inner->WaitDescriptors(descriptors);
    }

private:
    // While the inner transport, and so its socket, is still open.
    void Unwatch() {
        for (int fd : _fds) _waiter.Forget(fd);
        _fds.clear();
    }

    std::unique_ptr<engine::ClientTransport> _inner;
    ballfall::SocketWaiter& _waiter;
    std::size_t _bot;
    std::vector<int> _fds;
};

// One bot: its client world, network manager and player.
struct Client {
    Client(const engine::Endpoint& server, std::uint32_t seed,
           const ballfall::LobbyBot::Options& options,
           const std::shared_ptr<ballfall::TrafficLog>& traffic, ballfall::SocketWaiter& waiter,
           std::size_t index)
        : world({.headless = true, .seed = seed}) {
        engine::World::Scope scope(world);
        net = &world.EmplaceService<engine::NetworkManager>(world);
        net->serverAddress = server.host;
        net->port = server.port;
        net->SetTransports(
            [] { return engine::MakeEnetServerTransport(0); },
            // To the manager's server as it stands: a full server may send
            // the bot on to another one.
            [manager = net, traffic, &waiter, index]() -> std::unique_ptr<engine::ClientTransport> {
                auto transport =
                    engine::MakeEnetClientTransport(manager->serverAddress, manager->port);
                if (traffic) {
                    transport =
                        ballfall::RecordTraffic(std::move(transport), traffic, SteadyMicros);
                }
                return std::make_unique<WatchedTransport>(std::move(transport), waiter, index);
            });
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
    // With --pairs, a host's partner (the bot joining its room by its
    // identifier), woken as soon as the host has a room to name.
    std::optional<std::size_t> partner;
    bool hosting = false;
    bool finished = false;
    std::uint64_t steppedIn = 0;  // the last wake that stepped this bot
};

// What the loop itself did, to show that the bots kept up (or not): how
// often it woke, how many bot steps it ran and why, how long a wake took
// to step every bot it brought, and how late a bot's timer was served.
struct LoopStats {
    std::uint64_t wakes = 0;
    std::uint64_t socketSteps = 0;
    std::uint64_t timerSteps = 0;
    std::vector<double> busy;   // seconds from a wake to the end of its steps
    std::vector<double> late;   // seconds from a timer's due time to its step
    double intervalBusy = 0.0;  // the longest wake since the last progress line
    double intervalLate = 0.0;

    void Wake(double seconds) {
        busy.push_back(seconds);
        intervalBusy = std::max(intervalBusy, seconds);
    }
    void Late(double seconds) {
        late.push_back(seconds);
        intervalLate = std::max(intervalLate, seconds);
    }
};

// The process's CPU time (user and system) in seconds.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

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

void PrintLoop(LoopStats& loop, double seconds, double cpuSeconds, std::size_t bots) {
    const double steps = static_cast<double>(loop.socketSteps + loop.timerSteps);
    std::printf(
        "loop wakes %llu bot-steps %.0f (socket %llu timer %llu) per bot-second %.1f cpu %.1f %%\n",
        static_cast<unsigned long long>(loop.wakes), steps,
        static_cast<unsigned long long>(loop.socketSteps),
        static_cast<unsigned long long>(loop.timerSteps),
        seconds > 0 && bots > 0 ? steps / seconds / static_cast<double>(bots) : 0.0,
        seconds > 0 ? 100.0 * cpuSeconds / seconds : 0.0);
    // A socket that became readable during a wake is seen by the next one:
    // a wake's length bounds how long an answer waits for its bot.
    const auto print = [](const char* name, std::vector<double>& samples) {
        const double p50 = ballfall::Quantile(samples, 0.5) * 1000.0;  // sorts them
        const double p99 = ballfall::Quantile(samples, 0.99) * 1000.0;
        const double max = samples.empty() ? 0.0 : samples.back() * 1000.0;
        std::printf("loop %s p50 %.3f ms p99 %.3f ms max %.3f ms\n", name, p50, p99, max);
    };
    print("wake-ms", loop.busy);
    print("late-ms", loop.late);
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
                   "the longest a bot waits past its timer (ms), which lets timers share a wake; "
                   "a readable socket wakes the loop at once")
        ->capture_default_str();
    double serviceMs = 100.0;
    app.add_option("--service-ms", serviceMs,
                   "a connected bot is stepped at least this often (ms), for ENet's resends "
                   "and pings")
        ->check(CLI::Range(1.0, 10000.0))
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
    // Timers are served to the microsecond, not within the kernel's default
    // 50 us of slack.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    ballfall::SocketWaiter waiter;
    if (!waiter.Valid()) {
        std::cerr << "ballfall-bot: cannot make an epoll set\n";
        return 1;
    }
    ballfall::WakeSchedule schedule;
    std::vector<std::unique_ptr<Client>> clients;
    for (std::int32_t b = 0; b < bots; ++b) {
        ballfall::LobbyBot::Options own = options;
        const auto index = static_cast<std::size_t>(b);
        const bool hosting = pairs && b % 2 == 0;
        if (pairs) {
            own.role = hosting ? ballfall::LobbyBot::Role::Host : ballfall::LobbyBot::Role::Join;
            own.color =
                hosting ? ballfall::RoomPlayerColor::Purple : ballfall::RoomPlayerColor::Red;
            if (!hosting) {
                const ballfall::LobbyBot* partner = clients.back()->bot.get();
                own.roomToJoin = [partner] { return partner->HostedMatchId(); };
            }
        }
        clients.push_back(std::make_unique<Client>(*endpoint, seed + static_cast<std::uint32_t>(b),
                                                   own, traffic, waiter, index));
        if (pairs && !hosting) clients[index - 1]->partner = index;
        clients.back()->nextConnect = spread * b / bots;
        schedule.Set(index, clients.back()->nextConnect);
    }

    const auto start = Clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const double limit = duration > 0.0 ? duration : timeout;
    const double serviceInterval = serviceMs / 1000.0;
    const double cpuAtStart = ProcessCpuSeconds();
    double cpuAtReport = cpuAtStart;
    double lastReport = 0.0;
    double nextReport = reportEvery > 0.0 ? reportEvery : ballfall::WakeSchedule::Never;
    std::size_t finished = 0;
    LoopStats loop;

    // One step of one bot at `now`, then its next time.
    const auto step = [&](std::size_t index, double now) {
        Client& client = *clients[index];
        engine::World::Scope scope(client.world);
        // The server may not be up yet: a client that could not connect
        // retries (unless it is on its way back to a held seat).
        if (!client.net->IsClientActive() && !client.resumer->IsResuming() &&
            now >= client.nextConnect) {
            (void)client.net->StartClient();
            client.nextConnect = now + 0.2;
        }
        client.bot->SetTime(now);
        client.world.Step();
        client.bot->Update(now);
        // What the bot asked for goes out now, not a step later.
        if (engine::NetworkClient* net = client.net->Client()) net->FlushCommands();
        if (verbose) {
            for (const std::string& event : client.bot->TakeEvents()) std::cout << event << "\n";
        }
        if (!client.finished && client.bot->Finished()) {
            client.finished = true;
            ++finished;
        }
        // A host with a room to name wakes its partner, which joins it.
        const bool hostingNow = !client.bot->HostedMatchId().empty();
        if (client.partner && hostingNow && !client.hosting) schedule.Set(*client.partner, now);
        client.hosting = hostingNow;

        double due = client.bot->NextWake(now);
        if (const std::optional<engine::Micros> routine = client.world.Routines().NextDue()) {
            const double wait =
                engine::MicrosToSeconds(*routine) - client.world.RealTimeSinceStartup();
            due = std::min(due, now + std::max(0.0, wait));
        }
        if (client.net->IsClientActive()) {
            // ENet's own timers (resends, pings, a silent server's timeout)
            // run only when its host is serviced.
            due = std::min(due, now + serviceInterval);
        } else if (!client.resumer->IsResuming()) {
            due = std::min(due, client.nextConnect);
        }
        schedule.Set(index, due);
    };

    std::vector<std::uint64_t> ready;
    std::vector<ballfall::WakeSchedule::Wake> due;
    const double frame = frameMs / 1000.0;
    for (double now = elapsed(); finished < clients.size() && now < limit; now = elapsed()) {
        // Asleep until a socket can be read, or until a frame after the
        // first timer is due: a bot notices its time at most a frame late,
        // and the timers due within that frame share one wake (each wake is
        // a sleep and a timer programmed, costly in a virtual machine).
        const double next = std::min({schedule.Next() + frame, nextReport, limit});
        ready.clear();
        waiter.Wait(static_cast<std::int64_t>(std::max(0.0, next - now) * 1e9), ready);
        const double woke = elapsed();
        due.clear();
        schedule.TakeDue(woke, due);
        if (!ready.empty() || !due.empty()) {
            ++loop.wakes;
            for (std::uint64_t bot : ready) {
                Client& client = *clients[bot];
                if (client.steppedIn == loop.wakes) continue;
                client.steppedIn = loop.wakes;
                ++loop.socketSteps;
                step(static_cast<std::size_t>(bot), elapsed());
            }
            for (const ballfall::WakeSchedule::Wake& wake : due) {
                Client& client = *clients[wake.bot];
                if (client.steppedIn == loop.wakes) continue;
                client.steppedIn = loop.wakes;
                ++loop.timerSteps;
                const double at = elapsed();
                loop.Late(std::max(0.0, at - wake.due));
                step(wake.bot, at);
            }
            loop.Wake(elapsed() - woke);
        }
        if (woke >= nextReport) {
            std::size_t playing = 0;
            Totals totals = Sum(clients);
            for (const auto& client : clients) playing += client->bot->Playing() ? 1 : 0;
            const double cpu = ProcessCpuSeconds();
            std::printf(
                "progress t %.1f playing-bots %zu bot-games-finished %d loop-ms %.2f late-ms %.2f "
                "cpu %.1f %%\n",
                woke, playing, totals.games, loop.intervalBusy * 1000.0, loop.intervalLate * 1000.0,
                100.0 * (cpu - cpuAtReport) / std::max(1e-9, woke - lastReport));
            std::fflush(stdout);
            cpuAtReport = cpu;
            lastReport = woke;
            loop.intervalBusy = 0.0;
            loop.intervalLate = 0.0;
            nextReport += reportEvery;
        }
    }
    const bool allFinished = finished == clients.size();
    const double seconds = elapsed();
    if (clients.size() == 1 && clients.front()->bot->Finished()) {
        const ballfall::LobbyBot& bot = *clients.front()->bot;
        std::cout << bot.FinalLine() << "\n" << bot.OutcomeLine() << "\n";
        std::cout << "resumed " << clients.front()->resumes << "\n";
    }
    PrintReport(clients, seconds);
    PrintLoop(loop, seconds, ProcessCpuSeconds() - cpuAtStart, clients.size());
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
