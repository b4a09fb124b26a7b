// libFuzzer target: byte streams as client messages into a server that runs
// the real game (player objects, the match maker, rooms, and a game running
// between two members), over the in-memory transport. Four connections send;
// the first two are the running game's members and are fuzzed as well. Every
// input meets a fresh server, so that a failing input fails on its own.
//
// An input is a run of chunks. A chunk's first byte picks the connection
// (low two bits) and the form (the next two): 0 is a raw packet of the given
// length, anything else a call message aimed at an object, one of its
// components and one of that component's calls (each picked modulo what
// exists; see AimedCall), with argument bytes of the given length. The server steps after
// every chunk, and some more after the input so that falls go on.
//
// After every input the game's invariants must hold, or the target traps:
// no player is a member of two rooms or a gone member of one; in every
// running game the members see the game's objects and nobody else does, the
// turn player is a member, and each player's score is the sum of its balls'.
// Nothing may crash, leak or read out of bounds (ASan, UBSan), and the server
// keeps serving.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/net/memory_transport.h"
#include "engine/net/net_messages.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "online/player_manager.h"
#include "online/player_template.h"
#include "online/turn_manager.h"

namespace {

using ballfall::GamePlayer;
using ballfall::MatchMaker;
using ballfall::RoomPlayer;
using ballfall::RoomPtr;
using ballfall::RoomStatus;
using ballfall::TurnManager;

constexpr std::size_t Connections = 4;
constexpr double StepSeconds = 0.05;
// Steps after each input: enough for a ball to fall a few rows.
constexpr int StepsAfterInput = 4;

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "game invariant broken: %s\n", what);
    std::abort();
}

std::vector<std::uint8_t> CallPacket(const engine::NetComponent& component, std::uint32_t callId,
                                     std::span<const std::uint8_t> arguments) {
    engine::MessageBatch batch;
    engine::NetWriter& w = batch.Begin(engine::MessageKind::Call);
    w.WriteUInt32(component.Object().GetNetId());
    w.WriteByte(component.ComponentIndex());
    w.WriteUInt32(callId);
    w.WriteBytes(arguments);
    batch.End();
    return batch.Take();
}

std::uint32_t CallId(const engine::NetComponent& component, std::string_view name) {
    for (const engine::CallInfo& call : component.RemoteCalls()->Calls()) {
        if (call.name == name) return call.id;
    }
    return 0;
}

class Rig {
public:
    Rig() {
        engine::SetLogOutputEnabled(false);
        engine::World::Scope scope(_server);
        ballfall::RegisterPlayerTemplate(_net);
        ballfall::RegisterGameTemplates(_net);
        ballfall::RegisterMatchMakerTemplate(_net);
        _net.SetTransports([this] { return _network.MakeServer(); }, nullptr);
        if (!_net.StartServer()) Broken("the server does not start");
        _maker = ballfall::SpawnMatchMaker(_net);
        for (std::size_t slot = 0; slot < Connections; ++slot) Connect(slot);
        Step();
        EnsureGame();
        // Each has dropped a ball: the scores are under way when the input comes.
        HonestMove();
        HonestMove();
    }
    ~Rig() {
        engine::World::Scope scope(_server);
        _net.StopServer();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void Run(const std::uint8_t* data, std::size_t size) {
        engine::World::Scope scope(_server);
        std::size_t at = 0;
        auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
        while (at < size) {
            const std::uint8_t head = next();
            const std::size_t slot = head & 3u;
            const unsigned form = (head >> 2) & 3u;
            std::vector<std::uint8_t> packet;
            if (form == 0) {
                const std::size_t length = std::min<std::size_t>(next(), size - at);
                packet.assign(data + at, data + at + length);
                at += length;
            } else {
                const std::uint8_t objectPick = next();
                const std::uint8_t componentPick = next();
                const std::uint8_t callPick = next();
                const std::size_t length = std::min<std::size_t>(next(), size - at);
                packet = AimedCall(slot, form, objectPick, componentPick, callPick,
                                   std::span<const std::uint8_t>(data + at, length));
                at += length;
            }
            if (!packet.empty()) _network.InjectToServer(_ids[slot], std::move(packet));
            Step();
        }
        for (int i = 0; i < StepsAfterInput; ++i) Step();
        Check();
        HonestMove();
        Check();
        Trace("after the input");
        // A game that ended gives way to a new one, which must start sound.
        Reconnect();
        EnsureGame();
        Check();
        Trace("after the next game's start");
    }

private:
    // With BALLFALL_FUZZ_TRACE set, what the server holds (to follow one input).
    void Trace(const char* when) const {
        static const bool on = std::getenv("BALLFALL_FUZZ_TRACE") != nullptr;
        if (!on) return;
        std::fprintf(stderr, "%s: %zu connections, %zu rooms\n", when,
                     _net.Server()->Connections().size(), _maker->_rooms.size());
        for (const RoomPtr& room : _maker->_rooms) {
            std::fprintf(stderr, "  room %s: status %d, %zu members\n", room->matchId.c_str(),
                         static_cast<int>(room->roomStatus), room->roomPlayers.size());
            for (const auto& member : room->roomPlayers) {
                const RoomPlayer* player = member.roomPlayer.Get();
                const GamePlayer* game =
                    player && player->playerManager ? player->playerManager->gamePlayer : nullptr;
                std::fprintf(stderr, "    connection %u score %d\n",
                             player ? player->Object().Owner() : 0u, game ? game->GetScore() : -1);
            }
        }
    }

    void Connect(std::size_t slot) {
        _ends[slot] = _network.MakeClient();
        (void)_ends[slot]->Connect();
        _ids[slot] = ++_lastId;
    }

    void Step() {
        _clock.Advance(StepSeconds);
        _server.Step();
        // The clients read everything: the fuzzed messages are what they send.
        for (std::size_t slot = 0; slot < Connections; ++slot) {
            _events.clear();
            _ends[slot]->Poll(_events);
            for (const engine::TransportEvent& event : _events) {
                if (event.kind == engine::TransportEvent::Kind::Disconnected) _lost[slot] = true;
            }
        }
    }

    void Reconnect() {
        bool any = false;
        for (std::size_t slot = 0; slot < Connections; ++slot) {
            if (!_lost[slot]) continue;
            _lost[slot] = false;
            _ends[slot].reset();
            Connect(slot);
            any = true;
        }
        if (any) Step();
    }

    // Form 2 aims at any live object and any of its calls; forms 1 and 3 at
    // one of the commands of the sender's own player object, the only calls
    // the server runs for it.
    std::vector<std::uint8_t> AimedCall(std::size_t slot, unsigned form, std::uint8_t objectPick,
                                        std::uint8_t componentPick, std::uint8_t callPick,
                                        std::span<const std::uint8_t> arguments) {
        engine::NetworkObject* target = nullptr;
        if (form == 2) {
            const auto& all = _net.Server()->Objects().All();
            if (all.empty()) return {};
            // By network id, so that a pick means the same object run to run.
            std::map<engine::NetId, engine::NetworkObject*> objects;
            for (const auto& [id, object] : all) objects.emplace(id, object.get());
            auto it = objects.begin();
            std::advance(it, objectPick % objects.size());
            target = it->second;
        } else {
            target = _net.Server()->PlayerObject(_ids[slot]);
        }
        if (target == nullptr || target->ComponentCount() == 0) return {};
        const engine::NetComponent& component =
            *target->ComponentAt(componentPick % target->ComponentCount());
        const engine::CallTable* table = component.RemoteCalls();
        std::vector<std::uint32_t> calls;
        if (table != nullptr) {
            for (const engine::CallInfo& call : table->Calls()) {
                if (form == 2 || call.kind == engine::CallKind::Command) calls.push_back(call.id);
            }
        }
        const std::uint32_t callId = calls.empty() ? callPick : calls[callPick % calls.size()];
        return CallPacket(component, callId, arguments);
    }

    RoomPlayer* RoomPlayerOf(std::size_t slot) const {
        engine::NetworkObject* player = _net.Server()->PlayerObject(_ids[slot]);
        return player != nullptr ? player->GetComponent<RoomPlayer>() : nullptr;
    }

    // Sends a well-formed command of the slot's own player object.
    template <class Component, class... Args>
    void Command(std::size_t slot, std::string_view name, const Args&... args) {
        engine::NetworkObject* player = _net.Server()->PlayerObject(_ids[slot]);
        if (player == nullptr) return;
        const Component* component = player->GetComponent<Component>();
        engine::NetWriter arguments;
        (arguments.Write(args), ...);
        _network.InjectToServer(
            _ids[slot], CallPacket(*component, CallId(*component, name), arguments.Bytes()));
        Step();
    }

    // The game goes on between the fuzzed messages: an honest turn player
    // drops its first ball that is still waiting, so scores grow.
    void HonestMove() {
        const RoomPtr room = _maker->FindRoom(_gameId);
        const TurnManager* manager = room ? room->turnManager.Get() : nullptr;
        if (manager == nullptr || manager->IsFinished()) return;
        const GamePlayer* turn = manager->GetTurnPlayer();
        for (std::size_t slot = 0; slot < 2; ++slot) {
            engine::NetworkObject* player = _net.Server()->PlayerObject(_ids[slot]);
            if (player == nullptr || player->GetComponent<GamePlayer>() != turn) continue;
            for (const auto& record : manager->turnPlayers) {
                if (record->gamePlayer.Get() != turn) continue;
                for (std::size_t j = 0; j < record->playerBalls.size(); ++j) {
                    const ballfall::PlayerBall* ball = record->playerBalls[j].Get();
                    if (ball == nullptr || ball->isMoved) continue;
                    Command<GamePlayer>(slot, "CmdMoveSelector", std::int32_t{0},
                                        static_cast<std::int32_t>(j));
                    Command<GamePlayer>(slot, "CmdFallBall");
                    for (int i = 0; i < 3 * StepsAfterInput; ++i) Step();
                    return;
                }
            }
        }
    }

    // Every input meets a running game between the first two connections:
    // when theirs has ended (or they were dropped), they play a new one.
    void EnsureGame() {
        const RoomPtr room = _maker->FindRoom(_gameId);
        RoomPlayer* host = RoomPlayerOf(0);
        RoomPlayer* guest = RoomPlayerOf(1);
        if (room && room->roomStatus == RoomStatus::Playing && room->HasMember(host) &&
            room->HasMember(guest))
            return;
        _gameId = "GAME" + std::to_string(++_games);
        Command<RoomPlayer>(0, "CmdLeftRoom");
        Command<RoomPlayer>(1, "CmdLeftRoom");
        Command<RoomPlayer>(0, "CmdHostRoom", _gameId, std::string("honest"));
        Command<RoomPlayer>(1, "CmdJoinRoom", _gameId);
        Command<RoomPlayer>(0, "CmdSelectColor", ballfall::RoomPlayerColor::Purple);
        Command<RoomPlayer>(1, "CmdSelectColor", ballfall::RoomPlayerColor::Red);
        Command<RoomPlayer>(0, "CmdBeginGame");
        Command<GamePlayer>(0, "CmdSetPlayerStatus", true);
        Command<GamePlayer>(1, "CmdSetPlayerStatus", true);
    }

    void Check() const {
        const engine::NetworkServer& server = *_net.Server();
        if (!server.IsActive()) Broken("the server stopped");
        std::set<const RoomPlayer*> members;
        for (const RoomPtr& room : _maker->_rooms) {
            for (const ballfall::Room::Players& member : room->roomPlayers) {
                const RoomPlayer* player = member.roomPlayer.Get();
                if (player == nullptr) Broken("a gone player is still a member");
                if (!members.insert(player).second) Broken("a player is a member of two rooms");
            }
        }
        for (const RoomPtr& room : _maker->_rooms) {
            const TurnManager* manager = room->turnManager.Get();
            if (room->roomStatus != RoomStatus::Playing || manager == nullptr ||
                manager->IsFinished())
                continue;
            std::set<engine::ConnectionId> seers;
            for (const ballfall::Room::Players& member : room->roomPlayers) {
                seers.insert(member.roomPlayer.Get()->Object().Owner());
            }
            std::vector<engine::NetId> gameObjects{manager->Object().GetNetId()};
            if (const auto* selector = manager->ballSelector.Get())
                gameObjects.push_back(selector->Object().GetNetId());
            for (const auto& record : manager->turnPlayers) {
                std::int32_t sum = 0;
                for (const auto& ref : record->playerBalls) {
                    if (const ballfall::PlayerBall* ball = ref.Get()) {
                        sum += ball->GetScore();
                        gameObjects.push_back(ball->Object().GetNetId());
                    }
                }
                const GamePlayer* player = record->gamePlayer.Get();
                if (player != nullptr && player->GetScore() != sum)
                    Broken("a score is not the sum of its balls' scores");
            }
            for (engine::ConnectionId id : server.Connections()) {
                const bool member = seers.contains(id);
                for (engine::NetId object : gameObjects) {
                    if (server.Sees(id, object) != member)
                        Broken(member ? "a member does not see its game"
                                      : "a connection sees a game it is not in");
                }
            }
            if (const GamePlayer* turn = manager->GetTurnPlayer()) {
                const RoomPlayer* turnRoomPlayer =
                    turn->playerManager != nullptr ? turn->playerManager->roomPlayer : nullptr;
                if (!room->HasMember(turnRoomPlayer)) Broken("the turn player is not a member");
            }
        }
    }

    engine::MemoryNetwork _network;
    engine::ManualClock _clock;
    engine::World _server{{.headless = true, .clock = &_clock}};
    engine::NetworkManager& _net = _server.EmplaceService<engine::NetworkManager>(_server);
    MatchMaker* _maker = nullptr;
    std::array<std::unique_ptr<engine::ClientTransport>, Connections> _ends;
    std::array<engine::ConnectionId, Connections> _ids{};
    std::array<bool, Connections> _lost{};
    engine::ConnectionId _lastId = 0;
    std::vector<engine::TransportEvent> _events;
    std::string _gameId;
    int _games = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh server for every input, so that a failing input fails alone.
    Rig rig;
    rig.Run(data, size);
    return 0;
}
