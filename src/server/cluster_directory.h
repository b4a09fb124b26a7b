#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/clock.h"
#include "matchmaking/match_maker.h"
#include "server/redis_link.h"

namespace ballfall::server {

// This server's entry in a cluster's shared directory (Redis), and its view
// of the other servers. It registers the server (address, capacity, load)
// and its rooms (identifier, name, members' colours, status; never a board)
// with an expiry that a heartbeat renews, so that a server that dies leaves
// the directory by itself; it keeps a copy of the other servers' waiting
// rooms for the room list; and it claims room identifiers across the
// cluster, atomically (SET NX), for hosting.
//
// Every Redis exchange goes through the RedisLink's thread; answers arrive
// on the main thread. While Redis cannot be reached the server serves its
// own rooms alone (claims succeed, the list shows only its rooms) and
// registers everything again once Redis answers.
//
// Keys: ballfall:server:<id> (hash), ballfall:servers (set of ids),
// ballfall:room:<matchId> (text, see EncodeRoom), ballfall:waiting (sorted
// set of waiting identifiers by hosting time).
class ClusterDirectory {
public:
    struct Settings {
        // This server's identifier in the directory (unique per process).
        std::string serverId;
        // Where clients reach this server (HOST:PORT).
        std::string address;
        std::size_t capacity = 0;
        // Entries expire this long after the last heartbeat.
        double ttlSeconds = 10;
        // The other servers' rooms are read again this often.
        double refreshSeconds = 1;
        // Rooms read for the list.
        std::size_t listMax = 50;
    };

    // What the directory says about one room of another server.
    struct RemoteRoom {
        std::string serverId;
        std::string address;
        std::int64_t hostedAt = 0;
        RoomPtr room;
    };

    ClusterDirectory(RedisLink& link, Settings settings);

    // Hooks the match maker up to the cluster (claims, lookups, the list).
    void Attach(MatchMaker& matchMaker);
    // Main thread, after every step: heartbeats and list refreshes when due.
    void Tick(engine::Micros now, std::size_t load);
    // At a clean stop: takes this server and its rooms out of the directory.
    void Leave();

    [[nodiscard]] bool Connected() const { return _link.Connected(); }
    [[nodiscard]] std::uint64_t Errors() const { return _link.Errors(); }
    [[nodiscard]] std::size_t Servers() const { return _servers.size(); }
    [[nodiscard]] const std::vector<RemoteRoom>& OtherRooms() const { return _otherRooms; }
    // The least-loaded other server with room for more, or "".
    [[nodiscard]] std::string LeastLoaded() const;

    // The directory's text of a room: server, address, hosting time,
    // status, members' colours (one digit each), then the name.
    [[nodiscard]] static std::string EncodeRoom(const std::string& serverId,
                                                const std::string& address, std::int64_t hostedAt,
                                                const Room& room);
    [[nodiscard]] static std::optional<RemoteRoom> DecodeRoom(const std::string& matchId,
                                                              const std::string& text);

private:
    struct ServerEntry {
        std::string address;
        std::size_t capacity = 0;
        std::size_t load = 0;
    };

    void Heartbeat(std::size_t load);
    void RefreshRooms();
    void ReadServers(std::vector<std::string> ids);

    RedisLink& _link;
    Settings _settings;
    MatchMaker* _matchMaker = nullptr;
    engine::Micros _nextHeartbeat = 0;
    engine::Micros _nextRefresh = 0;
    bool _refreshing = false;
    std::vector<RemoteRoom> _otherRooms;
    std::unordered_map<std::string, ServerEntry> _servers;
};

// A fresh server identifier: 16 random hex digits.
[[nodiscard]] std::string NewServerId();

}  // namespace ballfall::server
