// Every online path ends somewhere the player can go on from: departures
// from waiting, running and finished rooms, refusals shown as messages, the
// waiting room's lines, the room list's scrolling, the leave confirmation and
// a lost connection. Two client scenes and a server over the in-memory
// transport, driven by clicks and keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/scene_parts.h"
#include "online_scene_fixture.h"
#include "views/grid.h"
#include "views/grid_system.h"

namespace ballfall::test {
namespace {

// Each test clicks and types its way through two client scenes joined to one server, then reads
// the texts and visible pages a player would see. The fixture brings both to a common start:
// OpenLobbies to the lobby, FillRoom into one room with client 0 as host and client 1 as guest,
// both with colours. What one client does reaches the other only as rounds run, so steps are
// followed by Rounds before the checks; the room list refreshes on a timer, which Wait carries
// forward. The departure test runs one body over three room states and both leavers.
enum class RoomState { Waiting, Playing, Finished };

// One row of the table at the instantiation below. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct DepartureCase {
    const char* name;
    RoomState state;
    std::size_t leaver;  // 0: the host, 1: the guest
};

class OnlineDepartureTest : public OnlineSceneTest,
                            public ::testing::WithParamInterface<DepartureCase> {
protected:
    // The cell views client c's online board holds, removed or not.
    std::size_t CellViews(std::size_t c) {
        engine::World::Scope scope(h.clients[c]->world);
        const GridSystem* board = clients[c].Game().GetComponentInChildren<GridSystem>();
        std::size_t count = 0;
        for (const auto& child : board->gridParent->Children()) {
            // Only children that carry a Grid and are not marked as removed count, so 0 means that
            // no cell of a game is left on the board.
            if (child->GetComponent<Grid>() != nullptr && !child->IsRemoved()) ++count;
        }
        return count;
    }
    // Client c hosts a room of its own and sees its popup: it is free to play on.
    void ExpectCanHost(std::size_t c) {
        // A failed ASSERT in here leaves only this helper; the calling test goes on with its next
        // line.
        Client& client = clients[c];
        ASSERT_TRUE(client.Lobby().IsShownSelf());
        ASSERT_TRUE(client.Enabled(client.Lobby(), "host"));
        ASSERT_TRUE(client.Click(client.Lobby(), "host"));
        Rounds(2);
        EXPECT_TRUE(client.RoomPopup().IsShownSelf());
        // No colour shows that this is a new room, with nothing carried over from the one before.
        EXPECT_EQ(client.TextOf(client.RoomPopup(), "member_0"), "You (host): no colour yet");
    }
};

TEST_P(OnlineDepartureTest, BothSidesCanGoOn) {
    const DepartureCase& param = GetParam();
    const std::size_t leaver = param.leaver;
    // The other of the two indices: 1 when the host leaves, 0 when the guest does.
    const std::size_t stayer = 1 - leaver;
    FillRoom();
    // Playing and Finished both need a started game; Finished then also plays it out below.
    if (param.state != RoomState::Waiting) {
        ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
        Rounds(3);
    }
    if (param.state == RoomState::Finished) {
        ASSERT_TRUE(PlayToTheEnd());
    }

    // The leaver's way out of each page.
    if (param.state == RoomState::Waiting) {
        ASSERT_TRUE(clients[leaver].Click(clients[leaver].RoomPopup(), "leave"));
    } else if (param.state == RoomState::Playing) {
        // In a running game the first click only opens the question, and the second one leaves.
        ASSERT_TRUE(clients[leaver].Click(clients[leaver].Game(), "leave"));
        ASSERT_TRUE(clients[leaver].Click(clients[leaver].Game(), "confirm_leave"));
    } else {
        Wait(scene::ResultInputDelaySeconds);  // the result takes input after a moment
        ASSERT_TRUE(clients[leaver].Click(clients[leaver].ResultPopup(), "to_lobby"));
    }
    Rounds(3);

    // The leaver: in the lobby, in no room, nothing left of a game.
    EXPECT_TRUE(clients[leaver].Lobby().IsShownSelf());
    EXPECT_FALSE(clients[leaver].RoomPopup().IsShownSelf());
    EXPECT_EQ(CellViews(leaver), 0u);

    // The one who stays sees its room as it now is.
    Client& stays = clients[stayer];
    switch (param.state) {
        case RoomState::Waiting: {
            ASSERT_TRUE(stays.RoomPopup().IsShownSelf()) << "the stayer keeps its room window";
            // Whoever stays is now the host and stands in the first place, with the colour it had.
            // In waiting_host client 1 stays, so the guest's line reads "You (host): Yellow"; in
            // waiting_guest client 0 keeps "Purple".
            EXPECT_EQ(stays.TextOf(stays.RoomPopup(), "member_0"),
                      std::string("You (host): ") + (stayer == 0 ? "Purple" : "Yellow"));
            EXPECT_EQ(stays.TextOf(stays.RoomPopup(), "member_1"), "Free place");
            EXPECT_EQ(stays.TextOf(stays.RoomPopup(), "room_status"),
                      JoinedRoomPopup::WaitingForSecondText);
            // The stayer has a colour and is the host, but a game needs a second player.
            EXPECT_FALSE(stays.Enabled(stays.RoomPopup(), "start"));
            // The leaver finds the room in its list again and can join it.
            Wait(OnlineLobbyPage::RoomsRefreshTime.seconds);
            Rounds(2);
            ASSERT_EQ(clients[leaver].Rows().size(), 1u);
            ASSERT_TRUE(clients[leaver].Click(*clients[leaver].Rows()[0], "join"));
            Rounds(2);
            EXPECT_TRUE(clients[leaver].RoomPopup().IsShownSelf());
            // Leaving gave up the colour: the same player comes back without one, and in the
            // second place even if it was the host before.
            EXPECT_EQ(stays.TextOf(stays.RoomPopup(), "member_1"), "Rival: no colour yet");
            break;
        }
        // Leaving a running game ends it in the stayer's favour, and the result gives the
        // departure as the reason.
        case RoomState::Playing:
            ASSERT_TRUE(stays.ResultPopup().IsShownSelf());
            EXPECT_EQ(stays.TextOf(stays.ResultPopup(), "winner"), "YOU WIN");
            EXPECT_EQ(stays.TextOf(stays.ResultPopup(), "reason"), OnlineGamePage::RivalLeftText);
            Wait(scene::ResultInputDelaySeconds);  // the result takes input after a moment
            ASSERT_TRUE(stays.Click(stays.ResultPopup(), "to_lobby"));
            Rounds(2);
            // The way out of the result leads to the lobby, not back to the old room's window.
            EXPECT_FALSE(stays.RoomPopup().IsShownSelf());
            EXPECT_EQ(CellViews(stayer), 0u);
            // Both host in turn, each in a room of its own, so neither is still held by the room
            // they shared.
            ExpectCanHost(stayer);
            ExpectCanHost(leaver);
            break;
        case RoomState::Finished:
            EXPECT_TRUE(stays.ResultPopup().IsShownSelf()) << "its result stays";
            // The game was decided before the rival left, so the departure must not overwrite the
            // reason already shown.
            EXPECT_NE(stays.TextOf(stays.ResultPopup(), "reason"), OnlineGamePage::RivalLeftText);
            // Only the leaver is tried here, since the stayer is still looking at its result.
            ExpectCanHost(leaver);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineDepartureTest,
                         ::testing::Values(DepartureCase{"waiting_host", RoomState::Waiting, 0},
                                           DepartureCase{"waiting_guest", RoomState::Waiting, 1},
                                           DepartureCase{"playing_host", RoomState::Playing, 0},
                                           DepartureCase{"playing_guest", RoomState::Playing, 1},
                                           DepartureCase{"finished_host", RoomState::Finished, 0},
                                           DepartureCase{"finished_guest", RoomState::Finished, 1}),
                         [](const ::testing::TestParamInfo<DepartureCase>& p) {
                             // Replaces the default numbering, so a failure is reported as
                             // waiting_host rather than as an index.
                             return p.param.name;
                         });

TEST_F(OnlineSceneTest, TheWaitingRoomSaysWhoIsInItAndWhatItWaitsFor) {
    OpenLobbies();
    Client& host = clients[0];
    Client& guest = clients[1];
    ASSERT_TRUE(host.Click(host.Lobby(), "host"));
    Rounds(2);
    EXPECT_EQ(host.TextOf(host.RoomPopup(), "room_status"), JoinedRoomPopup::WaitingForSecondText);
    ASSERT_TRUE(host.Click(host.RoomPopup(), "color_Red"));
    Rounds(2);
    // The host has its colour by now, so the missing second player is what keeps the button off.
    EXPECT_FALSE(host.Enabled(host.RoomPopup(), "start")) << "alone";
    Wait(OnlineLobbyPage::RoomsRefreshTime.seconds);
    Rounds(2);
    // The same refresh gives the guest one row just below, so the host's empty list comes from
    // leaving out its own room, not from a list that never arrived.
    EXPECT_TRUE(host.Rows().empty()) << "its own room is not offered to join";
    ASSERT_EQ(guest.Rows().size(), 1u);
    ASSERT_TRUE(guest.Click(*guest.Rows()[0], "join"));
    Rounds(2);
    // Both clients show the host in the first place; only the wording turns with the viewer, "You"
    // for oneself and "Rival" for the other.
    EXPECT_EQ(guest.TextOf(guest.RoomPopup(), "member_0"), "Rival (host): Red");
    EXPECT_EQ(guest.TextOf(guest.RoomPopup(), "member_1"), "You: no colour yet");
    EXPECT_EQ(guest.TextOf(guest.RoomPopup(), "room_status"), JoinedRoomPopup::PickColorText);
    // The status line is each viewer's own: the guest is told to pick, the host that it waits for
    // the guest's colour.
    EXPECT_EQ(host.TextOf(host.RoomPopup(), "room_status"), JoinedRoomPopup::WaitingForColorText);
    EXPECT_FALSE(host.Enabled(host.RoomPopup(), "start")) << "the guest has no colour";
    ASSERT_TRUE(guest.Click(guest.RoomPopup(), "color_Blue"));
    Rounds(2);
    // The last condition is met: two players, both with a colour. The button opens for the host
    // alone.
    EXPECT_TRUE(host.Enabled(host.RoomPopup(), "start"));
    EXPECT_FALSE(guest.Enabled(guest.RoomPopup(), "start"));
    EXPECT_EQ(host.TextOf(host.RoomPopup(), "room_status"), JoinedRoomPopup::ReadyToStartText);
    EXPECT_EQ(guest.TextOf(guest.RoomPopup(), "room_status"), JoinedRoomPopup::WaitingForHostText);
}

// Neither has a colour when the guest comes in: the guest is asked for one
// rather than told to wait for the host's.
TEST_F(OnlineSceneTest, APlayerWithoutAColourIsAskedForOneFirst) {
    OpenLobbies();
    Client& host = clients[0];
    Client& guest = clients[1];
    ASSERT_TRUE(host.Click(host.Lobby(), "host"));
    Rounds(2);
    Wait(OnlineLobbyPage::RoomsRefreshTime.seconds);
    Rounds(2);
    ASSERT_EQ(guest.Rows().size(), 1u);
    ASSERT_TRUE(guest.Click(*guest.Rows()[0], "join"));
    Rounds(2);
    // In the test above the host had picked before the guest came in. Here neither has, and a
    // player's own missing colour comes before the rival's.
    EXPECT_EQ(host.TextOf(host.RoomPopup(), "room_status"), JoinedRoomPopup::PickColorText);
    EXPECT_EQ(guest.TextOf(guest.RoomPopup(), "room_status"), JoinedRoomPopup::PickColorText);
    ASSERT_TRUE(host.Click(host.RoomPopup(), "color_Red"));
    Rounds(2);
    EXPECT_EQ(host.TextOf(host.RoomPopup(), "room_status"), JoinedRoomPopup::WaitingForColorText);
    // The host's choice changes only the host's line; the guest is still asked until it picks.
    EXPECT_EQ(guest.TextOf(guest.RoomPopup(), "room_status"), JoinedRoomPopup::PickColorText);
}

// Both screens count each player's balls that can still fall, the same
// way; a drop takes one off the dropping player's count.
TEST_F(OnlineSceneTest, TheScoreLineCountsEachPlayersBallsLeft) {
    FillRoom();
    ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
    Rounds(3);
    // Collects the counts in the order the page holds them. atoi reads the digits at the start of
    // the text and gives 0 when there are none, which the range check further down would catch.
    auto counts = [&](std::size_t c) {
        std::vector<int> left;
        for (const auto& child : clients[c].Game().Find("column")->Children()) {
            if (child->Name() != "balls_left") continue;
            const std::string& text = child->GetComponent<Text>()->text;
            EXPECT_NE(text.find("left"), std::string::npos) << text;
            left.push_back(std::atoi(text.c_str()));
        }
        return left;
    };
    const std::vector<int> before = counts(0);
    ASSERT_EQ(before.size(), 2u);
    // The same numbers in the same order on both screens: the lists are not turned to put the
    // viewer first, so index 0 means the same player on either.
    EXPECT_EQ(counts(1), before);
    for (int n : before) EXPECT_TRUE(n >= 1 && n <= 10) << n;

    const std::int32_t column = AvailableColumn(0);
    ASSERT_GE(column, 0);
    // At most one of the two loops runs. The selector's position is read again two rounds after
    // each key press, so the loop goes by where it really is rather than by a count of presses.
    while (SelectorColumn(0) < column) {
        clients[0].Press(Key::Right);
        Rounds(2);
    }
    while (SelectorColumn(0) > column) {
        clients[0].Press(Key::Left);
        Rounds(2);
    }
    ASSERT_TRUE(clients[0].Click(clients[0].Game(), "drop"));
    // The fall takes a varying number of rounds. It is over for this test once client 1 has a
    // column to play; the cap of 400 lets a stuck game fail instead of hanging.
    for (int i = 0; i < 400 && AvailableColumn(1) < 0; ++i) h.Round();
    Rounds(3);
    const std::vector<int> after = counts(0);
    ASSERT_EQ(after.size(), 2u);
    // Asks only that the dropping player's count went down, not by how much.
    EXPECT_LT(after[0], before[0]);
    EXPECT_EQ(counts(1), after);

    // The labels stay on the page after the end but must be blank. counts cannot be used for this,
    // as it expects "left" in each text.
    ASSERT_TRUE(PlayToTheEnd());
    for (std::size_t c = 0; c < 2; ++c) {
        for (const auto& child : clients[c].Game().Find("column")->Children()) {
            if (child->Name() == "balls_left") {
                EXPECT_EQ(child->GetComponent<Text>()->text, "");
            }
        }
    }
}

TEST_F(OnlineSceneTest, ARefusalReachesThePlayerAsAMessage) {
    OpenLobbies();
    ASSERT_TRUE(clients[0].Click(clients[0].Lobby(), "host"));
    Rounds(2);
    Wait(OnlineLobbyPage::RoomsRefreshTime.seconds);
    Rounds(2);
    // The guest's row is fetched while the room still exists. No refresh is waited for after the
    // host leaves, so the guest joins from an outdated list.
    ASSERT_EQ(clients[1].Rows().size(), 1u);
    // The room goes before the guest's list knows it.
    ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "leave"));
    Rounds(2);
    ASSERT_TRUE(clients[1].Click(*clients[1].Rows()[0], "join"));
    Rounds(2);
    EXPECT_FALSE(clients[1].RoomPopup().IsShownSelf());
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "notice"), "That room no longer exists");
    // The list comes back empty, with its hint; hosting works and clears the message.
    Wait(OnlineLobbyPage::RoomsRefreshTime.seconds);
    Rounds(2);
    EXPECT_TRUE(clients[1].Rows().empty());
    EXPECT_TRUE(clients[1].Find(clients[1].Lobby(), "no_rooms")->IsShownSelf());
    ASSERT_TRUE(clients[1].Click(clients[1].Lobby(), "host"));
    // Checked before any round runs: the click itself clears the message, without an answer from
    // the server.
    EXPECT_EQ(clients[1].TextOf(clients[1].Lobby(), "notice"), "");
    Rounds(2);
    EXPECT_TRUE(clients[1].RoomPopup().IsShownSelf());
    EXPECT_FALSE(clients[1].Find(clients[1].Lobby(), "no_rooms")->IsShownSelf());
}

TEST_F(OnlineSceneTest, TheRoomListScrollsByWheelDragAndKeys) {
    OpenLobbies();
    // These rooms exist only here and are handed straight to the page. No rounds run afterwards,
    // so no list from the server replaces them.
    std::vector<RoomPtr> rooms;
    for (int k = 0; k < 12; ++k) {
        auto room = std::make_shared<Room>();
        room->matchId = "R" + std::to_string(k);
        room->roomName = "Room " + std::to_string(k);
        rooms.push_back(room);
    }
    Client& client = clients[0];
    // Makes client 0's world the current one, so that Singleton finds that client's lobby page.
    engine::World::Scope scope(h.clients[0]->world);
    OnlineLobbyPage& lobby = *OnlineLobbyPage::Singleton();
    lobby.GetAllRoomResult(rooms);
    auto shownNames = [&] {
        std::vector<std::string> names;
        for (Element* row : client.Rows()) {
            // Rows outside the visible part may be present but hidden, so only the shown ones
            // count.
            if (row->IsShownSelf()) names.push_back(client.TextOf(*row, "room_name"));
        }
        return names;
    };
    ASSERT_EQ(shownNames().size(), lobby.visibleRows);
    EXPECT_EQ(shownNames().front(), "Room 0");
    client.Press(Key::Down);
    EXPECT_EQ(shownNames().front(), "Room 1");
    // The centre below is taken from layoutRect, so the layout is brought up to date first.
    client.ui->Layout();
    const engine::Vec2 list = client.Find(client.Lobby(), "rooms")->layoutRect.Center();
    EXPECT_TRUE(client.ui->Scroll(list, 3));
    // One row down from the key plus three from the wheel gives 4, which is also the furthest the
    // list goes: 12 rooms less 8 visible rows.
    EXPECT_EQ(shownNames().front(), "Room 4") << "at most 12 - 8";
    EXPECT_TRUE(client.ui->Scroll(list, 5));
    EXPECT_EQ(shownNames().front(), "Room 4") << "the end of the list holds";
    client.Press(Key::Up);
    EXPECT_EQ(shownNames().front(), "Room 3");
    // Dragging up by two rows shows rows further down.
    const engine::Vec2 from{list.x - 200.0f, list.y};
    // Each drag begins with a press at its starting point, and both moves are measured from there.
    // At 70 pixels a row, 140 pixels are two rows: from Room 3 that would be 5, held at 4.
    client.ui->Click(from);
    client.ui->Drag(from, {from.x, from.y - 70.0f});
    client.ui->Drag(from, {from.x, from.y - 140.0f});
    EXPECT_EQ(shownNames().front(), "Room 4");
    client.ui->Click(from);
    // Down by 300 pixels is more than four rows, enough to get from 4 back to the top, where the
    // list stops.
    client.ui->Drag(from, {from.x, from.y + 300.0f});
    EXPECT_EQ(shownNames().front(), "Room 0");
    // A refresh keeps the place.
    lobby.ScrollRooms(2);
    lobby.GetAllRoomResult(rooms);
    EXPECT_EQ(shownNames().front(), "Room 2");
}

TEST_F(OnlineSceneTest, LeavingARunningGameAsksFirstByButtonOrEscape) {
    FillRoom();
    ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
    Rounds(3);
    Client& guest = clients[1];
    // Held for the whole test, as the question is shown and hidden rather than built anew.
    Element& confirm = *guest.Find(guest.Game(), "leave_confirm");
    guest.Press(Key::Escape);
    EXPECT_TRUE(confirm.IsShownSelf());
    guest.Press(Key::Escape);
    EXPECT_FALSE(confirm.IsShownSelf()) << "Escape again stays";
    ASSERT_TRUE(guest.Click(guest.Game(), "leave"));
    // The button does the same as the second Escape: it closes the question and keeps the player
    // in the game.
    ASSERT_TRUE(guest.Click(guest.Game(), "stay"));
    Rounds(2);
    EXPECT_TRUE(guest.Game().IsShownSelf());
    EXPECT_FALSE(clients[0].ResultPopup().IsShownSelf()) << "the game goes on";
    // The way out by keys alone: Escape opens the question and Enter confirms it.
    guest.Press(Key::Escape);
    guest.Press(Key::Enter);
    Rounds(3);
    EXPECT_TRUE(guest.Lobby().IsShownSelf());
    // For the host, the guest's departure ends the game with a result.
    EXPECT_TRUE(clients[0].ResultPopup().IsShownSelf());
}

TEST_F(OnlineSceneTest, ALostConnectionIsSaidAndLeadsBackToTheLobbyWhichReconnects) {
    FillRoom();
    ASSERT_TRUE(clients[0].Click(clients[0].RoomPopup(), "start"));
    Rounds(3);
    Client& host = clients[0];
    Element& lost = *host.Find(host.Game(), "connection_lost");
    EXPECT_FALSE(lost.IsShownSelf());
    // The network counts its connections from 1, so this one belongs to clients[0]; the lobby test
    // below cuts 2, which is clients[1].
    h.network.Vanish(1);
    Rounds(2);
    ASSERT_TRUE(lost.IsShownSelf());
    EXPECT_EQ(host.TextOf(lost, "message"), OnlineGamePage::ConnectionLostText);
    // With the connection gone no turn can be played, so the line naming the current player is
    // blank.
    EXPECT_EQ(host.TextOf(host.Game(), "current_player"), "");
    ASSERT_TRUE(host.Click(host.Game(), "lost_to_lobby"));
    EXPECT_TRUE(host.Lobby().IsShownSelf());
    EXPECT_FALSE(host.Game().IsShownSelf());
    // Nothing asks for the reconnection here: going back to the lobby starts it, and four rounds
    // see it through.
    Rounds(4);
    EXPECT_EQ(host.TextOf(host.Lobby(), "connection"), "Connected to 127.0.0.1:7777");
    // The rival won by the departure and both can play again.
    EXPECT_TRUE(clients[1].ResultPopup().IsShownSelf());
    // Hosting shows that the new connection can really be used, beyond what the connection line
    // says.
    ASSERT_TRUE(host.Click(host.Lobby(), "host"));
    Rounds(2);
    EXPECT_TRUE(host.RoomPopup().IsShownSelf());
}

TEST_F(OnlineSceneTest, ALostConnectionInTheLobbyIsSaidWithAWayToReconnect) {
    OpenLobbies();
    h.network.Vanish(2);
    Rounds(2);
    Client& client = clients[1];
    EXPECT_EQ(client.TextOf(client.Lobby(), "connection"), OnlineGamePage::ConnectionLostText);
    // Already in the lobby, there is no page change to bring the connection back, so the page
    // offers a button for it.
    ASSERT_TRUE(client.Find(client.Lobby(), "retry")->IsShownSelf());
    ASSERT_TRUE(client.Click(client.Lobby(), "retry"));
    Rounds(4);
    EXPECT_EQ(client.TextOf(client.Lobby(), "connection"), "Connected to 127.0.0.1:7777");
}

}  // namespace
}  // namespace ballfall::test
