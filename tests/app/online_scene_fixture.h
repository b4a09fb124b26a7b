/*
 * Drives two client scenes against one server by finding elements by name, clicking them and then
 * running the network harness. Client ties a scene to its NetWorld and UiRoot and enters that
 * world's scope around input and singleton lookups, since the worlds share one process.
 * OnlineSceneTest spawns the match maker, builds both scenes and settles the harness before a test
 * body runs. Tests start with OpenLobbies or with FillRoom, which opens the lobbies itself, and
 * can call PlayToTheEnd once the host has started. Effects that pass through the server need
 * Rounds or Wait before they can be checked.
 */
#pragma once

// The client scene of two client worlds and a server world with its match
// maker over the in-memory transport, on manual clocks, driven only through
// clicks and keys on the pages.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../matchmaking/lobby_fixture.h"
#include "app/client_scene.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "screens/online_game_page.h"
#include "screens/online_lobby_page.h"
#include "support/ui_click.h"

namespace ballfall::test {

using engine::ui::Button;
using engine::ui::Element;
using engine::ui::Key;
using engine::ui::Text;

// Borrows its world and UI: both pointers are null until Build has run, and the NetWorld must
// outlive this object's use.
struct Client {
    engine::testing::NetWorld* net = nullptr;
    engine::ui::UiRoot* ui = nullptr;
    ClientScene scene;

    void Build(engine::testing::NetWorld& world) {
        net = &world;
        engine::World::Scope scope(world.world);
        ui = &world.world.EmplaceService<engine::ui::UiRoot>(world.world);
        scene = BuildClientScene(world.world, *ui);
    }
    Element* Find(Element& within, const std::string& name) const { return within.Find(name); }
    // Clicks the middle of a named control inside `within`; whether it took it.
    bool Click(Element& within, const std::string& name) {
        engine::World::Scope scope(net->world);
        return ClickControl(*ui, within, name);
    }
    void Press(Key key) {
        engine::World::Scope scope(net->world);
        ui->PressKey(key);
    }
    // The element must exist and carry a Button; neither lookup is checked for null here. TextOf
    // has the same precondition with a Text.
    const Button& ControlOf(Element& within, const std::string& name) const {
        return *within.Find(name)->GetComponent<Button>();
    }
    bool Enabled(Element& within, const std::string& name) const {
        return ControlOf(within, name).interactable;
    }
    const std::string& TextOf(Element& within, const std::string& name) const {
        return within.Find(name)->GetComponent<Text>()->text;
    }
    Element& Lobby() const { return *scene.lobbyPage; }
    Element& Game() const { return *scene.onlineGamePage; }
    Element& RoomPopup() const { return *scene.lobbyPage->Find("room_popup"); }
    Element& ResultPopup() const { return *scene.onlineGamePage->Find("result_popup"); }
    // The page is reached through a singleton, so the scope decides whose rows come back. The
    // lobby drops its rows when hidden, so fetch them again after such a step.
    std::vector<Element*> Rows() const {
        engine::World::Scope scope(net->world);
        return OnlineLobbyPage::Singleton()->RoomRows();
    }
};

class OnlineSceneTest : public ::testing::Test {
protected:
    // Declared before clients so that it is destroyed after them and the worlds they point into
    // stay alive.
    engine::testing::NetHarness h{2, &RegisterLobbyGame};
    std::array<Client, 2> clients;

    OnlineSceneTest() {
        {
            engine::World::Scope scope(h.server->world);
            SpawnMatchMaker(h.server->net);
        }
        for (std::size_t c = 0; c < 2; ++c) clients[c].Build(*h.clients[c]);
        h.Settle();
    }
    void Rounds(int count) {
        for (int i = 0; i < count; ++i) h.Round();
    }
    // Moves the client clocks, not the server's, then runs one round so timers can act on the new
    // time. A request sent in that round may need further Rounds for its answer.
    void Wait(double seconds) {
        for (auto& client : h.clients) client->clock.Advance(seconds);
        h.Round();
    }
    // A failed ASSERT returns from this helper alone, so a later failure in the calling test may
    // have its cause here.
    void OpenLobbies() {
        for (auto& client : clients)
            ASSERT_TRUE(client.Click(*client.scene.homePage, "play_online"));
        Rounds(2);
    }
    // Client 0 hosts "Fun", client 1 joins it from its list, the host picks
    // Purple and the guest Yellow.
    void FillRoom() {
        OpenLobbies();
        Client& host = clients[0];
        // The click puts the focus on the name field, as EnterText is given no target.
        ASSERT_TRUE(host.Click(host.Lobby(), "room_name"));
        {
            engine::World::Scope scope(h.clients[0]->world);
            host.ui->EnterText("Fun");
        }
        ASSERT_TRUE(host.Click(host.Lobby(), "host"));
        Rounds(2);
        // The guest's list was fetched before the room existed; passing the refresh time makes its
        // page ask again.
        Wait(OnlineLobbyPage::RoomsRefreshTime.seconds);
        Rounds(2);
        ASSERT_EQ(clients[1].Rows().size(), 1u);
        ASSERT_TRUE(clients[1].Click(*clients[1].Rows()[0], "join"));
        Rounds(2);
        ASSERT_TRUE(host.Click(host.RoomPopup(), "color_Purple"));
        Rounds(2);
        ASSERT_TRUE(clients[1].Click(clients[1].RoomPopup(), "color_Yellow"));
        Rounds(2);
    }
    RoomPlayerColor OwnColor(std::size_t c) {
        engine::World::Scope scope(h.clients[c]->world);
        return PlayerManager::Singleton()->gamePlayer->color;
    }
    // The first column where client c sees one of its own balls waiting; -1
    // when it is not c's turn.
    std::int32_t AvailableColumn(std::size_t c) {
        // The client's objects include both players' balls, so the template name for its own
        // colour picks out the right ones.
        const RoomPlayerColor own = OwnColor(c);
        for (const auto& [id, object] : h.Client(c).Objects().All()) {
            const PlayerBall* ball = object->GetComponent<PlayerBall>();
            if (ball == nullptr || object->TemplateName() != PlayerBallTemplateName(own)) continue;
            if (ball->activeStatus && !ball->isMoved) return Utils::ToVec2i(ball->posses).y;
        }
        return -1;
    }
    std::int32_t SelectorColumn(std::size_t c) {
        engine::World::Scope scope(h.clients[c]->world);
        PlayerBallSelector* selector = PlayerBallSelector::Singleton();
        return selector != nullptr ? Utils::ToVec2i(selector->posses).y : -1;
    }
    // The turn player walks the selector with the keys and drops with the
    // button until both clients show a result.
    bool PlayToTheEnd() {
        // The cap turns a stalled game into a false return instead of an endless loop. Positions
        // are read afresh on each pass: with the ball at column 4 and the selector at 2 it presses
        // Right, at 5 it clicks left, and at 4 it drops. Click results are ignored because a
        // refused action is tried again on the next pass.
        for (int i = 0; i < 6000; ++i) {
            if (clients[0].ResultPopup().IsShownSelf() && clients[1].ResultPopup().IsShownSelf())
                return true;
            for (std::size_t c = 0; c < 2; ++c) {
                const std::int32_t column = AvailableColumn(c);
                const std::int32_t at = SelectorColumn(c);
                if (column < 0 || at < 0) continue;
                if (at < column) {
                    clients[c].Press(Key::Right);
                } else if (at > column) {
                    clients[c].Click(clients[c].Game(), "left");
                } else {
                    clients[c].Click(clients[c].Game(), "drop");
                }
            }
            h.Round();
        }
        return false;
    }
};

}  // namespace ballfall::test
