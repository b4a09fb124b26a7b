#pragma once

// A server world with its match maker and two client worlds over the
// in-memory transport. Each client has a lobby view that records what
// reached it, and two pages ("OnlineLobby" and "OnlineGamePages", the latter
// holding a board view) so that a begun game builds its board and reports
// ready as the program does.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "../online/online_game_fixture.h"
#include "matchmaking/lobby_view.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"
#include "screens/begin_game_page_switch.h"
#include "screens/page_accessor.h"

namespace ballfall::test {

inline void RegisterLobbyGame(engine::NetworkManager& net) {
    RegisterOnlineGame(net);
    RegisterMatchMakerTemplate(net);
}

// What one client's lobby and game page received.
struct LobbyScreen {
    std::vector<std::string> calls;  // lobby calls by name, in arrival order
    std::vector<Room> rooms;         // every room shown in the joined-room popup
    std::vector<std::vector<RoomPtr>> lists;
    int leftRoom = 0;
    std::vector<std::vector<ClientScreen::Result>> results;
    engine::ui::Element* lobbyPage = nullptr;
    engine::ui::Element* gamePage = nullptr;
    GridSystem* board = nullptr;

    void Attach(engine::World& world) {
        engine::World::Scope scope(world);
        auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
        engine::ui::Instantiate(
            [this](engine::ui::Element& root) -> engine::ui::Element& {
                engine::ui::Element& pages = root.CreateChild("pages");
                lobbyPage = &pages.CreateChild("lobby");
                gamePage = &pages.CreateChild("game");
                gamePage->SetShown(false);
                board = &AddBoardView(*gamePage, "board");
                auto& accessor = pages.AddComponent<PageAccessor>();
                accessor.pagesList = {Pages{"OnlineLobby", lobbyPage},
                                      Pages{"OnlineGamePages", gamePage}};
                return pages;
            },
            ui.Root());
        OnlineGameView& view = ConnectOnlineClient(world);
        view.gameFinish = [this](const std::vector<GamePlayer*>& players) {
            std::vector<ClientScreen::Result> result;
            for (GamePlayer* p : players) result.push_back({p->color, p->previousScore, p->score});
            results.push_back(result);
        };
        LobbyView& lobby = ConnectLobby(world);
        lobby.received = [this](std::string_view name) { calls.emplace_back(name); };
        lobby.joinedRoom = [this](const Room& room) { rooms.push_back(room); };
        lobby.getAllRoomResult = [this](const std::vector<RoomPtr>& list) {
            lists.push_back(list);
        };
        lobby.playerLeftRoom = [this] { ++leftRoom; };
        lobby.beginGame = [](const Room& room) { BeginGamePageSwitch(room); };
    }

    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
};

class Lobby {
public:
    static constexpr int MaxRounds = 4000;

    explicit Lobby(int clientCount = 2,
                   engine::testing::NetHarness::Registrar registrar = &RegisterLobbyGame)
        : h(clientCount, registrar), screens(static_cast<std::size_t>(clientCount)) {
        for (std::size_t c = 0; c < screens.size(); ++c) screens[c].Attach(h.clients[c]->world);
        {
            engine::World::Scope scope(h.server->world);
            maker = SpawnMatchMaker(h.server->net);
        }
        h.Settle();
    }

    // Client c does something with its own room player, then one round runs.
    template <class Action>
    void Do(std::size_t c, Action action) {
        {
            engine::World::Scope scope(h.clients[c]->world);
            action(*PlayerManager::Singleton()->roomPlayer);
        }
        h.Round();
    }
    void Host(std::size_t c, const std::string& name = "Fun") {
        Do(c, [&](RoomPlayer& p) { p.HostRoom(name); });
    }
    void Join(std::size_t c, const std::string& id) {
        Do(c, [&](RoomPlayer& p) { p.JoinRoom(id); });
    }
    void Color(std::size_t c, RoomPlayerColor color) {
        Do(c, [&](RoomPlayer& p) { p.SelectColor(color); });
    }
    void Leave(std::size_t c) {
        Do(c, [](RoomPlayer& p) { p.LeftRoom(); });
    }
    void Begin(std::size_t c) {
        Do(c, [](RoomPlayer& p) { p.BeginGame(); });
    }
    // Host, join, colours (Purple for the host, Red for the joiner); returns
    // the room's identifier. The calls recorded so far are cleared.
    std::string FullRoom() {
        Host(0);
        const std::string id = ServerRoomPlayer(0).matchId;
        Join(1, id);
        Color(0, RoomPlayerColor::Purple);
        Color(1, RoomPlayerColor::Red);
        for (auto& screen : screens) screen.TakeCalls();
        return id;
    }

    RoomPlayer& ServerRoomPlayer(std::size_t p) {
        return *h.ServerPlayer(p).GetComponent<RoomPlayer>();
    }
    GamePlayer& ServerGamePlayer(std::size_t p) {
        return *h.ServerPlayer(p).GetComponent<GamePlayer>();
    }
    RoomPlayer& LocalRoomPlayer(std::size_t c) {
        engine::World::Scope scope(h.clients[c]->world);
        return *PlayerManager::Singleton()->roomPlayer;
    }
    GamePlayer& LocalGamePlayer(std::size_t c) {
        engine::World::Scope scope(h.clients[c]->world);
        return *PlayerManager::Singleton()->gamePlayer;
    }
    RoomPtr ServerRoom(const std::string& id) const { return maker->FindRoom(id); }
    bool ClientLogged(std::size_t c, std::string_view text) const {
        return h.clients[c]->Logged(engine::LogLevel::Info, text);
    }

    // The first column in which client c sees one of its own balls shown and
    // still undropped; -1 when there is none (it is not c's turn).
    std::int32_t AvailableColumn(std::size_t c) {
        const RoomPlayerColor own = LocalGamePlayer(c).color;
        for (const auto& [id, object] : h.Client(c).Objects().All()) {
            const PlayerBall* ball = object->GetComponent<PlayerBall>();
            if (ball == nullptr || object->TemplateName() != PlayerBallTemplateName(own)) continue;
            if (ball->activeStatus && !ball->isMoved) return Utils::ToVec2i(ball->posses).y;
        }
        return -1;
    }

    // Both clients drop their available balls in turn until a result arrives
    // at both; false when MaxRounds pass first.
    bool PlayToTheEnd() {
        const std::size_t before = screens[0].results.size();
        for (int i = 0; i < MaxRounds; ++i) {
            if (screens[0].results.size() > before && screens[1].results.size() > before)
                return true;
            for (std::size_t c = 0; c < 2; ++c) {
                const std::int32_t column = AvailableColumn(c);
                if (column < 0) continue;
                engine::World::Scope scope(h.clients[c]->world);
                GamePlayer& player = *PlayerManager::Singleton()->gamePlayer;
                player.MoveSelector(0, column);
                player.FallBall();
            }
            h.Round();
        }
        return false;
    }

    engine::testing::NetHarness h;
    std::vector<LobbyScreen> screens;
    MatchMaker* maker = nullptr;
};

}  // namespace ballfall::test
