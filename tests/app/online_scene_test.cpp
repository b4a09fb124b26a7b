// The online lobby and game pages of the client scene, driven only through
// clicks and keys on two client worlds and a server world over the in-memory
// transport, on manual clocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../matchmaking/lobby_fixture.h"
#include "app/client_scene.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "screens/online_game_page.h"
#include "screens/online_lobby_page.h"

namespace ballfall {
namespace {

using engine::ui::Button;
using engine::ui::Element;
using engine::ui::Key;
using engine::ui::Text;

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
        Element* control = within.Find(name);
        EXPECT_NE(control, nullptr) << name;
        if (control == nullptr) return false;
        ui->Layout();
        return ui->Click(control->layoutRect.Center());
    }
    void Press(Key key) {
        engine::World::Scope scope(net->world);
        ui->PressKey(key);
    }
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
    std::vector<Element*> Rows() const {
        engine::World::Scope scope(net->world);
        return OnlineLobbyPage::Singleton()->RoomRows();
    }
};

class OnlineSceneTest : public ::testing::Test {
protected:
    engine::testing::NetHarness h{2, &test::RegisterLobbyGame};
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
    void Wait(double seconds) {
        for (auto& client : h.clients) client->clock.Advance(seconds);
        h.Round();
    }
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
        ASSERT_TRUE(host.Click(host.Lobby(), "room_name"));
        {
            engine::World::Scope scope(h.clients[0]->world);
            host.ui->EnterText("Fun");
        }
        ASSERT_TRUE(host.Click(host.Lobby(), "host"));
        Rounds(2);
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

TEST_F(OnlineSceneTest, TheLobbySaysItIsConnectedAndListsNoRoomsYet) {
    OpenLobbies();
    for (auto& client : clients) {
        EXPECT_TRUE(client.Lobby().IsShownInHierarchy());
        EXPECT_FALSE(client.scene.homePage->IsShownSelf());
        EXPECT_EQ(client.TextOf(client.Lobby(), "connection"), "Connected to 127.0.0.1:7777");
        EXPECT_FALSE(client.Find(client.Lobby(), "retry")->IsShownSelf());
        EXPECT_TRUE(client.Rows().empty());
    }
}

TEST_F(OnlineSceneTest, HostingLocksTheButtonForASecondAndShowsTheRoom) {
    OpenLobbies();
    Client& host = clients[0];
    ASSERT_TRUE(host.Click(host.Lobby(), "host"));
    EXPECT_FALSE(host.Enabled(host.Lobby(), "host"));
    Rounds(2);
    EXPECT_TRUE(host.RoomPopup().IsShownSelf());
    EXPECT_EQ(host.TextOf(host.RoomPopup(), "room_title").rfind("Room:#", 0), 0u);
    EXPECT_FALSE(host.Enabled(host.RoomPopup(), "start"));
    EXPECT_FALSE(host.Enabled(host.Lobby(), "host"));
    Wait(OnlineLobbyPage::HostButtonTime.seconds);
    EXPECT_TRUE(host.Enabled(host.Lobby(), "host"));

    // A lock cut short by leaving the page ends when the page shows again.
    ASSERT_TRUE(host.Click(host.RoomPopup(), "leave"));
    Rounds(2);
    ASSERT_TRUE(host.Click(host.Lobby(), "host"));
    ASSERT_TRUE(host.Click(host.Lobby(), "home"));
    ASSERT_TRUE(host.Click(*host.scene.homePage, "play_online"));
    EXPECT_TRUE(host.Enabled(host.Lobby(), "host"));
}

TEST_F(OnlineSceneTest, ColoursInUseAreLockedAndOnlyTheHostCanStart) {
    FillRoom();
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        Client& client = clients[c];
        EXPECT_TRUE(client.RoomPopup().IsShownSelf());
        EXPECT_FALSE(client.Enabled(client.RoomPopup(), "color_Purple"));
        EXPECT_FALSE(client.Enabled(client.RoomPopup(), "color_Yellow"));
        EXPECT_TRUE(client.Enabled(client.RoomPopup(), "color_Blue"));
        EXPECT_TRUE(client.Enabled(client.RoomPopup(), "color_Red"));
        EXPECT_EQ(client.Enabled(client.RoomPopup(), "start"), c == 0);
    }
    // Full rooms are not listed to others; the guest leaves and gets it back.
    ASSERT_TRUE(clients[1].Click(clients[1].RoomPopup(), "leave"));
    Rounds(2);
    EXPECT_FALSE(clients[1].RoomPopup().IsShownSelf());
    EXPECT_TRUE(clients[1].Enabled(clients[1].RoomPopup(), "color_Purple"));
    EXPECT_FALSE(clients[0].Enabled(clients[0].RoomPopup(), "start"));
    EXPECT_TRUE(clients[0].Enabled(clients[0].RoomPopup(), "color_Yellow"));
    Wait(OnlineLobbyPage::RoomsRefreshTime.seconds);
    Rounds(2);
    ASSERT_EQ(clients[1].Rows().size(), 1u);
    EXPECT_EQ(clients[1].TextOf(*clients[1].Rows()[0], "room_name").rfind("Fun:#", 0), 0u);
}

TEST_F(OnlineSceneTest, AWholeGameEndsWithTheResultOnBothClientsAndTheRoomGoesWithIt) {
    FillRoom();
    ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
    Rounds(3);
    for (auto& client : clients) {
        EXPECT_FALSE(client.Lobby().IsShownSelf());
        EXPECT_TRUE(client.Game().IsShownSelf());
        EXPECT_NE(client.TextOf(client.Game(), "current_player"), "");
    }
    const std::string first = clients[0].TextOf(clients[0].Game(), "current_player");
    EXPECT_EQ(first, "Purple");
    EXPECT_EQ(clients[1].TextOf(clients[1].Game(), "current_player"), first);

    ASSERT_TRUE(PlayToTheEnd());
    std::vector<std::int32_t> finals;
    {
        engine::World::Scope scope(h.server->world);
        for (std::size_t p = 0; p < 2; ++p)
            finals.push_back(h.ServerPlayer(p).GetComponent<GamePlayer>()->previousScore);
    }
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        Client& client = clients[c];
        Element& popup = client.ResultPopup();
        const std::string expected = finals[0] == finals[1]
                                         ? "DRAW"
                                         : ((finals[c] > finals[1 - c]) ? "YOU WIN" : "YOU LOSE");
        EXPECT_EQ(client.TextOf(popup, "winner"), expected);
        std::vector<std::string> shown;
        for (const auto& child : popup.Find("panel")->Children()) {
            if (child->Name() == "final_score") shown.push_back(child->GetComponent<Text>()->text);
        }
        EXPECT_EQ(shown,
                  (std::vector<std::string>{std::to_string(finals[0]), std::to_string(finals[1])}));
    }

    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // Behind the popup: the final scores, nobody to move.
        Element& game = clients[c].Game();
        EXPECT_EQ(clients[c].TextOf(game, "current_player"), "");
        EXPECT_EQ(clients[c].TextOf(game, "to_move"), OnlineGamePage::GameOverCaption);
        std::vector<std::string> line;
        for (const auto& child : game.Children()) {
            if (child->Name() == "score") line.push_back(child->GetComponent<Text>()->text);
        }
        EXPECT_EQ(line,
                  (std::vector<std::string>{std::to_string(finals[0]), std::to_string(finals[1])}));
    }

    // The finished room has left the server: back in the lobby both players
    // are in no room, and either can host at once.
    for (auto& client : clients) ASSERT_TRUE(client.Click(client.ResultPopup(), "to_lobby"));
    Rounds(2);
    for (std::size_t c = 0; c < 2; ++c) {
        Client& client = clients[c];
        EXPECT_TRUE(client.Lobby().IsShownSelf());
        EXPECT_FALSE(client.RoomPopup().IsShownInHierarchy());
        EXPECT_EQ(client.TextOf(client.ResultPopup(), "winner"), "");
        EXPECT_TRUE(client.Rows().empty());
        EXPECT_TRUE(client.Find(client.Lobby(), "no_rooms")->IsShownSelf());
    }
    ASSERT_TRUE(clients[1].Click(clients[1].Lobby(), "host"));
    Rounds(2);
    EXPECT_TRUE(clients[1].RoomPopup().IsShownSelf());
}

TEST_F(OnlineSceneTest, LeavingInPlayEndsTheGameForTheRival) {
    FillRoom();
    ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
    Rounds(3);
    ASSERT_TRUE(clients[1].Click(clients[1].Game(), "leave"));
    Rounds(2);
    // Leaving a running game asks first.
    EXPECT_TRUE(clients[1].Game().IsShownSelf());
    ASSERT_TRUE(clients[1].Click(clients[1].Game(), "confirm_leave"));
    Rounds(3);
    EXPECT_TRUE(clients[1].Lobby().IsShownSelf());
    EXPECT_FALSE(clients[1].RoomPopup().IsShownSelf());
    EXPECT_TRUE(clients[0].ResultPopup().IsShownSelf());
    Element& popup = clients[0].ResultPopup();
    EXPECT_EQ(clients[0].TextOf(popup, "winner"), "YOU WIN");
    // Only the remaining player has a line; the leaver's goes blank.
    std::vector<std::string> shown;
    std::vector<bool> badges;
    for (const auto& child : popup.Find("panel")->Children()) {
        if (child->Name() == "final_score") shown.push_back(child->GetComponent<Text>()->text);
        if (child->Name() == "final_badge")
            badges.push_back(child->GetComponent<engine::ui::Image>()->enabled);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1500", ""}));
    EXPECT_EQ(badges, (std::vector<bool>{true, false}));
    EXPECT_EQ(clients[0].TextOf(popup, "reason"), OnlineGamePage::RivalLeftText);
}

// A room list as the server might send it: only waiting rooms get a row, and
// a full one cannot be joined.
TEST_F(OnlineSceneTest, TheListShowsWaitingRoomsAndLocksFullOnes) {
    OpenLobbies();
    struct Case {
        const char* name;
        RoomStatus status;
        RoomAvailability availability;
    };
    const std::vector<Case> cases = {{"A", RoomStatus::Waiting, RoomAvailability::Empty},
                                     {"B", RoomStatus::Playing, RoomAvailability::Empty},
                                     {"C", RoomStatus::Finished, RoomAvailability::Empty},
                                     {"D", RoomStatus::Waiting, RoomAvailability::Full}};
    std::vector<RoomPtr> rooms;
    for (const Case& c : cases) {
        auto room = std::make_shared<Room>();
        room->roomName = c.name;
        room->matchId = c.name;
        room->roomStatus = c.status;
        room->roomAvailability = c.availability;
        rooms.push_back(room);
    }
    Client& client = clients[0];
    {
        engine::World::Scope scope(h.clients[0]->world);
        OnlineLobbyPage::Singleton()->GetAllRoomResult(rooms);
    }
    const auto rows = client.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(client.TextOf(*rows[0], "room_name"), "A");
    EXPECT_TRUE(client.Enabled(*rows[0], "join"));
    EXPECT_EQ(client.TextOf(*rows[1], "room_name"), "D");
    EXPECT_FALSE(client.Enabled(*rows[1], "join"));

    // Hidden, the lobby drops its rows and asks for no list.
    int lists = 0;
    {
        engine::World::Scope scope(h.clients[0]->world);
        ConnectLobby(h.clients[0]->world).received = [&lists](std::string_view name) {
            if (name == "TargetGetAllRooms") ++lists;
        };
    }
    ASSERT_TRUE(client.Click(client.Lobby(), "home"));
    Rounds(1);
    EXPECT_TRUE(client.Rows().empty());
    Wait(3 * OnlineLobbyPage::RoomsRefreshTime.seconds);
    Rounds(2);
    EXPECT_EQ(lists, 0);
}

// A client whose server never answers says so, and connects when asked again
// once the server is there.
TEST(OnlineLobbyConnectionTest, NoServerIsSaidAndTryAgainConnects) {
    engine::SetLogOutputEnabled(false);
    engine::MemoryNetwork network;
    engine::testing::NetWorld server(true);
    engine::testing::NetWorld client(false, 2);
    for (engine::testing::NetWorld* w : {&server, &client}) {
        test::RegisterLobbyGame(w->net);
        w->net.SetTransports([&network] { return network.MakeServer(); },
                             [&network] { return network.MakeClient(); });
    }
    Client screen;
    screen.Build(client);
    {
        engine::World::Scope scope(client.world);
        ASSERT_TRUE(client.net.StartClient());
    }
    ASSERT_TRUE(screen.Click(*screen.scene.homePage, "play_online"));
    EXPECT_EQ(screen.TextOf(screen.Lobby(), "connection"), "Connecting to 127.0.0.1:7777 ...");
    client.Step();
    client.Step();
    EXPECT_EQ(screen.TextOf(screen.Lobby(), "connection"), "No server at 127.0.0.1:7777");
    EXPECT_TRUE(screen.Find(screen.Lobby(), "retry")->IsShownSelf());

    {
        engine::World::Scope scope(server.world);
        ASSERT_TRUE(server.net.StartServer());
        SpawnMatchMaker(server.net);
    }
    ASSERT_TRUE(screen.Click(screen.Lobby(), "retry"));
    for (int i = 0; i < 4; ++i) {
        client.Step();
        server.Step();
    }
    client.Step();
    EXPECT_EQ(screen.TextOf(screen.Lobby(), "connection"), "Connected to 127.0.0.1:7777");
    EXPECT_FALSE(screen.Find(screen.Lobby(), "retry")->IsShownSelf());
    {
        engine::World::Scope scope(client.world);
        client.net.StopClient();
    }
    {
        engine::World::Scope scope(server.world);
        server.net.StopServer();
    }
    engine::SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace ballfall
