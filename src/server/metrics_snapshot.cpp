/*
 * Gathers the server's live figures into one plain struct and renders that struct as Prometheus
 * text. MetricsPublisher::Take starts a snapshot with the step figures, CollectServerState adds
 * the network and room figures, and RenderPrometheus turns the finished struct into text through a
 * small string builder. The drain, directory and Agones fields are set by neither of the first
 * two, so they keep their defaults unless the caller fills them. Collecting walks server and room
 * objects without a lock, while rendering needs only the snapshot and /proc, so the two can run on
 * different threads.
 */
#include "server/metrics_snapshot.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>

#include "engine/net/network_server.h"
#include "matchmaking/match_maker.h"
#include "online/seat_keeper.h"

namespace ballfall::server {

// Overwrites each field it is responsible for, even when a pointer is null, so a reused snapshot
// keeps no stale figures from these sources. The step figures and takenAt are left as Take set
// them.
void CollectServerState(MetricsSnapshot& snapshot, const engine::NetworkServer& server,
                        const MatchMaker* matchMaker, const OnlineLimits* limits,
                        const SeatKeeper* seats) {
    snapshot.stats = server.Stats();
    snapshot.limits = limits != nullptr ? limits->counters : OnlineLimits::Counters{};
    snapshot.seatsHeldNow = seats != nullptr ? seats->HeldCount() : 0;
    snapshot.connections = server.ConnectionCount();
    snapshot.acceptingConnections = server.AcceptingConnections();
    snapshot.maxConnections = server.limits.maxConnections;
    // The room figures are zeroed before the null check below, because the loop only adds to them
    // and a server without a match maker has to report zeros.
    snapshot.players = 0;
    snapshot.roomsWaiting = snapshot.roomsPlaying = snapshot.roomsFinished = 0;
    if (matchMaker == nullptr) return;
    for (const RoomPtr& room : matchMaker->_rooms) {
        if (!room) continue;
        // Members count whatever the room's status, so players in a finished room are still
        // included until they leave it or the room goes.
        snapshot.players += room->roomPlayers.size();
        switch (room->roomStatus) {
            case RoomStatus::Waiting:
                ++snapshot.roomsWaiting;
                break;
            case RoomStatus::Playing:
                ++snapshot.roomsPlaying;
                break;
            case RoomStatus::Finished:
                ++snapshot.roomsFinished;
                break;
        }
    }
}

// Stops at the first playing room, so it answers without the full count that CollectServerState
// makes.
bool AnyGameRunning(const MatchMaker* matchMaker) {
    if (matchMaker == nullptr) return false;
    for (const RoomPtr& room : matchMaker->_rooms) {
        if (room && room->roomStatus == RoomStatus::Playing) return true;
    }
    return false;
}

// Does not check Due itself: the caller decides when to call, and each call starts a new measuring
// interval.
MetricsSnapshot MetricsPublisher::Take(engine::Micros now) {
    MetricsSnapshot snapshot;
    snapshot.takenAt = now;
    snapshot.steps = _steps;
    const engine::Micros elapsed = now - _lastAt;
    // The first snapshot has nothing to compare with and keeps a rate of 0; the elapsed check also
    // prevents a division by zero when two calls share a timestamp. For example, 1000 steps before
    // and 1030 now, 500,000 microseconds apart, give 30 / 0.5 = 60 steps a second.
    if (_haveLast && elapsed > 0) {
        snapshot.stepRate =
            static_cast<double>(_steps.steps - _lastSteps) / engine::MicrosToSeconds(elapsed);
    }
    // Updated even when no rate was computed, so the next call measures from here. Due reads the
    // same two fields, _lastAt and _haveLast.
    _lastAt = now;
    _lastSteps = _steps.steps;
    _haveLast = true;
    return snapshot;
}

std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    // The first two fields of statm are total and resident size, counted in pages. Both must be
    // read to reach the second, and a missing or unreadable file ends here with 0.
    if (!(statm >> size >> resident)) return 0;
    // Pages become bytes: 2560 resident pages of 4096 bytes are 10,485,760 bytes.
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

namespace {

// Appends exposition lines to one string in call order. The caller must write a family's header
// before its samples and keep those samples together, since nothing here reorders or checks them.
class Writer {
public:
    void Family(std::string_view name, std::string_view type, std::string_view help) {
        _out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
    }
    template <class Value>
    void Sample(std::string_view name, Value value, std::string_view labels = {}) {
        if (labels.empty()) {
            _out += fmt::format("{} {}\n", name, value);
        } else {
            // Doubled braces are fmt's escape for literal ones, so this yields a line such as
            // name{status="waiting"} 3. The labels arrive already quoted and escaped.
            _out += fmt::format("{}{{{}}} {}\n", name, labels, value);
        }
    }
    template <class Value>
    void One(std::string_view name, std::string_view type, std::string_view help, Value value) {
        Family(name, type, help);
        Sample(name, value);
    }
    // Writes one sample per map entry under a single header. With no entries the header still
    // appears, so the family is known before its first event.
    void Labelled(std::string_view name, std::string_view help, std::string_view label,
                  const engine::ServerStats::Counts& counts) {
        Family(name, "counter", help);
        for (const auto& [key, count] : counts) {
            Sample(name, count, fmt::format("{}=\"{}\"", label, Escaped(key)));
        }
    }
    // Moves the text out, so this has to be the last call on a writer.
    [[nodiscard]] std::string Take() { return std::move(_out); }

private:
    // Label values sit between double quotes, so a quote or backslash inside one gets a backslash
    // in front: a"b becomes a\"b.
    static std::string Escaped(std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            // A raw line break would end the sample early, so it is written as the two characters
            // backslash and n.
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out;
    }
    std::string _out;
};

}  // namespace

std::string RenderPrometheus(const MetricsSnapshot& s) {
    Writer w;
    const engine::ServerStats& st = s.stats;
    w.One("ballfall_connections", "gauge", "Connections held now.", s.connections);
    w.One("ballfall_connections_opened_total", "counter", "Connections accepted.",
          st.connectionsOpened);
    w.One("ballfall_connections_closed_total", "counter", "Connections that ended.",
          st.connectionsClosed);
    w.One("ballfall_players_in_rooms", "gauge", "Players who are members of a room.", s.players);
    // The header is written once for the three samples below, because the format allows only one
    // HELP and TYPE per metric name; calling One for each status would repeat it.
    w.Family("ballfall_rooms", "gauge", "Registered rooms by status.");
    w.Sample("ballfall_rooms", s.roomsWaiting, "status=\"waiting\"");
    w.Sample("ballfall_rooms", s.roomsPlaying, "status=\"playing\"");
    w.Sample("ballfall_rooms", s.roomsFinished, "status=\"finished\"");
    w.One("ballfall_rooms_hosted_total", "counter", "Rooms hosted.", st.roomsHosted);
    w.One("ballfall_games_running", "gauge", "Games being played now.", s.roomsPlaying);
    w.One("ballfall_games_begun_total", "counter", "Games begun.", st.gamesBegun);
    w.One("ballfall_games_finished_total", "counter", "Games finished.", st.gamesFinished);
    w.One("ballfall_messages_received_total", "counter", "Messages received from clients.",
          st.messagesIn);
    w.One("ballfall_messages_sent_total", "counter", "Messages sent to clients.", st.messagesOut);
    w.One("ballfall_received_bytes_total", "counter", "Bytes of messages received.", st.bytesIn);
    w.One("ballfall_sent_bytes_total", "counter", "Bytes of messages sent.", st.bytesOut);
    w.Labelled("ballfall_refused_messages_total", "Messages ignored, by reason.", "reason",
               st.refusalsByReason);
    w.Labelled("ballfall_refusals_total", "Requests answered with an error code, by code.", "code",
               st.refusalsByCode);
    w.Labelled("ballfall_dropped_connections_total", "Connections the server dropped, by reason.",
               "reason", st.droppedConnections);
    w.Labelled("ballfall_limit_hits_total", "Times an operator limit turned something away.",
               "limit", st.limitHits);
    const OnlineLimits::Counters& limits = s.limits;
    w.One("ballfall_seats_held", "gauge", "Seats held now for players whose connection dropped.",
          s.seatsHeldNow);
    w.One("ballfall_seats_held_total", "counter",
          "Seats held for a player in a room whose connection dropped.", limits.seatsHeld);
    w.One("ballfall_seats_resumed_total", "counter",
          "Held seats taken back by their player with its resume token.", limits.seatsResumed);
    w.One("ballfall_seats_expired_total", "counter",
          "Held seats whose grace period ran out (the player departed).", limits.seatsReleased);
    w.One("ballfall_resumes_refused_total", "counter",
          "Resume requests with a wrong, spent or stale token.", limits.resumesRefused);
    w.One("ballfall_turn_clock_plays_total", "counter",
          "Turns the server played for a player whose turn clock ran out.",
          limits.turnClocksRanOut);
    w.One("ballfall_ready_deadlines_missed_total", "counter",
          "Players who did not report ready in time after the game began (departures).",
          limits.readyTimeouts);
    w.One("ballfall_silent_rooms_closed_total", "counter",
          "Waiting rooms closed because none of their members sent anything.",
          limits.silentRoomsClosed);
    w.One("ballfall_steps_total", "counter", "Server steps run.", s.steps.steps);
    // Formatted to text first to fix one decimal place, so 59.96 is shown as 60.0.
    w.One("ballfall_step_rate", "gauge", "Steps a second since the previous snapshot.",
          fmt::format("{:.1f}", s.stepRate));
    w.Family("ballfall_step_seconds", "histogram", "Time one server step took.");
    // Prometheus buckets are cumulative: each counts the steps at or below its bound. The snapshot
    // holds separate counts, so they are summed on the way; 5, 3 and 1 come out as 5, 8 and 9.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < StepStats::Bounds.size(); ++i) {
        cumulative += s.steps.buckets[i];
        w.Sample("ballfall_step_seconds_bucket", cumulative,
                 fmt::format("le=\"{}\"", StepStats::Bounds[i]));
    }
    // The last bucket holds the steps above the highest bound, so buckets must have one entry more
    // than Bounds. The +Inf sample is then the total of all buckets, which the format expects to
    // equal the _count sample below.
    cumulative += s.steps.buckets.back();
    w.Sample("ballfall_step_seconds_bucket", cumulative, "le=\"+Inf\"");
    w.Sample("ballfall_step_seconds_sum", fmt::format("{:.6f}", s.steps.secondsTotal));
    w.Sample("ballfall_step_seconds_count", s.steps.steps);
    w.One("ballfall_resident_memory_bytes", "gauge", "Resident memory of the process.",
          ResidentBytes());
    w.One("ballfall_draining", "gauge", "1 while the server drains before it stops.",
          s.draining ? 1 : 0);
    // Left out entirely without a directory, so a scraper sees no series rather than a misleading
    // 0 for connected. The Agones block below follows the same rule.
    if (s.directoryConfigured) {
        w.One("ballfall_directory_connected", "gauge", "1 while the cluster directory answers.",
              s.directoryConnected ? 1 : 0);
        w.One("ballfall_directory_errors_total", "counter",
              "Directory requests that failed (Redis unreachable or refusing).", s.directoryErrors);
        w.One("ballfall_cluster_servers", "gauge", "Servers listed in the directory.",
              s.clusterServers);
        w.One("ballfall_cluster_waiting_rooms", "gauge",
              "Waiting rooms of the whole cluster in the directory.", s.clusterRooms);
    }
    if (s.agonesConfigured) {
        w.One("ballfall_agones_errors_total", "counter",
              "Requests to the Agones SDK sidecar that failed or were dropped.", s.agonesErrors);
        w.One("ballfall_agones_allocated", "gauge",
              "1 while the server asks Agones to keep it Allocated (games are running).",
              s.agonesAllocated ? 1 : 0);
    }
    return w.Take();
}

}  // namespace ballfall::server
