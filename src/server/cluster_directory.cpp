/*
 * Keeps this server and its rooms registered in Redis and holds local copies of what other servers
 * registered there. Attach gives the match maker its callbacks, and must come first for heartbeats
 * to include rooms. Tick drives two timers: Heartbeat writes this server's entries and then reads
 * the server list, RefreshRooms reads the waiting rooms. Each read takes two exchanges,
 * identifiers first, then the entries behind them from the first answer's callback. The room list
 * and LeastLoaded use the copies, while claims and lookups ask Redis. Callbacks hold `this`, so
 * the directory must still exist when an answer is delivered.
 */
#include "server/cluster_directory.h"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>

#include "engine/log.h"

namespace ballfall::server {

namespace {

constexpr std::string_view Prefix = "ballfall:";
const std::string ServersKey = "ballfall:servers";
const std::string WaitingKey = "ballfall:waiting";

std::string ServerKey(const std::string& id) { return std::string(Prefix) + "server:" + id; }
std::string RoomKey(const std::string& matchId) { return std::string(Prefix) + "room:" + matchId; }

// Renews a room's entry when it is this server's or has gone (Redis came
// back empty); leaves another server's entry alone.
const std::string RefreshScript =
    "local v = redis.call('GET', KEYS[1]) "
    "if (not v) or string.sub(v, 1, #ARGV[1] + 1) == ARGV[1] .. '\\t' then "
    "  redis.call('SET', KEYS[1], ARGV[2], 'PX', ARGV[3]) return 1 end "
    "return 0";
// Deletes a room's entry only when it is this server's.
const std::string ReleaseScript =
    "local v = redis.call('GET', KEYS[1]) "
    "if v and string.sub(v, 1, #ARGV[1] + 1) == ARGV[1] .. '\\t' then "
    "  redis.call('DEL', KEYS[1]) end "
    "redis.call('ZREM', KEYS[2], ARGV[2]) return 1";

// Wall-clock time, unlike the timers in Tick: hosting times are stored in Redis and compared
// between machines, where a steady clock's origin means nothing.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// True only when the whole text is a number: "12" passes, "12x" and "" fail. A failure on "12x"
// has already stored 12 in `out`; one on "" leaves `out` as it was.
template <class Number>
bool ReadNumber(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// Cuts the text up to the next tab off the front of `rest`. Without a tab it takes everything and
// leaves `rest` empty, so reading past the last field gives empty fields.
std::string_view Field(std::string_view& rest) {
    const std::size_t tab = rest.find('\t');
    std::string_view field = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    return field;
}

}  // namespace

std::string NewServerId() {
    unsigned char bytes[8] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // When OpenSSL delivers no random bytes, the clock fills all eight, lowest byte first, so
        // the identifier still has 16 digits.
        const auto now = static_cast<std::uint64_t>(NowMs());
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(now >> (8 * i));
    }
    std::string id;
    for (unsigned char b : bytes) id += fmt::format("{:02x}", b);
    return id;
}

// The server id comes first because the Redis scripts compare the text up to the first tab with
// the caller's id. The name comes last and unescaped, since DecodeRoom takes all that remains as
// the name, tabs included. The fields before it must not contain a tab.
std::string ClusterDirectory::EncodeRoom(const std::string& serverId, const std::string& address,
                                         std::int64_t hostedAt, const Room& room) {
    std::string colours;
    // One character per member, so "02" is two members with the colour values 0 and 2. A room
    // without members gives an empty field, which Field reads back as such.
    for (const Room::Players& member : room.roomPlayers)
        colours += static_cast<char>('0' + static_cast<int>(member.roomPlayerColor));
    return fmt::format("{}\t{}\t{}\t{}\t{}\t{}", serverId, address, hostedAt,
                       static_cast<int>(room.roomStatus), colours, room.roomName);
}

std::optional<ClusterDirectory::RemoteRoom> ClusterDirectory::DecodeRoom(const std::string& matchId,
                                                                         const std::string& text) {
    std::string_view rest = text;
    RemoteRoom remote;
    remote.serverId = std::string(Field(rest));
    remote.address = std::string(Field(rest));
    int status = 0;
    // Each Field call moves `rest` on, so the order of these tests is the order of the fields:
    // hosting time, then status. The range test must precede the cast to RoomStatus below.
    if (!ReadNumber(Field(rest), remote.hostedAt) || !ReadNumber(Field(rest), status) ||
        status < 0 || status > static_cast<int>(RoomStatus::Finished) || remote.serverId.empty())
        return std::nullopt;
    const std::string_view colours = Field(rest);
    auto room = std::make_shared<Room>();
    // The identifier is not part of the text; it comes from the key the text was stored under.
    room->matchId = matchId;
    room->roomName = std::string(rest);
    room->roomStatus = static_cast<RoomStatus>(status);
    room->maxPlayer = Room::HostedMaxPlayer;
    for (const char c : colours) {
        // The colour None itself is accepted; a character beyond it rejects the whole entry.
        if (c < '0' || c > '0' + static_cast<int>(RoomPlayerColor::None)) return std::nullopt;
        room->roomPlayers.push_back({{}, static_cast<RoomPlayerColor>(c - '0')});
    }
    // Availability is not transmitted but derived from the member count: with a maximum of 4, four
    // members give Full and three give Empty. Empty therefore means that a place is left, not that
    // nobody is there.
    room->roomAvailability = static_cast<std::int32_t>(room->roomPlayers.size()) >= room->maxPlayer
                                 ? RoomAvailability::Full
                                 : RoomAvailability::Empty;
    remote.room = std::move(room);
    return remote;
}

ClusterDirectory::ClusterDirectory(RedisLink& link, Settings settings)
    : _link(link), _settings(std::move(settings)) {}

// Keeps a pointer to the match maker, which must outlive this object's use of it.
void ClusterDirectory::Attach(MatchMaker& matchMaker) {
    _matchMaker = &matchMaker;
    const long long ttlMs = static_cast<long long>(_settings.ttlSeconds * 1000);
    matchMaker.cluster.claim = [this, ttlMs](const std::string& matchId,
                                             MatchMaker::Cluster::Claimed answer) {
        // A room without name or members reserves the identifier. The next heartbeat that finds
        // the hosted room overwrites it with the real text, which RefreshScript allows because the
        // server id matches.
        Room placeholder;
        placeholder.matchId = matchId;
        const std::string value =
            EncodeRoom(_settings.serverId, _settings.address, NowMs(), placeholder);
        // NX writes only if the key is absent, so a nil reply means the identifier is taken and
        // the claim fails. The expiry frees the identifier if this server dies before it renews
        // the entry.
        _link.Run({{"SET", RoomKey(matchId), value, "NX", "PX", std::to_string(ttlMs)}},
                  [answer = std::move(answer)](std::optional<std::vector<RedisReply>> replies) {
                      // Without Redis the server hosts alone.
                      answer(!replies || replies->front().IsOk() ||
                             replies->front().kind == RedisReply::Kind::Error);
                  });
    };
    matchMaker.cluster.locate = [this](const std::string& matchId,
                                       MatchMaker::Cluster::Located answer) {
        _link.Run({{"GET", RoomKey(matchId)}}, [this, matchId, answer = std::move(answer)](
                                                   std::optional<std::vector<RedisReply>> replies) {
            std::string address;
            // The address stays empty when there is no answer, no entry, an unreadable entry or
            // one of this server's own, so an empty answer means no other server is known to host
            // the room.
            if (replies && replies->front().kind == RedisReply::Kind::String) {
                auto remote = DecodeRoom(matchId, replies->front().text);
                if (remote && remote->serverId != _settings.serverId) address = remote->address;
            }
            answer(address);
        });
    };
    // Answers at once from the copy of the last refresh. Rooms that the match maker knows itself
    // are left out, so an identifier is not listed twice.
    matchMaker.cluster.otherRooms = [this] {
        std::vector<std::pair<std::int64_t, RoomPtr>> rooms;
        for (const RemoteRoom& remote : _otherRooms) {
            if (remote.room->roomStatus == RoomStatus::Waiting &&
                remote.room->roomAvailability == RoomAvailability::Empty &&
                !_matchMaker->FindRoom(remote.room->matchId))
                rooms.emplace_back(remote.hostedAt, remote.room);
        }
        return rooms;
    };
    matchMaker.cluster.dropped = [this](const std::string& matchId) {
        // The "2" tells EVAL that the next two arguments are KEYS; the server id and match id
        // after them become ARGV.
        _link.Run({{"EVAL", ReleaseScript, "2", RoomKey(matchId), WaitingKey, _settings.serverId,
                    matchId}},
                  {});
    };
}

// Both due times start at 0, so the first call normally does both jobs. The next due time counts
// from `now`, so a late call does not cause a burst of catch-up runs.
void ClusterDirectory::Tick(engine::Micros now, std::size_t load) {
    if (now >= _nextHeartbeat) {
        // Three heartbeats within an expiry: one lost to a slow moment is no loss.
        _nextHeartbeat = now + engine::SecondsToMicros(_settings.ttlSeconds / 3);
        Heartbeat(load);
    }
    // A refresh still waiting for its answer holds back the next one without moving the due time,
    // so that one starts on the first call after the answer.
    if (now >= _nextRefresh && !_refreshing) {
        _nextRefresh = now + engine::SecondsToMicros(_settings.refreshSeconds);
        RefreshRooms();
    }
}

void ClusterDirectory::Heartbeat(std::size_t load) {
    const std::string ttlMs = std::to_string(static_cast<long long>(_settings.ttlSeconds * 1000));
    const std::string key = ServerKey(_settings.serverId);
    // The callback below finds the SMEMBERS reply at index 3, so these four commands must stay in
    // front and room commands be appended after them.
    std::vector<RedisLink::Command> batch = {
        {"HSET", key, "address", _settings.address, "capacity", std::to_string(_settings.capacity),
         "load", std::to_string(load)},
        {"PEXPIRE", key, ttlMs},
        {"SADD", ServersKey, _settings.serverId},
        {"SMEMBERS", ServersKey},
    };
    if (_matchMaker != nullptr) {
        for (const RoomPtr& room : _matchMaker->_rooms) {
            if (!room) continue;
            const std::int64_t hostedAt = _matchMaker->HostedAt(room->matchId);
            batch.push_back({"EVAL", RefreshScript, "1", RoomKey(room->matchId), _settings.serverId,
                             EncodeRoom(_settings.serverId, _settings.address, hostedAt, *room),
                             ttlMs});
            // A full server's rooms cannot be joined from elsewhere: a joiner
            // would be turned away (pointed at another server) on arrival.
            const bool full = _settings.capacity > 0 && load >= _settings.capacity;
            // Capacity 0 means no limit, so such a server never counts as full.
            if (!full && room->roomStatus == RoomStatus::Waiting &&
                room->roomAvailability == RoomAvailability::Empty) {
                // The hosting time is the score, which lets RefreshRooms read the newest rooms
                // first. Repeating the command each heartbeat changes nothing for a room already
                // listed.
                batch.push_back({"ZADD", WaitingKey, std::to_string(hostedAt), room->matchId});
            } else {
                batch.push_back({"ZREM", WaitingKey, room->matchId});
            }
        }
    }
    _link.Run(std::move(batch), [this](std::optional<std::vector<RedisReply>> replies) {
        // Without a full answer the other servers are unknown, and the cleared map makes
        // LeastLoaded return an empty string.
        if (!replies || replies->size() < 4) {
            _servers.clear();
            return;
        }
        std::vector<std::string> ids;
        for (const RedisReply& id : (*replies)[3].elements) ids.push_back(id.text);
        ReadServers(std::move(ids));
    });
}

// Sends one HMGET per identifier, so reply i belongs to ids[i]. This server's own entry is read
// and counted too; LeastLoaded skips it.
void ClusterDirectory::ReadServers(std::vector<std::string> ids) {
    std::vector<RedisLink::Command> batch;
    for (const std::string& id : ids)
        batch.push_back({"HMGET", ServerKey(id), "address", "capacity", "load"});
    if (batch.empty()) return;
    _link.Run(std::move(batch), [this, ids](std::optional<std::vector<RedisReply>> replies) {
        if (!replies) return;
        _servers.clear();
        std::vector<RedisLink::Command> gone;
        for (std::size_t i = 0; i < ids.size() && i < replies->size(); ++i) {
            const std::vector<RedisReply>& fields = (*replies)[i].elements;
            // HMGET on a missing key still returns three elements, all nil, so the kind of the
            // address shows whether the entry exists.
            if (fields.size() != 3 || fields[0].kind != RedisReply::Kind::String) {
                // Its entry expired: the server is gone.
                gone.push_back({"SREM", ServersKey, ids[i]});
                continue;
            }
            // An unreadable capacity or load is no reason to drop the server: text without a
            // leading number leaves the default 0.
            ServerEntry entry;
            entry.address = fields[0].text;
            (void)ReadNumber(fields[1].text, entry.capacity);
            (void)ReadNumber(fields[2].text, entry.load);
            _servers[ids[i]] = entry;
        }
        if (!gone.empty()) _link.Run(std::move(gone), {});
    });
}

void ClusterDirectory::RefreshRooms() {
    // Every way out of the callbacks below must reset this flag, or Tick would never refresh
    // again.
    _refreshing = true;
    // Reads twice the list size because own and expired rooms are dropped later. The end index is
    // inclusive: a listMax of 50 gives 99, so the 100 newest identifiers.
    const std::string last = std::to_string(2 * _settings.listMax - 1);
    _link.Run({{"ZREVRANGE", WaitingKey, "0", last}},
              [this](std::optional<std::vector<RedisReply>> replies) {
                  if (!replies) {
                      // Nothing can be vouched for while Redis is away.
                      _otherRooms.clear();
                      _refreshing = false;
                      return;
                  }
                  std::vector<std::string> ids;
                  for (const RedisReply& id : replies->front().elements) ids.push_back(id.text);
                  // MGET without keys is an error in Redis, so an empty waiting list ends here.
                  if (ids.empty()) {
                      _otherRooms.clear();
                      _refreshing = false;
                      return;
                  }
                  RedisLink::Command get = {"MGET"};
                  for (const std::string& id : ids) get.push_back(RoomKey(id));
                  _link.Run({get}, [this, ids](std::optional<std::vector<RedisReply>> values) {
                      _refreshing = false;
                      if (!values) {
                          _otherRooms.clear();
                          return;
                      }
                      std::vector<RemoteRoom> rooms;
                      // Collects identifiers whose room entry has expired; the sorted set's
                      // members have no expiry of their own and would otherwise stay.
                      RedisLink::Command expired = {"ZREM", WaitingKey};
                      const std::vector<RedisReply>& texts = values->front().elements;
                      for (std::size_t i = 0; i < ids.size() && i < texts.size(); ++i) {
                          if (texts[i].kind != RedisReply::Kind::String) {
                              expired.push_back(ids[i]);
                              continue;
                          }
                          auto remote = DecodeRoom(ids[i], texts[i].text);
                          if (!remote || remote->serverId == _settings.serverId) continue;
                          if (rooms.size() < _settings.listMax) rooms.push_back(std::move(*remote));
                      }
                      // Two elements are the command and its key, so more than two means there is
                      // something to remove.
                      if (expired.size() > 2) _link.Run({expired}, {});
                      _otherRooms = std::move(rooms);
                  });
              });
}

// Compares absolute loads, not shares of capacity: 3 of 4 wins over 5 of 100. On equal loads the
// first one met in the map's unspecified order stays.
std::string ClusterDirectory::LeastLoaded() const {
    const ServerEntry* best = nullptr;
    for (const auto& [id, entry] : _servers) {
        if (id == _settings.serverId) continue;
        if (entry.capacity > 0 && entry.load >= entry.capacity) continue;
        if (best == nullptr || entry.load < best->load) best = &entry;
    }
    return best ? best->address : std::string();
}

// Removes the server's hash and its set member without waiting for the expiry. A later heartbeat
// would register it again, so no Tick may follow.
void ClusterDirectory::Leave() {
    _link.Run({{"DEL", ServerKey(_settings.serverId)}, {"SREM", ServersKey, _settings.serverId}},
              {});
}

}  // namespace ballfall::server
