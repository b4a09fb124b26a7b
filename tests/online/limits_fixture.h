#pragma once

// A lobby of two clients whose server has the time limits of online play
// (held seats, turn clock, ready deadline, silent rooms), with seat resumers
// on the clients and a record of what reached their game pages.

#include <array>
#include <functional>
#include <set>
#include <vector>

#include "../matchmaking/lobby_fixture.h"
#include "online/online_limits.h"
#include "online/seat_resumer.h"

namespace ballfall::test {

// The lobby of two clients with the server's time limits, seat resumers on
// the clients and what reached their game pages' new hooks.
class Limits : public Lobby {
public:
    explicit Limits(OnlineLimits limits = {},
                    engine::testing::NetHarness::Registrar registrar = &RegisterLobbyGame)
        : Lobby(2, registrar) {
        for (std::size_t c = 0; c < 2; ++c) {
            engine::World& world = h.clients[c]->world;
            engine::World::Scope scope(world);
            SeatResumer& resumer = ConnectSeatResumer(world);
            resumer.seatResumed = [](const Room& room, bool inGame) {
                ResumePageSwitch(room, inGame);
            };
            resumer.gaveUp = [this, c] { ++gaveUp[c]; };
            OnlineGameView& view = ConnectOnlineClient(world);
            view.rivalAway = [this, c](std::int32_t s) { rivalAway[c].push_back(s); };
            view.turnClock = [this, c](std::int32_t s, bool) { clocks[c].push_back(s); };
        }
        server = &EnableOnlineLimits(h.server->world, limits);
        h.Settle();
    }

    SeatResumer& Resumer(std::size_t c) { return *h.clients[c]->world.FindService<SeatResumer>(); }
    engine::NetworkObject* LocalObject(std::size_t c) { return h.Client(c).LocalPlayer(); }
    // The server's clock jumps ahead; one round follows.
    void Pass(double seconds) {
        h.server->clock.Advance(seconds);
        h.Round();
    }
    // Client c's connection is gone; with `comesBack` false it stays away.
    void Drop(std::size_t c, bool comesBack = true) {
        if (!comesBack) h.clients[c]->net.clientDisconnected = nullptr;
        engine::ConnectionId id = 0;
        for (engine::ConnectionId candidate : h.Server().Connections()) {
            if (h.Server().PlayerObject(candidate) == held[c]) id = candidate;
        }
        h.network.Vanish(id);
        h.Round();
    }
    void StartGame() {
        FullRoom();
        Begin(0);
        h.Settle(3);
        held = {&h.ServerPlayer(0), &h.ServerPlayer(1)};
    }
    // Client c drops its first available ball; runs until the turn has passed.
    void DropOnce(std::size_t c) {
        const std::int32_t column = AvailableColumn(c);
        ASSERT_NE(column, -1);
        {
            engine::World::Scope scope(h.clients[c]->world);
            PlayerManager::Singleton()->gamePlayer->MoveSelector(0, column);
            PlayerManager::Singleton()->gamePlayer->FallBall();
        }
        ASSERT_TRUE(RunUntil([&] { return AvailableColumn(1 - c) != -1; }));
    }
    // Every ball view client c shows below the waiting row is visible.
    std::size_t FallenBallsShown(std::size_t c, bool& allShown) {
        std::size_t fallen = 0;
        allShown = true;
        for (const auto& [id, object] : h.Client(c).Objects().All()) {
            const PlayerBall* ball = object->GetComponent<PlayerBall>();
            if (ball == nullptr || ball->posses->x < 2.0f) continue;
            ++fallen;
            allShown = allShown && ball->View() != nullptr && Shown(*ball->View());
        }
        return fallen;
    }
    // The templates (colours) of the balls client c shows in the waiting row.
    std::set<std::string> WaitingBallsShown(std::size_t c) {
        std::set<std::string> shown;
        for (const auto& [id, object] : h.Client(c).Objects().All()) {
            const PlayerBall* ball = object->GetComponent<PlayerBall>();
            if (ball == nullptr || ball->posses->x != 1.0f || ball->View() == nullptr) continue;
            if (Shown(*ball->View())) shown.insert(std::string(object->TemplateName()));
        }
        return shown;
    }
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < MaxRounds && !done(); ++i) h.Round();
        return done();
    }

    OnlineLimits* server = nullptr;
    std::array<engine::NetworkObject*, 2> held{};
    std::array<int, 2> gaveUp{};
    std::array<std::vector<std::int32_t>, 2> rivalAway;
    std::array<std::vector<std::int32_t>, 2> clocks;
};

}  // namespace ballfall::test
