// A bare ENet server and its clients replaying the recorded traffic of a
// real run (ballfall-bot --record-traffic): every connection sends and
// receives packets of the recorded sizes at the recorded times, and nothing
// else happens. The server's host is set up as the game server's is (peer
// slots, channel, socket buffers, timeouts, at most one step a millisecond,
// one service per step, the bandwidth throttle kept idle), so its CPU time is what ENet and the
// kernel cost for that traffic: the floor that the game server is measured against
// (scripts/enet-baseline, docs/PERFORMANCE.md).
//
//     ballfall-enet-baseline serve --port P TRAFFIC...
//     ballfall-enet-baseline clients --server HOST:PORT --first K TRAFFIC
//
// The server reads every traffic file, numbering their connections in the
// order given; a clients process replays the connections of one file, the
// first of which is number K, and tells the server each connection's number
// when it connects. Like the bots, it waits on all its connections' sockets
// at once and services a connection when its socket can be read or its next
// packet is due, so its sends keep their recorded times at any count. The
// server stops on SIGTERM or SIGINT and prints ENet's traffic counters; a
// clients process stops when its last connection has played out (or after
// --duration) and prints its CPU, how late its sends went out and how late
// the server's packets arrived.
#include <enet/enet.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "bots/traffic_record.h"
#include "bots/wake_schedule.h"
#include "engine/net/endpoint.h"
#include "engine/net/socket_buffers.h"
#include "socket_waiter.h"

namespace {

using Clock = std::chrono::steady_clock;
using ballfall::ConnectionTraffic;

// As the game server's ENet transport and loop.
constexpr std::size_t MaxPeers = 4095;
constexpr int ReceiveBufferBytes = 32 * 1024 * 1024;
constexpr int SendBufferBytes = 8 * 1024 * 1024;
constexpr enet_uint32 TimeoutMinimumMs = 5000;
constexpr enet_uint32 TimeoutMaximumMs = 15000;
constexpr enet_uint32 PingIntervalMs = 1500;
constexpr enet_uint32 DatagramsPerService = 256;
constexpr auto MinStep = std::chrono::microseconds(1000);
constexpr std::int64_t IdleWaitMicros = 100'000;

volatile std::sig_atomic_t gStop = 0;

std::int64_t Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

bool Load(const std::vector<std::string>& files, std::vector<ConnectionTraffic>& connections) {
    for (const std::string& path : files) {
        std::ifstream in(path);
        if (!in || !ballfall::ReadTraffic(in, connections)) {
            std::cerr << "ballfall-enet-baseline: cannot read " << path << "\n";
            return false;
        }
    }
    return true;
}

// One connection's replay from one side: the packets that side sends, in
// time order, from the moment the connection was made.
struct Replay {
    const ConnectionTraffic* traffic = nullptr;
    bool fromClient = false;
    std::size_t next = 0;
    std::int64_t startedAt = 0;  // on the process's clock
    ENetPeer* peer = nullptr;

    void SkipOthers() {
        while (next < traffic->packets.size() && traffic->packets[next].fromClient != fromClient)
            ++next;
    }
    [[nodiscard]] bool Done() const { return next >= traffic->packets.size(); }
    [[nodiscard]] std::int64_t Due() const { return startedAt + traffic->packets[next].at; }
    // Sends what is due by `now`; true when anything was sent.
    bool SendDue(std::int64_t now, std::vector<std::uint8_t>& zeros) {
        bool sent = false;
        for (SkipOthers(); !Done() && Due() <= now; ++next, SkipOthers()) {
            const std::uint32_t bytes = traffic->packets[next].bytes;
            if (zeros.size() < bytes) zeros.resize(bytes);
            ENetPacket* packet = enet_packet_create(zeros.data(), bytes, ENET_PACKET_FLAG_RELIABLE);
            if (packet != nullptr && enet_peer_send(peer, 0, packet) != 0)
                enet_packet_destroy(packet);
            sent = true;
        }
        return sent;
    }
};

int Serve(std::uint16_t port, const std::vector<ConnectionTraffic>& connections) {
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    ENetHost* host = enet_host_create(&address, MaxPeers, 1, 0, 0);
    if (host == nullptr) {
        std::cerr << "ballfall-enet-baseline: cannot listen on UDP port " << port << "\n";
        return 1;
    }
    // As the game server's transport: past the kernel's cap where allowed.
    (void)engine::GiveSocketBuffers(static_cast<int>(host->socket), ReceiveBufferBytes,
                                    SendBufferBytes);
    std::signal(SIGTERM, [](int) { gStop = 1; });
    std::signal(SIGINT, [](int) { gStop = 1; });

    const auto start = Clock::now();
    std::vector<Replay> replays(connections.size());
    // Next due time of each connection that has packets left to send.
    using Due = std::pair<std::int64_t, std::size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    std::vector<std::uint8_t> zeros;
    std::uint64_t steps = 0;
    while (gStop == 0) {
        const auto stepStart = Clock::now();
        ++steps;
        ENetEvent event;
        for (int pass = 0; pass < 256; ++pass) {
            const enet_uint32 before = host->totalReceivedPackets;
            // As the game server's transport: no bandwidth limits, so
            // ENet's throttle is kept from coming due (it would tell every
            // peer "unlimited" again after each connect or disconnect).
            host->bandwidthThrottleEpoch = enet_time_get();
            host->recalculateBandwidthLimits = 0;
            int got = enet_host_service(host, &event, 0);
            const bool cutShort = (got > 0 && event.type != ENET_EVENT_TYPE_RECEIVE) ||
                                  host->totalReceivedPackets - before >= DatagramsPerService;
            for (; got > 0; got = enet_host_check_events(host, &event)) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                } else if (event.type == ENET_EVENT_TYPE_CONNECT && event.data < replays.size()) {
                    enet_peer_timeout(event.peer, 0, TimeoutMinimumMs, TimeoutMaximumMs);
                    enet_peer_ping_interval(event.peer, PingIntervalMs);
                    Replay& replay = replays[event.data];
                    replay = {&connections[event.data], false, 0, Since(start), event.peer};
                    event.peer->data = &replay;
                    replay.SkipOthers();
                    if (!replay.Done()) due.push({replay.Due(), event.data});
                } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer->data) {
                    static_cast<Replay*>(event.peer->data)->peer = nullptr;
                    event.peer->data = nullptr;
                }
            }
            if (!cutShort) break;
        }
        const std::int64_t now = Since(start);
        bool sent = false;
        while (!due.empty() && due.top().first <= now) {
            const std::size_t index = due.top().second;
            due.pop();
            Replay& replay = replays[index];
            if (replay.peer == nullptr) continue;
            sent = replay.SendDue(now, zeros) || sent;
            if (!replay.Done()) due.push({replay.Due(), index});
        }
        if (sent) enet_host_flush(host);
        std::this_thread::sleep_until(stepStart + MinStep);
        std::int64_t wait = IdleWaitMicros;
        if (!due.empty()) wait = std::clamp<std::int64_t>(due.top().first - Since(start), 0, wait);
        if (wait > 0) {
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            (void)enet_socket_wait(host->socket, &condition,
                                   static_cast<enet_uint32>((wait + 999) / 1000));
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("Stepped %llu times in %.1f s.\n", static_cast<unsigned long long>(steps), seconds);
    std::printf("Traffic: sent %u bytes in %u datagrams, received %u bytes in %u datagrams.\n",
                host->totalSentData, host->totalSentPackets, host->totalReceivedData,
                host->totalReceivedPackets);
    enet_host_destroy(host);
    return 0;
}

// One replayed client: its own host, as each bot has.
struct Client {
    ENetHost* host = nullptr;
    Replay replay;
    bool connected = false;
    bool started = false;
    // The next packet of the server's in the record: the bare server sends
    // them in order on one reliable channel, so they arrive in that order.
    std::size_t nextFromServer = 0;
    // How late each of them arrived (see Clients).
    std::vector<double> arrivals;
};

int Clients(const engine::Endpoint& server, std::size_t first,
            const std::vector<ConnectionTraffic>& connections, double frameMs, double serviceMs,
            double duration) {
    ENetAddress address{};
    if (enet_address_set_host(&address, server.host.c_str()) != 0) {
        std::cerr << "ballfall-enet-baseline: unknown server " << server.host << "\n";
        return 1;
    }
    address.port = server.port;
    ballfall::SocketWaiter waiter;
    if (!waiter.Valid()) {
        std::cerr << "ballfall-enet-baseline: cannot make an epoll set\n";
        return 1;
    }
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // As the bots do: a client is serviced when its socket can be read, when
    // its next packet is due, and at least every serviceMs for ENet's own
    // timers; the loop sleeps until a socket can be read or a frame after
    // the first packet is due, so packets due within a frame share a wake.
    ballfall::WakeSchedule schedule;
    std::vector<Client> clients(connections.size());
    std::int64_t lastEnd = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].replay.traffic = &connections[i];
        clients[i].replay.fromClient = true;
        schedule.Set(i, static_cast<double>(connections[i].madeAt) * 1e-6);
        const ConnectionTraffic& traffic = connections[i];
        const std::int64_t end =
            traffic.madeAt + (traffic.packets.empty() ? 0 : traffic.packets.back().at);
        lastEnd = std::max(lastEnd, end);
    }
    const auto start = Clock::now();
    std::vector<std::uint8_t> zeros;
    // A second for the last answers to arrive and be acknowledged.
    const std::int64_t stopAt =
        duration > 0 ? static_cast<std::int64_t>(duration * 1e6) : lastEnd + 1'000'000;
    std::vector<double> late;
    // How late each of the server's packets arrives against its recorded
    // time after the connection was made: bare ENet's own delivery on this
    // traffic, beside the game server's drop latency. The two ends count
    // from their own connect events, which are an exchange apart (more when
    // the server is slow to take the connection), so the figure is also
    // given beyond each connection's earliest arrival, which takes that
    // offset out.
    const auto arrived = [&](Client& client, std::int64_t now) {
        const std::vector<ballfall::TrafficPacket>& packets = client.replay.traffic->packets;
        std::size_t& next = client.nextFromServer;
        while (next < packets.size() && packets[next].fromClient) ++next;
        if (next >= packets.size()) return;
        client.arrivals.push_back(
            static_cast<double>(now - client.replay.startedAt - packets[next].at) * 1e-6);
        ++next;
    };
    const auto service = [&](std::size_t index) {
        Client& client = clients[index];
        const std::int64_t now = Since(start);
        if (!client.started) {
            client.started = true;
            client.host = enet_host_create(nullptr, 1, 1, 0, 0);
            if (client.host == nullptr) return;
            client.replay.peer = enet_host_connect(client.host, &address, 1,
                                                   static_cast<enet_uint32>(first + index));
            if (client.replay.peer != nullptr)
                enet_peer_ping_interval(client.replay.peer, PingIntervalMs);
            (void)waiter.Watch(static_cast<int>(client.host->socket), index);
        }
        if (client.host == nullptr) return;
        ENetEvent event;
        while (enet_host_service(client.host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
                arrived(client, now);
            } else if (event.type == ENET_EVENT_TYPE_CONNECT) {
                enet_peer_timeout(event.peer, 0, TimeoutMinimumMs, TimeoutMaximumMs);
                client.connected = true;
                client.replay.startedAt = Since(start);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                client.connected = false;
                client.replay.peer = nullptr;
                waiter.Forget(static_cast<int>(client.host->socket));
            }
        }
        double due = ballfall::WakeSchedule::Never;
        if (client.connected && client.replay.peer != nullptr) {
            const std::int64_t sendAt = Since(start);
            client.replay.SkipOthers();
            // How late the first packet due goes out: the replay's fidelity.
            if (!client.replay.Done() && client.replay.Due() <= sendAt)
                late.push_back(static_cast<double>(sendAt - client.replay.Due()) * 1e-6);
            if (client.replay.SendDue(sendAt, zeros)) enet_host_flush(client.host);
            client.replay.SkipOthers();
            if (!client.replay.Done()) due = static_cast<double>(client.replay.Due()) * 1e-6;
        }
        if (client.replay.peer != nullptr) {
            due = std::min(due, static_cast<double>(now) * 1e-6 + serviceMs / 1000.0);
        }
        schedule.Set(index, due);
    };
    std::vector<std::uint64_t> ready;
    std::vector<ballfall::WakeSchedule::Wake> wakes;
    std::vector<std::uint64_t> servicedIn(clients.size(), 0);
    std::uint64_t wake = 0;
    const double frame = frameMs / 1000.0;
    const double stop = static_cast<double>(stopAt) * 1e-6;
    for (double now = 0.0; now < stop; now = static_cast<double>(Since(start)) * 1e-6) {
        const double wait = std::max(0.0, std::min(schedule.Next() + frame, stop) - now);
        ready.clear();
        waiter.Wait(static_cast<std::int64_t>(wait * 1e9), ready);
        wakes.clear();
        schedule.TakeDue(static_cast<double>(Since(start)) * 1e-6, wakes);
        if (ready.empty() && wakes.empty()) continue;
        ++wake;
        for (std::uint64_t index : ready) {
            if (servicedIn[index] == wake) continue;
            servicedIn[index] = wake;
            service(static_cast<std::size_t>(index));
        }
        for (const ballfall::WakeSchedule::Wake& due : wakes) {
            if (servicedIn[due.bot] == wake) continue;
            servicedIn[due.bot] = wake;
            service(due.bot);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::vector<double> arrivals;
    std::vector<double> beyond;
    for (const Client& client : clients) {
        if (client.arrivals.empty()) continue;
        const double earliest = *std::min_element(client.arrivals.begin(), client.arrivals.end());
        for (double a : client.arrivals) {
            arrivals.push_back(a);
            beyond.push_back(a - earliest);
        }
    }
    std::sort(late.begin(), late.end());
    std::sort(arrivals.begin(), arrivals.end());
    std::sort(beyond.begin(), beyond.end());
    const auto at = [](const std::vector<double>& sorted, double q) {
        return sorted.empty()
                   ? 0.0
                   : sorted[std::min(
                         sorted.size() - 1,
                         static_cast<std::size_t>(q * static_cast<double>(sorted.size())))] *
                         1000.0;
    };
    std::printf(
        "replay connections %zu wakes %llu cpu %.1f %% late-ms p50 %.3f p99 %.3f max %.3f\n",
        clients.size(), static_cast<unsigned long long>(wake),
        100.0 * cpu / std::max(1e-9, static_cast<double>(Since(start)) * 1e-6), at(late, 0.5),
        at(late, 0.99), late.empty() ? 0.0 : late.back() * 1000.0);
    std::printf("replay arrive-ms p50 %.3f p99 %.3f p99.9 %.3f max %.3f\n", at(arrivals, 0.5),
                at(arrivals, 0.99), at(arrivals, 0.999),
                arrivals.empty() ? 0.0 : arrivals.back() * 1000.0);
    std::printf("replay arrive-beyond-earliest-ms p50 %.3f p99 %.3f p99.9 %.3f max %.3f\n",
                at(beyond, 0.5), at(beyond, 0.99), at(beyond, 0.999),
                beyond.empty() ? 0.0 : beyond.back() * 1000.0);
    std::fflush(stdout);
    for (Client& client : clients) {
        if (client.host == nullptr) continue;
        if (client.replay.peer != nullptr) {
            waiter.Forget(static_cast<int>(client.host->socket));
            enet_peer_disconnect(client.replay.peer, 0);
            enet_host_flush(client.host);
        }
        enet_host_destroy(client.host);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"A bare ENet server and clients replaying recorded traffic"};
    app.require_subcommand(1);
    std::vector<std::string> files;
    std::uint16_t port = 27777;
    auto* serve = app.add_subcommand("serve", "serve the recorded connections");
    serve->add_option("--port", port, "UDP port")->capture_default_str();
    serve->add_option("traffic", files, "traffic files, in the clients' order")->required();
    std::string server = "127.0.0.1:27777";
    std::size_t first = 0;
    double frameMs = 1.0;
    double duration = 0.0;
    auto* clients = app.add_subcommand("clients", "replay the connections of one file");
    clients->add_option("--server", server, "server endpoint HOST:PORT")->capture_default_str();
    clients->add_option("--first", first, "number of the file's first connection at the server")
        ->capture_default_str();
    clients
        ->add_option("--frame-ms", frameMs,
                     "longest the loop sleeps (ms); a readable socket or a due packet wakes "
                     "it sooner")
        ->capture_default_str();
    double serviceMs = 100.0;
    clients
        ->add_option("--service-ms", serviceMs,
                     "a connection is serviced at least this often (ms), for ENet's resends "
                     "and pings")
        ->check(CLI::Range(1.0, 10000.0))
        ->capture_default_str();
    clients->add_option("--duration", duration, "stop after this many seconds");
    clients->add_option("traffic", files, "one traffic file")->required()->expected(1);
    CLI11_PARSE(app, argc, argv);

    if (enet_initialize() != 0) {
        std::cerr << "ballfall-enet-baseline: ENet could not be initialised\n";
        return 1;
    }
    std::atexit(enet_deinitialize);
    std::vector<ConnectionTraffic> connections;
    if (!Load(files, connections)) return 2;
    if (serve->parsed()) return Serve(port, connections);
    const std::optional<engine::Endpoint> endpoint = engine::ParseEndpoint(server);
    if (!endpoint) {
        std::cerr << "ballfall-enet-baseline: bad server endpoint " << server << "\n";
        return 2;
    }
    return Clients(*endpoint, first, connections, frameMs, serviceMs, duration);
}
