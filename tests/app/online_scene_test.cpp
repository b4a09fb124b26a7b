// The online lobby and game pages of the client scene, driven only through
// clicks and keys on two client worlds and a server world over the in-memory
// transport, on manual clocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/scene_parts.h"
#include "online_scene_fixture.h"

namespace ballfall {
namespace {

using engine::ui::Element;
using engine::ui::Key;
using engine::ui::Text;
using test::Client;
using test::OnlineSceneTest;

TEST_F(OnlineSceneTest, TheLobbySaysItIsConnectedAndListsNoRoomsYet) {
    OpenLobbies();
    for (auto& client : clients) {
        EXPECT_TRUE(client.Lobby().IsShownInHierarchy());
        EXPECT_FALSE(client.scene.homePage->IsShownSelf());
        EXPECT_EQ(client.TextOf(client.Lobby(), "connection"), "Connected to 127.0.0.1:7777");
        EXPECT_FALSE(client.Find(client.Lobby(), "retry")->IsShownSelf());
        // Nobody has hosted yet, so the match maker has no room to list.
        EXPECT_TRUE(client.Rows().empty());
    }
}

TEST_F(OnlineSceneTest, HostingLocksTheButtonForASecondAndShowsTheRoom) {
    OpenLobbies();
    Client& host = clients[0];
    ASSERT_TRUE(host.Click(host.Lobby(), "host"));
    // Checked before any round runs, so the lock must come from the click itself and not from the
    // server's answer.
    EXPECT_FALSE(host.Enabled(host.Lobby(), "host"));
    Rounds(2);
    EXPECT_TRUE(host.RoomPopup().IsShownSelf());
    // Searching backwards from position 0 can match at index 0 alone, which makes this a
    // starts-with test: "Room:#7" gives 0, "My Room:#7" gives npos. What follows the # is left
    // open.
    EXPECT_EQ(host.TextOf(host.RoomPopup(), "room_title").rfind("Room:#", 0), 0u);
    // The host is alone in the room, so the game cannot start yet.
    EXPECT_FALSE(host.Enabled(host.RoomPopup(), "start"));
    EXPECT_FALSE(host.Enabled(host.Lobby(), "host"));
    Wait(OnlineLobbyPage::HostButtonTime.seconds);
    EXPECT_TRUE(host.Enabled(host.Lobby(), "host"));

    // A lock cut short by leaving the page ends when the page shows again.
    ASSERT_TRUE(host.Click(host.RoomPopup(), "leave"));
    Rounds(2);
    // No Wait follows this second click, so the button found enabled below was released by showing
    // the page again and not by the clock.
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
        // A colour in use is locked for its holder as well, so both clients must show the same two
        // locked and the same two free.
        EXPECT_FALSE(client.Enabled(client.RoomPopup(), "color_Purple"));
        EXPECT_FALSE(client.Enabled(client.RoomPopup(), "color_Yellow"));
        EXPECT_TRUE(client.Enabled(client.RoomPopup(), "color_Blue"));
        EXPECT_TRUE(client.Enabled(client.RoomPopup(), "color_Red"));
        // Client 0 hosted in FillRoom, so start is expected to be enabled for index 0 and disabled
        // for index 1.
        EXPECT_EQ(client.Enabled(client.RoomPopup(), "start"), c == 0);
    }
    // Full rooms are not listed to others; the guest leaves and gets it back.
    ASSERT_TRUE(clients[1].Click(clients[1].RoomPopup(), "leave"));
    Rounds(2);
    EXPECT_FALSE(clients[1].RoomPopup().IsShownSelf());
    // Enabled reads the button's own flag, so it can be checked although the popup is now hidden.
    // Outside the room the host's Purple no longer locks anything for this client.
    EXPECT_TRUE(clients[1].Enabled(clients[1].RoomPopup(), "color_Purple"));
    EXPECT_FALSE(clients[0].Enabled(clients[0].RoomPopup(), "start"));
    // The guest's departure frees Yellow for the host, and the line above shows that start is
    // locked again with one player left.
    EXPECT_TRUE(clients[0].Enabled(clients[0].RoomPopup(), "color_Yellow"));
    // Lets the guest's page ask for the list again; with a free place the room must now appear in
    // it.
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
    // The host picked Purple in FillRoom and is the first to move; the next check makes sure the
    // guest sees the same player.
    EXPECT_EQ(first, "Purple");
    EXPECT_EQ(clients[1].TextOf(clients[1].Game(), "current_player"), first);

    ASSERT_TRUE(PlayToTheEnd());
    // The server's scores serve as the reference for both clients' pages. They are read before the
    // players return to the lobby, while the server's player objects can still be looked up.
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
        // The index 1 - c is the rival's. With finals {1800, 1500}, client 0 compares 1800 > 1500
        // and expects YOU WIN, while client 1 compares 1500 > 1800 and expects YOU LOSE.
        const std::string expected = finals[0] == finals[1]
                                         ? "DRAW"
                                         : ((finals[c] > finals[1 - c]) ? "YOU WIN" : "YOU LOSE");
        EXPECT_EQ(client.TextOf(popup, "winner"), expected);
        std::vector<std::string> shown;
        // Both score lines bear the same name, so the panel's children are walked to collect them
        // in order instead of using Find, which returns a single element.
        for (const auto& child : popup.Find("panel")->Children()) {
            if (child->Name() == "final_score") shown.push_back(child->GetComponent<Text>()->text);
        }
        // The order is the same on both clients, player 0 first, and does not put the viewer's own
        // score first.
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
        for (const auto& child : scene::PageColumn(game).Children()) {
            if (child->Name() == "score") line.push_back(child->GetComponent<Text>()->text);
        }
        EXPECT_EQ(line,
                  (std::vector<std::string>{std::to_string(finals[0]), std::to_string(finals[1])}));
    }

    // The finished room has left the server: back in the lobby both players
    // are in no room, and either can host at once.
    // The result takes input once it has been in sight for a moment.
    for (auto& client : clients) EXPECT_FALSE(client.Click(client.ResultPopup(), "to_lobby"));
    // The clicks just above had to be refused because the delay had not passed on the client
    // clocks; moving them past it makes the same clicks succeed.
    Wait(scene::ResultInputDelaySeconds);
    for (auto& client : clients) ASSERT_TRUE(client.Click(client.ResultPopup(), "to_lobby"));
    Rounds(2);
    for (std::size_t c = 0; c < 2; ++c) {
        Client& client = clients[c];
        EXPECT_TRUE(client.Lobby().IsShownSelf());
        EXPECT_FALSE(client.RoomPopup().IsShownInHierarchy());
        // The popup's text must be cleared on the way out, so that an old result cannot show up in
        // the next game.
        EXPECT_EQ(client.TextOf(client.ResultPopup(), "winner"), "");
        EXPECT_TRUE(client.Rows().empty());
        EXPECT_TRUE(client.Find(client.Lobby(), "no_rooms")->IsShownSelf());
    }
    // Client 1 was the guest before, so hosting now shows that the server no longer counts it as a
    // member of the finished room.
    ASSERT_TRUE(clients[1].Click(clients[1].Lobby(), "host"));
    Rounds(2);
    EXPECT_TRUE(clients[1].RoomPopup().IsShownSelf());
}

TEST_F(OnlineSceneTest, LeavingInPlayEndsTheGameForTheRival) {
    FillRoom();
    ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
    Rounds(3);
    ASSERT_TRUE(clients[1].Click(clients[1].Game(), "leave"));
    // Gives a leave message time to travel, if the first click had wrongly sent one, before
    // checking that the game page is still up.
    Rounds(2);
    // Leaving a running game asks first.
    EXPECT_TRUE(clients[1].Game().IsShownSelf());
    ASSERT_TRUE(clients[1].Click(clients[1].Game(), "confirm_leave"));
    Rounds(3);
    EXPECT_TRUE(clients[1].Lobby().IsShownSelf());
    EXPECT_FALSE(clients[1].RoomPopup().IsShownSelf());
    // Client 0 did nothing itself: its result comes from the rival's departure, passed on by the
    // server.
    EXPECT_TRUE(clients[0].ResultPopup().IsShownSelf());
    Element& popup = clients[0].ResultPopup();
    EXPECT_EQ(clients[0].TextOf(popup, "winner"), "YOU WIN");
    // Only the remaining player has a line; the leaver's goes blank.
    std::vector<std::string> shown;
    // The badge is read through its Image's enabled flag. The leaver's badge and score line stay
    // in the panel, so both lists keep two entries, the second one switched off or blank.
    std::vector<bool> badges;
    for (const auto& child : popup.Find("panel")->Children()) {
        if (child->Name() == "final_score") shown.push_back(child->GetComponent<Text>()->text);
        if (child->Name() == "final_badge")
            badges.push_back(child->GetComponent<engine::ui::Image>()->enabled);
    }
    // No ball has been dropped in this test, so 1500 is the score the host holds without having
    // made a move.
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
    // A, B and C differ in status alone, and D differs from A in availability alone. B and C must
    // therefore be dropped for their status, while D keeps its row with join locked.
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
        // Hands the list straight to the page, so the test can use status combinations without
        // playing real rooms into them. The scope selects client 0's page.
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
        // Counts list answers by message name as they reach this client, so a request made by the
        // hidden page would show up in the counter.
        ConnectLobby(h.clients[0]->world).received = [&lists](std::string_view name) {
            if (name == "TargetGetAllRooms") ++lists;
        };
    }
    ASSERT_TRUE(client.Click(client.Lobby(), "home"));
    Rounds(1);
    EXPECT_TRUE(client.Rows().empty());
    // Three refresh times are more than enough for a visible lobby to ask again, and the following
    // rounds leave time for an answer to arrive.
    Wait(3 * OnlineLobbyPage::RoomsRefreshTime.seconds);
    Rounds(2);
    EXPECT_EQ(lists, 0);
}

// A connection the server closed while the player was elsewhere (it idles
// out of the lobby after a while) is made again when the lobby opens.
TEST_F(OnlineSceneTest, OpeningTheLobbyReconnectsAConnectionTheServerClosed) {
    {
        engine::World::Scope scope(h.server->world);
        h.Server().Kick(1, "idle for 300 s");
    }
    Rounds(2);
    // Confirms that the kicked connection 1 was client 0's; without this the reconnect below could
    // pass without having been tested.
    ASSERT_FALSE(h.clients[0]->net.IsClientActive());
    ASSERT_TRUE(clients[0].Click(*clients[0].scene.homePage, "play_online"));
    // Twice the rounds OpenLobbies uses, since here the connection must be set up anew before the
    // page can report it.
    Rounds(4);
    EXPECT_EQ(clients[0].TextOf(clients[0].Lobby(), "connection"), "Connected to 127.0.0.1:7777");
    // Two connections mean that client 0's new one replaced the closed one and client 1's was left
    // alone.
    EXPECT_EQ(h.Server().Connections().size(), 2u);
}

// A client whose server never answers says so, and connects when asked again
// once the server is there.
TEST(OnlineLobbyConnectionTest, NoServerIsSaidAndTryAgainConnects) {
    engine::SetLogOutputEnabled(false);
    // Declared before the worlds, whose transport factories hold it by reference, so it outlives
    // them.
    engine::MemoryNetwork network;
    engine::testing::NetWorld server(true);
    engine::testing::NetWorld client(false, 2);
    for (engine::testing::NetWorld* w : {&server, &client}) {
        test::RegisterLobbyGame(w->net);
        w->net.SetTransports([&network] { return network.MakeServer(); },
                             [&network] { return network.MakeClient(); });
    }
    // Uses Client without the fixture, because the fixture's server already has its match maker
    // before a test body begins and here the server must come later.
    Client screen;
    screen.Build(client);
    {
        engine::World::Scope scope(client.world);
        // Starting succeeds with no server present: it begins the attempt, and the failure shows
        // up only when the client is stepped.
        ASSERT_TRUE(client.net.StartClient());
    }
    ASSERT_TRUE(screen.Click(*screen.scene.homePage, "play_online"));
    // Read before the first Step, while the attempt is still undecided.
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
    // The server is listening and has its match maker by now, so this new attempt can succeed
    // where the first one failed.
    ASSERT_TRUE(screen.Click(screen.Lobby(), "retry"));
    // The client steps first, so what it sends can be handled by the server in the same pass, and
    // the server's reply is picked up by the client in the next.
    for (int i = 0; i < 4; ++i) {
        client.Step();
        server.Step();
    }
    // The loop ends on a server step, so one more client step takes in its last reply before the
    // page is read.
    client.Step();
    EXPECT_EQ(screen.TextOf(screen.Lobby(), "connection"), "Connected to 127.0.0.1:7777");
    EXPECT_FALSE(screen.Find(screen.Lobby(), "retry")->IsShownSelf());
    {
        // Each side is stopped inside its own world's scope, the client first, while the network
        // they share is still alive.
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
