#pragma once

// A server world and two client worlds playing one online game over the
// in-memory transport on manual clocks. The fixture sets the game up on the
// server the way the match maker does when the host begins it (turn manager,
// selector and each member's balls, spawned with the room's match
// identifier), and gives each client a UI with a board view, the offline
// ball and selector looks, and records of what reached its game page.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "../engine/net/net_test_support.h"
#include "../support/board_builder.h"
#include "../support/offline_scene.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "matchmaking/match_id.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/online_game_view.h"
#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "online/player_manager.h"
#include "online/player_template.h"
#include "online/room_game.h"
#include "online/turn_manager.h"

namespace ballfall::test {

inline void RegisterOnlineGame(engine::NetworkManager& net) {
    RegisterPlayerTemplate(net);
    OnlineGameLook look;
    for (int c = 0; c < 4; ++c) look.ballViews[static_cast<std::size_t>(c)] = BallTemplate(c);
    look.selectorView = SelectorTemplate();
    RegisterGameTemplates(net, look);
}

// A ball view is shown: its image and its score label.
inline bool Shown(const OfflinePlayerBall& view) {
    return view.GetElement().GetComponent<engine::ui::Image>()->enabled &&
           view.scoreText->GetElement().IsShownSelf();
}
inline const engine::ui::Element* ParentOf(const engine::ui::Component* view) {
    return view != nullptr ? view->GetElement().Parent() : nullptr;
}

// One client's screen: a board view and what the page hooks received.
struct ClientScreen {
    struct Result {
        RoomPlayerColor color;
        std::int32_t previousScore;
        std::int32_t score;
        bool operator==(const Result&) const = default;
    };

    engine::ui::UiRoot* ui = nullptr;
    OnlineGameView* view = nullptr;
    GridSystem* board = nullptr;

    std::vector<std::string> currentPlayerTexts;
    std::vector<std::vector<std::int32_t>> scoreLines;
    std::vector<std::vector<Result>> results;

    void Attach(engine::World& world) {
        engine::World::Scope scope(world);
        ui = &world.EmplaceService<engine::ui::UiRoot>(world);
        engine::ui::Instantiate(
            [this](engine::ui::Element& root) -> engine::ui::Element& {
                board = &AddBoardView(root, "board");
                return board->GetElement();
            },
            ui->Root());
        view = &ConnectOnlineClient(world);
        view->updateCurrentPlayerText = [this](const std::string& text) {
            currentPlayerTexts.push_back(text);
        };
        view->updatePlayerScoresText = [this](const std::vector<GamePlayer*>& players) {
            std::vector<std::int32_t> line;
            for (GamePlayer* p : players) line.push_back(p->score);
            scoreLines.push_back(line);
        };
        view->gameFinish = [this](const std::vector<GamePlayer*>& players) {
            std::vector<Result> result;
            for (GamePlayer* p : players) result.push_back({p->color, p->previousScore, p->score});
            results.push_back(result);
        };
    }

    // The cell view at [r, c], or null.
    [[nodiscard]] const engine::ui::Element* Cell(std::int32_t r, std::int32_t c) const {
        Grid* grid = board->GetGrid(r, c);
        return grid != nullptr ? &grid->GetElement() : nullptr;
    }
    [[nodiscard]] bool ShowsBalls() const {
        return ui->Root().GetComponentInChildren<OfflinePlayerBall>() != nullptr;
    }
    [[nodiscard]] bool ShowsSelector() const {
        return ui->Root().GetComponentInChildren<OfflinePlayerBallSelector>() != nullptr;
    }
};

// Three columns over three open rows: every ball falls straight to the
// bottom and scores the same.
inline const std::vector<std::string> OpenBoard = {
    "SSS",
    "...",
    "...",
    "...",
};

// A game's server objects as the match maker leaves them when the host
// begins: the turn manager, the selector and each member's balls, spawned and
// given the room's match identifier, and the members' player objects given
// it too. Runs on the server world, which must be current.
struct ServerGame {
    RoomPtr room;
    TurnManager* turnManager = nullptr;
    PlayerBallSelector* selector = nullptr;
    std::array<std::vector<PlayerBall*>, 2> balls;
    // The turn manager, the selector, then the balls.
    std::vector<std::weak_ptr<engine::NetworkObject>> objects;
};

inline ServerGame BeginServerGame(engine::NetworkManager& net,
                                  std::array<engine::NetworkObject*, 2> players,
                                  const std::vector<std::string>& rows,
                                  const std::vector<Vec2>& portals, const std::string& matchId) {
    ServerGame game;
    const engine::Guid guid = Utils::ToGuid(matchId);
    TextBoard text = MakeBoard(rows, portals);
    RoomPtr room = std::make_shared<Room>();
    room->matchId = matchId;
    room->grids = text.grids;
    room->portalPositions = text.portalPositions;
    room->height = text.gridInfos.Rows();
    room->width = text.gridInfos.Columns();
    room->roomStatus = RoomStatus::Playing;
    game.room = room;

    RoomGameTemplates templates{
        std::string(TurnManagerTemplateName), std::string(BallSelectorTemplateName), {}};
    for (std::size_t c = 0; c < templates.playerBalls.size(); ++c) {
        templates.playerBalls[c] = PlayerBallTemplateName(static_cast<RoomPlayerColor>(c));
    }
    std::vector<RoomGameMember> members;
    for (engine::NetworkObject* player : players) {
        player->GetComponent<engine::MatchComponent>()->SetMatchId(guid);
        GamePlayer* gamePlayer = player->GetComponent<GamePlayer>();
        members.push_back({gamePlayer, gamePlayer->color});
    }
    SpawnedRoomGame spawned = SpawnRoomGame(net, room, templates, members);
    game.turnManager = spawned.turnManager;
    game.selector = spawned.selector;
    for (std::size_t p = 0; p < 2; ++p) game.balls[p] = spawned.balls[p];
    game.objects = spawned.objects;
    return game;
}

class OnlineGame {
public:
    static constexpr int MaxRounds = 2000;

    explicit OnlineGame(std::vector<std::string> boardRows, std::vector<Vec2> portals = {},
                        std::array<RoomPlayerColor, 2> colors = {RoomPlayerColor::Purple,
                                                                 RoomPlayerColor::Red})
        : h(2, &RegisterOnlineGame), _rows(std::move(boardRows)), _portals(std::move(portals)) {
        for (std::size_t c = 0; c < 2; ++c) screens[c].Attach(h.clients[c]->world);
        engine::World::Scope scope(h.server->world);
        for (std::size_t p = 0; p < 2; ++p) ServerGamePlayer(p).color = colors[p];
        h.Settle();
    }

    // What the match maker does when the host begins the game.
    void Begin(const std::string& matchId = "ABCDE") {
        SetUp(matchId);
        Round();
    }
    void SetUp(const std::string& matchId) {
        engine::World::Scope scope(h.server->world);
        ServerGame game = BeginServerGame(h.server->net, {&h.ServerPlayer(0), &h.ServerPlayer(1)},
                                          _rows, _portals, matchId);
        room = game.room;
        turnManager = game.turnManager;
        selector = game.selector;
        balls = game.balls;
        objects = game.objects;
    }

    // A client builds its board from its copy of the room's cells; the
    // board view reports it ready. With `status` false the client builds the
    // board as the offline game does and reports false itself.
    void Ready(std::size_t c, bool status = true) {
        {
            engine::World::Scope scope(h.clients[c]->world);
            const TextBoard copy = MakeBoard(_rows);
            if (status) {
                screens[c].board->CreateGrids(room->width, room->height, copy.gridInfos);
            } else {
                screens[c].board->CreateGrids(room->width, room->height, copy.gridInfos, {});
                LocalPlayer(c).SetPlayerStatus(false);
            }
        }
        Round();
    }
    void BeginAndStart() {
        Begin();
        Ready(0);
        Ready(1);
        Round();
    }

    // Client c's own game player.
    GamePlayer& LocalPlayer(std::size_t c) {
        engine::World::Scope scope(h.clients[c]->world);
        return *PlayerManager::Singleton()->gamePlayer;
    }
    GamePlayer& ServerGamePlayer(std::size_t p) {
        return *h.ServerPlayer(p).GetComponent<GamePlayer>();
    }
    // Client c's copy of a server component, or null.
    template <class T>
    T* CopyOn(std::size_t c, const T* component) {
        engine::NetworkObject* copy = h.CopyOn(c, component->Object());
        return copy ? copy->template GetComponent<T>() : nullptr;
    }
    template <class T>
    T* CopyOn(std::size_t c, const std::weak_ptr<engine::NetworkObject>& object) {
        auto o = object.lock();
        if (!o) return nullptr;
        engine::NetworkObject* copy = h.Client(c).Objects().Find(o->GetNetId());
        return copy ? copy->template GetComponent<T>() : nullptr;
    }

    void Round() { h.Round(); }
    // Runs rounds until `done` holds (or MaxRounds pass).
    template <class Done>
    bool RunUntil(Done done) {
        for (int i = 0; i < MaxRounds; ++i) {
            if (done()) return true;
            Round();
        }
        return done();
    }

    // Client c moves the selector to `column` and drops; runs until the ball
    // has come to rest and its answers arrived.
    void Drop(std::size_t c, std::int32_t column) {
        {
            engine::World::Scope scope(h.clients[c]->world);
            LocalPlayer(c).MoveSelector(0, column);
            LocalPlayer(c).FallBall();
        }
        Round();
        RunUntil([&] { return Settled(); });
        Round();
    }
    // No fall runs (or the game is gone).
    bool Settled() {
        if (Finished()) return true;
        for (const auto& record : turnManager->turnPlayers) {
            if (record->moveStatus != TurnManager::MoveStatus::Waiting) return false;
        }
        return true;
    }
    // The turn manager's object is gone on the server.
    bool Finished() const { return objects.empty() || objects[0].expired(); }

    engine::testing::NetHarness h;
    std::array<ClientScreen, 2> screens;
    RoomPtr room;
    TurnManager* turnManager = nullptr;
    PlayerBallSelector* selector = nullptr;  // valid while the game runs
    std::array<std::vector<PlayerBall*>, 2> balls;
    // The game's server objects: turn manager, selector, then the balls.
    std::vector<std::weak_ptr<engine::NetworkObject>> objects;

private:
    std::vector<std::string> _rows;
    std::vector<Vec2> _portals;
};

}  // namespace ballfall::test
