/*
 * Drives one client through a whole online game by reacting to what the server sends. The
 * constructor fills the lobby and game-view hooks; these set a few flags, and Update reads the
 * flags to decide whether to host, list rooms or drop a ball. Room notices lead in turn to
 * choosing a colour and, for the host, to beginning. The asked flags keep a request from being
 * repeated on each frame or notice, and a CatchError clears some of them so that the request can
 * be made again.
 */
#include "matchmaking/lobby_bot.h"

#include <algorithm>
#include <utility>

#include "board/grid_utils.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/lobby_view.h"
#include "matchmaking/room_player.h"
#include "offline/offline_game_player.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/online_game_view.h"
#include "online/player_ball.h"
#include "online/player_manager.h"

namespace ballfall {

// The hooks keep a bare pointer to this bot, so it has to stay alive for as long as the world may
// call them.
LobbyBot::LobbyBot(engine::World& world, Options options) : _options(std::move(options)) {
    LobbyView& lobby = ConnectLobby(world);
    lobby.joinedRoom = [this](const Room& room) { OnRoom(room); };
    lobby.getAllRoomResult = [this](const std::vector<RoomPtr>& rooms) { OnRooms(rooms); };
    lobby.playerLeftRoom = [this] { _events.emplace_back("left the room"); };
    lobby.beginGame = [this](const Room&) { OnBegin(); };
    lobby.received = [this](std::string_view call) {
        _events.push_back("received " + std::string(call));
        // A refused join (the room filled up meanwhile) tries the list again.
        if (call == "CatchError" && _options.role == Role::Join && !_colorAsked) {
            _joinAsked = false;
        }
        // A refused begin is asked again with the next room change.
        if (call == "CatchError" && !_playing) _beginAsked = false;
    };
    OnlineGameView& view = ConnectOnlineClient(world);
    view.gameFinish = [this](const std::vector<GamePlayer*>& players) {
        _result.clear();
        for (const GamePlayer* player : players) {
            _result.push_back({player->color, player->previousScore});
        }
        _finished = true;
        _playing = false;
    };
}

void LobbyBot::Update(double now) {
    PlayerManager* manager = PlayerManager::Singleton();
    // Idle until the player manager exists, and again once a result has arrived.
    if (manager == nullptr || _finished) return;
    RoomPlayer& roomPlayer = *manager->roomPlayer;
    if (_options.role == Role::Host) {
        if (!_hostAsked) {
            roomPlayer.HostRoom(_options.roomName);
            _hostAsked = true;
            _events.emplace_back("hosting");
        }
    } else if (!_joinAsked && now >= _nextList) {
        roomPlayer.GetAllRooms();
        // Spaces out the list requests: with an interval of 0.5, one sent at 10.0 lets the next go
        // at 10.5. Polling stops once a join has been asked.
        _nextList = now + _options.listInterval;
    }
    if (_playing && now >= _nextDrop) {
        const std::int32_t column = AvailableColumn();
        if (column >= 0) {
            manager->gamePlayer->MoveSelector(0, column);
            manager->gamePlayer->FallBall();
            // The timer moves only after a real drop, so a frame that finds no ball to drop is
            // followed by another try on the next Update.
            _nextDrop = now + _options.dropInterval;
        }
    }
}

void LobbyBot::OnRooms(const std::vector<RoomPtr>& rooms) {
    // A list that arrives after the join was asked is ignored. An empty list leaves _joinAsked
    // unset, so Update keeps asking.
    if (_joinAsked || rooms.empty() || !rooms.front()) return;
    PlayerManager* manager = PlayerManager::Singleton();
    if (manager == nullptr) return;
    manager->roomPlayer->JoinRoom(rooms.front()->matchId);
    _joinAsked = true;
    _events.push_back("joining " + rooms.front()->roomName);
}

void LobbyBot::OnRoom(const Room& room) {
    PlayerManager* manager = PlayerManager::Singleton();
    if (manager == nullptr || _playing) return;
    RoomPlayer* self = manager->roomPlayer;
    auto own =
        std::find_if(room.roomPlayers.begin(), room.roomPlayers.end(),
                     [&](const Room::Players& member) { return member.roomPlayer.Get() == self; });
    if (own == room.roomPlayers.end()) return;
    _ownColor = own->roomPlayerColor;
    if (own->roomPlayerColor == RoomPlayerColor::None && !_colorAsked) {
        self->SelectColor(_options.color);
        _colorAsked = true;
        // This snapshot still shows the bot without a colour, so the test for beginning waits for
        // a later room notice.
        return;
    }
    const bool full = static_cast<std::int32_t>(room.roomPlayers.size()) >= room.maxPlayer;
    const bool colored =
        std::all_of(room.roomPlayers.begin(), room.roomPlayers.end(),
                    [](const Room::Players& m) { return IsPlayableColor(m.roomPlayerColor); });
    if (room.roomHost.Get() == self && full && colored && !_beginAsked) {
        self->BeginGame();
        _beginAsked = true;
        _events.emplace_back("beginning");
    }
}

void LobbyBot::OnBegin() {
    _playing = true;
    _events.emplace_back("game begins");
    if (PlayerManager* manager = PlayerManager::Singleton()) {
        manager->gamePlayer->SetPlayerStatus(true);
    }
}

std::int32_t LobbyBot::AvailableColumn() const {
    PlayerManager* manager = PlayerManager::Singleton();
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (manager == nullptr || net == nullptr || net->Client() == nullptr) return -1;
    const std::string own = PlayerBallTemplateName(manager->gamePlayer->color);
    // Ends as the lowest column among the bot's own shown, undropped balls: columns 3, 1 and 4
    // take best from -1 to 3 and then to 1. It stays -1 when there is none, which Update takes as
    // nothing to drop.
    std::int32_t best = -1;
    for (const auto& [id, object] : net->Client()->Objects().All()) {
        const PlayerBall* ball = object->GetComponent<PlayerBall>();
        if (ball == nullptr || object->TemplateName() != own) continue;
        if (!ball->activeStatus || ball->isMoved) continue;
        const std::int32_t column = Utils::ToVec2i(ball->posses).y;
        if (best < 0 || column < best) best = column;
    }
    return best;
}

std::string LobbyBot::FinalLine() const {
    std::string line = "final";
    for (const Score& score : _result) {
        line += " " + std::string(ColorName(score.color)) + " " + std::to_string(score.score);
    }
    return line;
}

std::string LobbyBot::OutcomeLine() const {
    std::int32_t own = 0;
    // The highest score among the other colours: with 230 of its own against 180 the bot wins, and
    // equal scores are a draw. Without an entry in its own colour the outcome is unknown.
    std::int32_t best = 0;
    bool found = false;
    for (const Score& score : _result) {
        if (score.color == _ownColor) {
            own = score.score;
            found = true;
        } else {
            best = std::max(best, score.score);
        }
    }
    if (!found) return "outcome unknown";
    if (own > best) return "outcome win";
    if (own < best) return "outcome lose";
    return "outcome draw";
}

// Leaves the list empty, so each event is handed out once.
std::vector<std::string> LobbyBot::TakeEvents() { return std::exchange(_events, {}); }

}  // namespace ballfall
