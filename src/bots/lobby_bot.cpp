/*
 * Drives a bot through matchmaking and matches as a state machine with the phases Finding, InRoom
 * and Playing, returning to Finding after a game or an abandoned room. Hooks installed by the
 * constructor run as messages are handled; they record the answer, the board or the turn, and some
 * reply at once. Update acts on that state once a frame, sending a lobby request, a leave or a
 * drop, and NextWake follows the same conditions to say when it should run again. _requestOut
 * holds lobby requests to one at a time, and _pendingBall does so for drops. SetTime must precede
 * the world step, because the hooks stamp times with _now.
 */
#include "bots/lobby_bot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "board/board_layout.h"
#include "board/grid_utils.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/lobby_view.h"
#include "matchmaking/room_player.h"
#include "offline/computer_choice.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/online_game_view.h"
#include "online/player_ball.h"
#include "online/player_manager.h"

namespace ballfall {

namespace {

// Null until the player manager exists. The request methods then send nothing and leave
// _requestOut clear, so a later Update tries again.
RoomPlayer* OwnRoomPlayer() {
    PlayerManager* manager = PlayerManager::Singleton();
    return manager != nullptr ? manager->roomPlayer : nullptr;
}

// `wanted` unless another member of `room` has it, else the first free colour.
RoomPlayerColor FreeColor(const Room& room, const RoomPlayer* self, RoomPlayerColor wanted) {
    // The bot's own entry is skipped, so a colour it already holds does not count as taken.
    const auto taken = [&](RoomPlayerColor color) {
        return std::any_of(
            room.roomPlayers.begin(), room.roomPlayers.end(), [&](const Room::Players& member) {
                return member.roomPlayer.Get() != self && member.roomPlayerColor == color;
            });
    };
    // With Purple wanted but held by another member, the loop below tries Purple, Yellow, Blue,
    // Red in that order and gives Yellow if that one is free. When all four are taken, the wanted
    // colour comes back unchanged.
    if (IsPlayableColor(wanted) && !taken(wanted)) return wanted;
    constexpr std::array colors{RoomPlayerColor::Purple, RoomPlayerColor::Yellow,
                                RoomPlayerColor::Blue, RoomPlayerColor::Red};
    for (RoomPlayerColor color : colors) {
        if (!taken(color)) return color;
    }
    return wanted;
}

}  // namespace

// The hooks capture this, so the bot must stay at its address and outlive any call the world's
// views make into them. They replace whatever handlers the two views had for these events.
LobbyBot::LobbyBot(engine::World& world, Options options)
    : _world(world), _options(std::move(options)) {
    LobbyView& lobby = ConnectLobby(world);
    lobby.joinedRoom = [this](const Room& room) { OnRoom(room); };
    lobby.getAllRoomResult = [this](const std::vector<RoomPtr>& rooms) { OnRooms(rooms); };
    lobby.playerLeftRoom = [this] { Event("left the room"); };
    lobby.beginGame = [this](const Room& room) {
        // The board and portal order are stored before OnBegin switches to Playing, so the first
        // turn already has a board to choose from.
        KeepBoard(room.width, room.height, room.grids);
        _portalOrder = room.portalPositions;
        OnBegin();
    };
    lobby.received = [this](std::string_view call) {
        if (_options.recordEvents) Event("received " + std::string(call));
        // A full server sends the bot on to another one: the request it had
        // out there gets no answer; the bot starts over on the new server.
        if (call == "TargetMoveToServer") _requestOut = false;
    };
    lobby.caughtError = [this](const std::string& code) { OnError(code); };
    OnlineGameView& view = ConnectOnlineClient(world);
    // Every turn begins with a TurnChange, which brings the current player's
    // name: the bot drops once per turn of its own, after that name arrives
    // (the server ignores a drop while the player's last ball still falls).
    view.updateCurrentPlayerText = [this](const std::string& text) {
        if (PlayerManager* manager = PlayerManager::Singleton()) {
            // The text is compared with the name of the bot's current colour, so another player's
            // name also clears a turn left over from before.
            _ownTurn = text == ColorName(manager->gamePlayer->color);
        }
    };
    view.syncGrids = [this](std::int32_t width, std::int32_t height, const GridList& grids) {
        KeepBoard(width, height, grids);
    };
    view.cellsChanged = [this](const GridList& cells) { KeepCells(cells); };
    view.gameFinish = [this](const std::vector<GamePlayer*>& players) {
        // Colours and scores are copied out of the player objects before OnFinish starts the next
        // round, so Result, FinalLine and OutcomeLine do not depend on those objects afterwards.
        _result.clear();
        for (const GamePlayer* player : players) {
            _result.push_back({player->color, player->previousScore});
        }
        OnFinish();
    };
}

void LobbyBot::Update(double now) {
    _now = now;
    PlayerManager* manager = PlayerManager::Singleton();
    if (manager == nullptr || Finished() || _options.role == Role::Idle) return;
    RoomPlayer& roomPlayer = *manager->roomPlayer;
    // Nothing is sent while a request is unanswered. The answer, a refusal or a move to another
    // server clears _requestOut and lets this branch run again.
    if (_phase == Phase::Finding && !_requestOut) {
        // A player still in its last (finished) room leaves it first: the
        // server hosts only for a player in no room.
        if (!roomPlayer.matchId->empty()) {
            // matchId can stay set for several frames after the leave is sent; the flag keeps the
            // leave from being repeated in each of them. It is cleared below once matchId is
            // empty.
            if (!_leaveAsked) roomPlayer.LeftRoom();
            _leaveAsked = true;
        } else if (now >= _nextList) {
            _leaveAsked = false;
            if (_options.role == Role::Host) {
                Host();
            } else if (_options.role == Role::Join && _options.roomToJoin) {
                JoinNamedRoom();
            } else {
                AskRooms();
            }
        }
    }
    if (_phase == Phase::InRoom && !_roomFull && _options.role == Role::List &&
        now - _aloneSince >= _options.hostPatience) {
        // Still alone: give the room up and look again.
        roomPlayer.LeftRoom();
        ++_stats.hostsAbandoned;
        Event("gave up waiting");
        // StartNextGame sets _nextList to the current time and does not touch _leaveAsked, so both
        // assignments below have to follow it. The flag records that the leave has just been sent,
        // so the Finding branch does not send a second one.
        StartNextGame();
        _leaveAsked = true;
        // The wait is a random 1 to 99 percent of listInterval: with 0.5 seconds, a draw of 40
        // gives 0.2 seconds. Two bots that gave up together thus tend to list at different
        // moments, and the later one can find the earlier one's room.
        _nextList = now + _options.listInterval * _world.Rng().Range(1, 100) / 100.0;
    }
    if (_phase == Phase::Playing) {
        // Runs before the drop test so that a drop answered or timed out by this frame no longer
        // blocks the next one.
        CheckDrop(now);
        if (_pendingBall == 0 && _ownTurn && now >= _nextDrop) {
            std::int32_t column = -1;
            std::uint64_t ball = 0;
            if (_options.level) {
                column = LevelColumn();
                ball = column >= 0 ? BallInColumn(column) : 0;
            }
            // Reached with no level set, with no column chosen, or when the chosen column holds no
            // ball of the bot's. AvailableBall then overwrites column with that of the ball it
            // finds; with no ball found, the turn stays open and is tried again.
            if (ball == 0) ball = AvailableBall(column);
            if (ball != 0) {
                // FallBall takes no column, so the selector has to be moved first.
                manager->gamePlayer->MoveSelector(0, column);
                manager->gamePlayer->FallBall();
                _pendingBall = ball;
                // Cleared at once, so a second drop waits until the current-player text names the
                // bot again, even if this drop is answered quickly.
                _ownTurn = false;
                _dropSent = now;
                _nextDrop = now + _options.dropInterval;
            }
        }
    }
}

// Must stay in step with the conditions in Update: an action added there without a due time here
// would wait until some message happened to wake the loop.
double LobbyBot::NextWake(double now) const {
    constexpr double Never = std::numeric_limits<double>::infinity();
    const PlayerManager* manager = PlayerManager::Singleton();
    // Before the player object arrives, and after the last game, nothing is
    // the bot's to do.
    if (manager == nullptr || Finished() || _options.role == Role::Idle) return Never;
    double due = Never;
    switch (_phase) {
        case Phase::Finding:
            // A request out, or a leave asked: the answer is a message.
            if (_requestOut || !manager->roomPlayer->matchId->empty()) break;
            if (now < _nextList) {
                due = _nextList;
            } else {
                // Update ran at `now` and sent nothing: a joiner whose partner
                // has no room yet (or a player object not yet usable) asks again.
                due = now + _options.retryInterval;
            }
            break;
        case Phase::InRoom:
            // Patience applies to the list role alone; a bot in the host or join role stays in its
            // room until a message moves it on.
            if (!_roomFull && _options.role == Role::List)
                due = _aloneSince + _options.hostPatience;
            break;
        case Phase::Playing:
            // CheckDrop gives up at this same moment: a drop sent at 10.0 with a timeout of 5.0 is
            // due at 15.0. An earlier answer arrives as a message and wakes the loop by itself.
            if (_pendingBall != 0) due = _dropSent + _options.answerTimeout;
            if (_pendingBall == 0 && _ownTurn)
                due = _nextDrop > now ? _nextDrop : now + _options.retryInterval;
            break;
    }
    return due;
}

void LobbyBot::Host() {
    if (RoomPlayer* self = OwnRoomPlayer()) {
        self->HostRoom(_options.roomName);
        _requestOut = true;
        _requestSent = _now;
        Event("hosting");
    }
}

void LobbyBot::AskRooms() {
    if (RoomPlayer* self = OwnRoomPlayer()) {
        self->GetAllRooms();
        _requestOut = true;
        _requestSent = _now;
    }
}

void LobbyBot::JoinNamedRoom() {
    // Update calls this after checking that roomToJoin is set; calling an empty std::function
    // would throw.
    const std::string id = _options.roomToJoin();
    RoomPlayer* self = OwnRoomPlayer();
    if (id.empty() || self == nullptr) return;  // asked again next frame
    self->JoinRoom(id);
    _requestOut = true;
    _requestSent = _now;
    Event("joining " + id);
}

void LobbyBot::Answered() {
    // Does nothing when no request is out. Otherwise it must run before a follow-up request is
    // sent, since that would overwrite _requestSent and the latency would be measured from the
    // wrong start.
    if (!_requestOut) return;
    _requestOut = false;
    _stats.lobbyLatencies.push_back(_now - _requestSent);
}

void LobbyBot::OnRooms(const std::vector<RoomPtr>& rooms) {
    if (_phase != Phase::Finding) return;
    Answered();
    // These are plain pointers into the rooms held by the argument, valid for the length of this
    // call. A room with maxPlayer 2 qualifies with one member and is left out with two.
    std::vector<const Room*> open;
    for (const RoomPtr& room : rooms) {
        if (room && room->roomStatus == RoomStatus::Waiting &&
            static_cast<std::int32_t>(room->roomPlayers.size()) < room->maxPlayer) {
            open.push_back(room.get());
        }
    }
    RoomPlayer* self = OwnRoomPlayer();
    if (self == nullptr) return;
    if (open.empty()) {
        if (_options.role == Role::List) {
            Host();
        } else {
            // A joiner does not host, so it lists again after the interval.
            _nextList = _now + _options.listInterval;
        }
        return;
    }
    // Joiners that listed together spread over the rooms listed rather than
    // all asking for the first one.
    const Room* room = _options.role == Role::List
                           ? open[static_cast<std::size_t>(
                                 _world.Rng().Range(0, static_cast<std::int32_t>(open.size())))]
                           : open.front();
    self->JoinRoom(room->matchId);
    _requestOut = true;
    _requestSent = _now;
    Event("joining " + room->roomName);
}

void LobbyBot::OnError(const std::string& code) {
    ++_stats.refusals[code];
    if (_phase == Phase::Finding && _requestOut) {
        // The refusal counts as the answer: it frees _requestOut and records a latency before Host
        // may send the next request.
        Answered();
        // Nothing to list at all: the list role hosts; a refused join or
        // host looks again after a while.
        if (_options.role == Role::List && code == "MatchMaker_NoAvailableRoomFound") {
            Host();
        } else {
            _nextList = _now + _options.listInterval;
        }
        return;
    }
    // A refused colour or begin is asked again with the next room change.
    if (_phase == Phase::InRoom) {
        _colorAsked = false;
        _beginAsked = false;
    }
}

// Handles each change of a waiting room, not just the first join. It takes one step per call, a
// colour or a begin, and relies on the next room change to continue.
void LobbyBot::OnRoom(const Room& room) {
    RoomPlayer* self = OwnRoomPlayer();
    if (self == nullptr || _phase == Phase::Playing || room.roomStatus != RoomStatus::Waiting) {
        return;
    }
    auto own =
        std::find_if(room.roomPlayers.begin(), room.roomPlayers.end(),
                     [&](const Room::Players& member) { return member.roomPlayer.Get() == self; });
    // A room that does not list the bot as a member is ignored, so it cannot move the phase.
    if (own == room.roomPlayers.end()) return;
    if (_phase == Phase::Finding) {
        if (!_requestOut) return;  // a late change of a room already left
        Answered();
        _phase = Phase::InRoom;
        _roomFull = false;
        _aloneSince = _now;
    }
    _ownColor = own->roomPlayerColor;
    const bool full = static_cast<std::int32_t>(room.roomPlayers.size()) >= room.maxPlayer;
    // Patience runs while the room waits for members, from when it last did.
    if (!full && _roomFull) _aloneSince = _now;
    _roomFull = full;
    // Published through HostedMatchId for a partner bot to join, and emptied as soon as the room
    // is full so that no partner is sent to a room without a place.
    _waitingIn = full ? std::string() : room.matchId;
    if (own->roomPlayerColor == RoomPlayerColor::None && !_colorAsked) {
        self->SelectColor(FreeColor(room, self, _options.color));
        _colorAsked = true;
        // This copy of the room still shows the bot without a colour, so a begin has to wait for
        // the room change that carries the chosen one.
        return;
    }
    const bool colored =
        std::all_of(room.roomPlayers.begin(), room.roomPlayers.end(),
                    [](const Room::Players& m) { return IsPlayableColor(m.roomPlayerColor); });
    // Only the host begins, and _beginAsked keeps further room changes from repeating the request.
    // OnError clears the flag when the request is refused.
    if (room.roomHost.Get() == self && full && colored && !_beginAsked) {
        self->BeginGame();
        _beginAsked = true;
        Event("beginning");
    }
}

void LobbyBot::OnBegin() {
    // From here OnRoom ignores room changes and Update starts looking for drops.
    _phase = Phase::Playing;
    _waitingIn.clear();
    Event("game begins");
    if (PlayerManager* manager = PlayerManager::Singleton()) {
        _ownColor = manager->gamePlayer->color;
        manager->gamePlayer->SetPlayerStatus(true);
    }
}

void LobbyBot::OnFinish() {
    // A result that arrives outside a game is not counted, so gamesFinished rises once per game
    // played.
    if (_phase != Phase::Playing) return;
    if (PlayerManager* manager = PlayerManager::Singleton()) _ownColor = manager->gamePlayer->color;
    ++_stats.gamesFinished;
    Event("game finished");
    StartNextGame();
}

// Resets what belongs to one room or game. The last result, the bot's colour, the kept board and
// _leaveAsked survive: the first two are still read after the game, and Update manages the leave
// flag itself.
void LobbyBot::StartNextGame() {
    _phase = Phase::Finding;
    _requestOut = false;
    _colorAsked = false;
    _beginAsked = false;
    _roomFull = false;
    _ownTurn = false;
    _pendingBall = 0;
    _waitingIn.clear();
    // Lets the next Update act without waiting out a list interval, unless Finished() already
    // stops it.
    _nextList = _now;
}

void LobbyBot::CheckDrop(double now) {
    if (_pendingBall == 0) return;
    engine::NetworkManager* net = engine::NetworkManager::Current();
    // The ball is looked up by id each time instead of keeping a pointer, because the object may
    // be gone from the client by now.
    const engine::NetworkObject* object = net != nullptr && net->Client() != nullptr
                                              ? net->Client()->Objects().Find(_pendingBall)
                                              : nullptr;
    const PlayerBall* ball = object != nullptr ? object->GetComponent<PlayerBall>() : nullptr;
    if (ball != nullptr && ball->isMoved) {
        _stats.dropLatencies.push_back(now - _dropSent);
        // A ball that has vanished counts as unanswered at once; one still present but unmoved is
        // given until answerTimeout. Clearing _pendingBall in both cases keeps one lost drop from
        // stalling the bot.
        _pendingBall = 0;
    } else if (ball == nullptr || now - _dropSent >= _options.answerTimeout) {
        ++_stats.unansweredDrops;
        _pendingBall = 0;
    }
}

std::uint64_t LobbyBot::AvailableBall(std::int32_t& column) const {
    PlayerManager* manager = PlayerManager::Singleton();
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (manager == nullptr || net == nullptr || net->Client() == nullptr) return 0;
    const std::string own = PlayerBallTemplateName(manager->gamePlayer->color);
    std::uint64_t best = 0;
    // Scans the client's objects for the smallest column. The first match is taken whatever column
    // holds on entry, so the -1 passed by Update does not win the comparison; without a match,
    // column is left as it was.
    for (const auto& [id, object] : net->Client()->Objects().All()) {
        const PlayerBall* ball = object->GetComponent<PlayerBall>();
        if (ball == nullptr || object->TemplateName() != own) continue;
        if (!ball->activeStatus || ball->isMoved) continue;
        const std::int32_t ballColumn = Utils::ToVec2i(ball->posses).y;
        if (best == 0 || ballColumn < column) {
            best = id;
            column = ballColumn;
        }
    }
    return best;
}

std::uint64_t LobbyBot::BallInColumn(std::int32_t column) const {
    PlayerManager* manager = PlayerManager::Singleton();
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (manager == nullptr || net == nullptr || net->Client() == nullptr) return 0;
    const std::string own = PlayerBallTemplateName(manager->gamePlayer->color);
    for (const auto& [id, object] : net->Client()->Objects().All()) {
        const PlayerBall* ball = object->GetComponent<PlayerBall>();
        if (ball == nullptr || object->TemplateName() != own || ball->isMoved) continue;
        // A row before FirstFieldRow means the ball still waits above the field. Positions hold
        // the row in x and the column in y, so the column is compared with y.
        if (ball->GetPosses().x < static_cast<float>(BoardLayout::FirstFieldRow) &&
            Utils::ToVec2i(ball->GetPosses()).y == column) {
            return id;
        }
    }
    return 0;
}

void LobbyBot::KeepBoard(std::int32_t width, std::int32_t height, const GridList& grids) {
    // A partial board is dropped and the previous one kept, so a non-empty _grids matches _width
    // and _height. SeenGame relies on this, since ToGridDimension throws when cells are missing.
    if (!GridUtils::IsWholeBoard(width, height, grids)) return;
    // A copy: the received cells belong to the message.
    _grids = grids;
    _width = width;
    _height = height;
}

void LobbyBot::KeepCells(const GridList& cells) {
    for (const GridInfo& cell : cells) {
        const Vec2i at = Utils::ToVec2i(cell.pos);
        // Both coordinates are checked before the index is formed: on a board 10 wide, row 2
        // column 12 would otherwise give 32, which is row 3 column 2.
        if (at.x < 0 || at.x >= _height || at.y < 0 || at.y >= _width) continue;
        const auto index = static_cast<std::size_t>(at.x * _width + at.y);
        if (index < _grids.size()) _grids[index] = cell;
    }
}

std::optional<SearchGame> LobbyBot::SeenGame() const {
    PlayerManager* manager = PlayerManager::Singleton();
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (manager == nullptr || net == nullptr || net->Client() == nullptr || _grids.empty())
        return std::nullopt;
    GridArray board = GridUtils::ToGridDimension(_grids, _width, _height);  // a copy to mark
    // Every portal still on the board, in the order they were placed.
    std::vector<Vec2> portals;
    // The order of _portalOrder is kept while portals no longer on the board are left out, because
    // FromGrid receives them as an ordered list.
    for (const Vec2& position : _portalOrder) {
        const Vec2i at = Utils::ToVec2i(position);
        if (board.Contains(at.x, at.y) && board(at.x, at.y).isPortalObject)
            portals.push_back(position);
    }
    SearchGame game;
    const std::string own = PlayerBallTemplateName(manager->gamePlayer->color);
    for (const auto& [id, object] : net->Client()->Objects().All()) {
        const PlayerBall* ball = object->GetComponent<PlayerBall>();
        if (ball == nullptr) continue;
        const Vec2i at = Utils::ToVec2i(ball->GetPosses());
        // Balls outside the board are skipped before their position is used as an index below.
        if (!board.Contains(at.x, at.y)) continue;
        if (at.x >= BoardLayout::FirstFieldRow) {
            // Between turns every dropped ball rests, and its cell is taken.
            // (A ball that rested in the waiting row is not told apart from
            // one found stuck there; no generated board lets that cell matter.)
            board(at.x, at.y).playerIsHere = true;
        } else if (!ball->isMoved) {
            // The bot moves first in the copy (player 0), the rival second.
            const std::size_t player = object->TemplateName() == own ? 0 : 1;
            // Waiting balls are stored as one bit per column: balls in columns 0 and 3 give 1 | 8
            // = 9.
            game.available[player] =
                static_cast<SearchGame::BallSet>(game.available[player] | (1u << at.y));
        }
    }
    const std::optional<SearchBoard> copy = SearchBoard::FromGrid(board, portals);
    // A board that the search form cannot hold also gives nullopt; LevelColumn turns that into -1
    // and Update falls back to the lowest column.
    if (!copy) return std::nullopt;
    game.board = *copy;
    return game;
}

std::int32_t LobbyBot::LevelColumn() {
    const std::optional<SearchGame> game = SeenGame();
    if (!game || !_options.level) return -1;
    return ChooseColumn(*_options.level, *game, _world.Rng(), _options.searchLimits);
}

std::string LobbyBot::FinalLine() const {
    std::string line = "final";
    for (const Score& score : _result) {
        line.append(" ")
            .append(ColorName(score.color))
            .append(" ")
            .append(std::to_string(score.score));
    }
    return line;
}

// Compares the bot's score with the best of the others: 230 against 180 is a win, equal scores are
// a draw. The bot's entry is found by _ownColor, and without one the outcome is unknown, as before
// the first result.
std::string LobbyBot::OutcomeLine() const {
    std::int32_t own = 0;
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

void LobbyBot::Event(std::string text) {
    if (_options.recordEvents) _events.push_back(std::move(text));
}

// Leaves the list empty, so each event is handed out once.
std::vector<std::string> LobbyBot::TakeEvents() { return std::exchange(_events, {}); }

double Quantile(std::vector<double>& samples, double q) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank, without interpolation: for 4 samples and q 0.5 the rank is ceil(2.0) = 2, so
    // index 1, the second smallest. A q of 0 gives rank 0 and is mapped to index 0.
    const double rank = std::ceil(q * static_cast<double>(samples.size()));
    const std::size_t index = rank < 1.0 ? 0 : static_cast<std::size_t>(rank) - 1;
    // The upper bound keeps a q above 1 on the largest sample instead of reading past the end.
    return samples[std::min(index, samples.size() - 1)];
}

}  // namespace ballfall
