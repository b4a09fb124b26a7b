/*
 * Pins how a Room is laid out in bytes, and what a reader accepts and refuses of it. The fixture
 * builds one two-member room in a server's world; the tests encode it there, decode the bytes
 * against the object table of the server, of a client or of nobody, and compare. References to
 * networked components travel as an identity and a component index, so what they read back as
 * depends on the table given to Decode. The corruption tests use byte offsets into the same layout
 * that the size tests pin, so a change of field order or width has to be followed through both.
 */
#include "matchmaking/room_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "../engine/net/net_test_support.h"
#include "matchmaking/match_id.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/player_template.h"
#include "online/turn_manager.h"
#include "support/wire_bytes.h"

namespace ballfall {
namespace {

using engine::testing::Bytes;
using engine::testing::Decode;
using engine::testing::Encode;
using engine::testing::NetHarness;

// Taking the parts as Bytes lets an expected layout be spelled piece by piece, with literal bytes
// such as {0x01} beside encoded values.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The parameter type fixes the width: a plain literal such as 3 always becomes four bytes.
Bytes Int32(std::int32_t value) { return Encode(value); }

// The turn manager test spawns an object by its template name, so the templates must be known from
// the moment the harness is built.
void RegisterRoomTestTemplates(engine::NetworkManager& net) {
    RegisterPlayerTemplate(net);
    RegisterGameTemplates(net);
}

// A server with two connected clients and, on the server, the room that the
// first hosted and the second joined, with a generated board and colours.
class RoomBytesTest : public ::testing::Test {
protected:
    RoomBytesTest() : h(2, &RegisterRoomTestTemplates) {
        engine::World::Scope scope(h.server->world);
        room = std::make_shared<Room>("AB12C", "Fun", Member(0));
        // Ten by fourteen gives the 140 cells that the board tests count on.
        room->CreateRandomRoom(10, 14);
        room->AddPlayer(Member(1));
        room->SetPlayerColor(Member(0), RoomPlayerColor::Blue);
        room->SetPlayerColor(Member(1), RoomPlayerColor::Red);
        // The members see each other's objects, in the room's match as
        // hosting and joining leave them.
        for (std::size_t i = 0; i < 2; ++i) {
            h.ServerPlayer(i).GetComponent<engine::MatchComponent>()->SetMatchId(
                Utils::ToGuid(room->matchId));
        }
        // The clients must have received the players' objects before a test asks for a client's
        // copy of one.
        h.Settle();
    }

    RoomPlayer* Member(std::size_t i) { return h.ServerPlayer(i).GetComponent<RoomPlayer>(); }
    // Client c's own copy of player i's component, or null when that client has no copy, so a
    // caller can assert on it before comparing.
    RoomPlayer* CopyOnClient(std::size_t c, std::size_t i) {
        engine::NetworkObject* copy = h.CopyOn(c, h.ServerPlayer(i));
        return copy ? copy->GetComponent<RoomPlayer>() : nullptr;
    }
    // Enters the server's world itself, so a test can call it with no scope of its own.
    Bytes ServerBytes() {
        engine::World::Scope scope(h.server->world);
        return Encode(room);
    }

    // Declared before the room so that it is destroyed after it: the room refers to player
    // components that live in the harness's worlds.
    NetHarness h;
    RoomPtr room;
};

// A list starts with a four-byte count, lowest byte first, and -1 stands for an absent one. A text
// starts with two bytes holding its length plus one, which leaves 0 for absent and 1 for empty:
// the five characters of AB12C give 6. An absent record is a single zero byte.
TEST_F(RoomBytesTest, AbsentRecordsListsAndTexts) {
    EXPECT_EQ(Encode(RoomPtr()), Bytes{0x00});
    EXPECT_EQ(Encode(std::optional<std::vector<RoomPtr>>()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Encode(std::vector<RoomPtr>()), (Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Encode(std::vector<RoomPtr>{nullptr}), (Bytes{1, 0, 0, 0, 0}));
    EXPECT_EQ(Encode(std::optional<std::string>()), (Bytes{0x00, 0x00}));
    EXPECT_EQ(Encode(std::string()), (Bytes{0x01, 0x00}));
    EXPECT_EQ(Encode(room->matchId), (Bytes{0x06, 0x00, 0x41, 0x42, 0x31, 0x32, 0x43}));

    const auto absentRoom = Decode<RoomPtr>({0x00});
    ASSERT_TRUE(absentRoom.has_value());
    EXPECT_EQ(*absentRoom, nullptr);
    // These four bytes are -5, so a reader takes more than the writer's own -1 as absent.
    const auto absentList = Decode<std::optional<std::vector<RoomPtr>>>({0xFB, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(absentList.has_value());
    EXPECT_FALSE(absentList->has_value());
}

TEST_F(RoomBytesTest, MemberForms) {
    engine::World::Scope scope(h.server->world);
    // An empty reference is a zero identity with no index byte after it, so this member takes 1 +
    // 4 + 4 = 9 bytes; the one below, with a player, takes 10.
    EXPECT_EQ(Encode(Room::Players{nullptr, RoomPlayerColor::Red}),
              Concat({{0x01}, Int32(0), Int32(3)}));
    const engine::NetworkObject& host = h.ServerPlayer(0);
    EXPECT_EQ(Encode(Room::Players{Member(0), RoomPlayerColor::Blue}),
              Concat({{0x01}, Encode(host.GetNetId()), {Member(0)->ComponentIndex()}, Int32(2)}));
    // The index is part of the bytes, so moving the room player to another place among its
    // object's components changes the wire form.
    EXPECT_EQ(Member(0)->ComponentIndex(), 1u);
}

TEST_F(RoomBytesTest, TwoMemberRoomTakes2623BytesPlusItsName) {
    const Bytes bytes = ServerBytes();
    // Leaving out the name, 38 bytes run up to the end of the members and 25 make up the tail; the
    // other 2560 are the cell and portal lists with their counts.
    EXPECT_EQ(bytes.size(), 2623u + room->roomName.size());
    // The fixed part after the texts: no turn manager, then two members.
    const std::size_t afterTexts = 1 + 2 + room->roomName.size() + 7;
    // The name Fun:#AB12C has ten characters, so the slice starts at 1 + 2 + 10 + 7 = 20 and
    // covers the turn manager's empty reference and the member count.
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(afterTexts),
                    bytes.begin() + static_cast<std::ptrdiff_t>(afterTexts + 8)),
              Concat({Int32(0), Int32(2)}));
}

TEST_F(RoomBytesTest, ReadBackOnAClientGivesItsOwnCopies) {
    const Bytes bytes = ServerBytes();
    engine::World::Scope scope(h.clients[0]->world);
    // The client's object table is what turns each identity into that client's copy instead of the
    // server's object.
    const auto read = Decode<RoomPtr>(bytes, &h.Client(0).Objects());
    ASSERT_TRUE(read.has_value());
    ASSERT_NE(*read, nullptr);
    const Room& copy = **read;

    EXPECT_EQ(copy.roomName, "Fun:#AB12C");
    EXPECT_EQ(copy.matchId, "AB12C");
    EXPECT_EQ(copy.width, 10);
    EXPECT_EQ(copy.height, 14);
    EXPECT_EQ(copy.maxPlayer, 2);
    EXPECT_EQ(copy.roomAvailability, RoomAvailability::Full);
    EXPECT_EQ(copy.roomStatus, RoomStatus::Waiting);
    EXPECT_EQ(copy.portalPositions, room->portalPositions);
    ASSERT_EQ(copy.grids.size(), 140u);
    for (std::size_t i = 0; i < copy.grids.size(); ++i) {
        EXPECT_EQ(copy.grids[i], room->grids[i]) << "cell " << i;
    }
    ASSERT_EQ(copy.roomPlayers.size(), 2u);
    EXPECT_EQ(copy.roomPlayers[0].roomPlayerColor, RoomPlayerColor::Blue);
    EXPECT_EQ(copy.roomPlayers[1].roomPlayerColor, RoomPlayerColor::Red);
    ASSERT_NE(CopyOnClient(0, 0), nullptr);
    ASSERT_NE(CopyOnClient(0, 1), nullptr);
    EXPECT_EQ(copy.roomPlayers[0].roomPlayer.Get(), CopyOnClient(0, 0));
    EXPECT_EQ(copy.roomPlayers[1].roomPlayer.Get(), CopyOnClient(0, 1));
    EXPECT_EQ(copy.roomHost.Get(), CopyOnClient(0, 0));

    // Written again by the reader's side, the copy has the same bytes.
    EXPECT_EQ(Encode(*read), bytes);
}

TEST_F(RoomBytesTest, TurnManagerReferenceUntilItsObjectIsDestroyed) {
    // Measured while the reference is empty and takes four bytes; a set one takes five.
    const std::size_t withoutTurnManager = ServerBytes().size();
    std::shared_ptr<engine::NetworkObject> object;
    {
        engine::World::Scope scope(h.server->world);
        object = h.server->net.SpawnFromTemplate(TurnManagerTemplateName);
        ASSERT_NE(object, nullptr);
        room->turnManager = object->GetComponent<TurnManager>();
    }
    const Bytes bytes = ServerBytes();
    EXPECT_EQ(bytes.size(), withoutTurnManager + 1);  // id, then the index byte
    const auto read = Decode<RoomPtr>(bytes, &h.Server().Objects());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)->turnManager.Get(), object->GetComponent<TurnManager>());

    {
        engine::World::Scope scope(h.server->world);
        // The test still holds a shared pointer to the object, so the reference has to become
        // empty because of Destroy, not because the memory was released.
        h.server->net.Destroy(*object);
    }
    h.Round();
    EXPECT_FALSE(room->turnManager);
    EXPECT_EQ(ServerBytes().size(), withoutTurnManager);
}

TEST_F(RoomBytesTest, ReferencesTheReceiverDoesNotHaveReadAsNone) {
    // With no object table the references come back empty, yet the read succeeds. The second
    // member's colour is still right, which shows that the identity and index bytes are consumed
    // even when they resolve to nothing.
    const auto read = Decode<RoomPtr>(ServerBytes(), nullptr);
    ASSERT_TRUE(read.has_value());
    ASSERT_NE(*read, nullptr);
    EXPECT_FALSE((*read)->roomHost);
    ASSERT_EQ((*read)->roomPlayers.size(), 2u);
    EXPECT_FALSE((*read)->roomPlayers[0].roomPlayer);
    EXPECT_EQ((*read)->roomPlayers[1].roomPlayerColor, RoomPlayerColor::Red);
}

TEST_F(RoomBytesTest, ListsOfGamePlayerReferences) {
    engine::World::Scope scope(h.server->world);
    std::vector<GamePlayer*> players;
    for (std::size_t i = 0; i < 2; ++i)
        players.push_back(h.ServerPlayer(i).GetComponent<GamePlayer>());
    const Bytes bytes = Encode(players);
    EXPECT_EQ(bytes, Concat({Int32(2),
                             Encode(h.ServerPlayer(0).GetNetId()),
                             {2},
                             Encode(h.ServerPlayer(1).GetNetId()),
                             {2}}));
    EXPECT_EQ(Encode(std::vector<GamePlayer*>()), Int32(0));

    engine::World::Scope clientScope(h.clients[1]->world);
    const auto read = Decode<std::vector<GamePlayer*>>(bytes, &h.Client(1).Objects());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*read)[i], h.CopyOn(1, h.ServerPlayer(i))->GetComponent<GamePlayer>()) << i;
    }
    // A reference whose index names a component of another class reads as none.
    Bytes wrongIndex = bytes;
    // Bytes 0 to 3 are the count and 4 to 7 the first identity. The altered index names a
    // component that does exist on the player, so it is the class check that yields null, and the
    // list as a whole is still accepted.
    wrongIndex[8] = 1;  // the first reference's index: the room player
    const auto mixed = Decode<std::vector<GamePlayer*>>(wrongIndex, &h.Client(1).Objects());
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ((*mixed)[0], nullptr);
}

TEST_F(RoomBytesTest, RoomListRepeatsEachRoom) {
    const Bytes one = ServerBytes();
    engine::World::Scope scope(h.server->world);
    const Bytes list = Encode(std::vector<RoomPtr>{room, nullptr, room});
    // Elements share nothing: the same room listed twice is written out in full twice, with one
    // zero byte for the null between them.
    EXPECT_EQ(list, Concat({Int32(3), one, {0x00}, one}));
    const auto read = Decode<std::vector<RoomPtr>>(list, &h.Server().Objects());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[1], nullptr);
    EXPECT_EQ((*read)[2]->roomHost.Get(), Member(0));
}

TEST_F(RoomBytesTest, RefusesEveryTruncatedRoom) {
    const Bytes bytes = ServerBytes();
    // The whole room is 2623 + 10 = 2633 bytes, so prefixes of 1 to 2632 bytes are tried, which
    // cuts every field at each of its bytes.
    for (std::size_t size = 1; size < bytes.size(); ++size) {
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        engine::NetReader reader(prefix);
        RoomPtr read;
        ASSERT_FALSE(reader.Read(read)) << "refused at " << size << " of " << bytes.size();
    }
}

// Four bytes to overwrite, counted from the end of a room whose host is set.
struct CorruptCase {
    const char* what;
    std::size_t offsetFromEnd;  // of the 4 bytes to overwrite
    std::int32_t value;
};

TEST_F(RoomBytesTest, RefusesValuesOutsideTheirEnumerationsAndBrokenBoards) {
    const Bytes bytes = ServerBytes();
    // The tail: width, height, roomHost (5 bytes), maxPlayer, availability, status.
    const CorruptCase cases[] = {
        {"status 3", 4, 3},    {"status -1", 4, -1}, {"availability 2", 8, 2},
        {"height 13", 21, 13}, {"width 11", 25, 11}, {"width -10", 25, -10},
    };
    for (const CorruptCase& c : cases) {
        Bytes corrupt = bytes;
        const Bytes value = Int32(c.value);
        std::copy(value.begin(), value.end(),
                  corrupt.end() - static_cast<std::ptrdiff_t>(c.offsetFromEnd));
        // Decoding without an object table is no ground for refusal in itself, so a failure here
        // comes from the overwritten value.
        EXPECT_FALSE(Decode<RoomPtr>(corrupt).has_value()) << c.what;
    }

    // A member colour past None; the second member's colour ends the member list.
    const std::size_t membersAt = 1 + 2 + room->roomName.size() + 7 + 4;
    // Skips the count, the whole first member, and the second one's presence byte, identity and
    // index: 24 + 4 + 10 + 6 = 44 for this name.
    const std::size_t secondColorAt = membersAt + 4 + 10 + 6;
    for (std::int32_t color : {5, -1, 1000}) {
        Bytes corrupt = bytes;
        const Bytes value = Int32(color);
        std::copy(value.begin(), value.end(),
                  corrupt.begin() + static_cast<std::ptrdiff_t>(secondColorAt));
        EXPECT_FALSE(Decode<RoomPtr>(corrupt).has_value()) << "colour " << color;
    }

    // An absent cell inside the board: cell 17's presence byte cleared.
    {
        engine::World::Scope scope(h.server->world);
        const Bytes cell = Encode(room->grids[17]);  // its position (1, 7) is the room's alone
        Bytes holed = bytes;
        // A cell's encoding begins with its presence byte, so the start of the match is the byte
        // to clear. Cell 17 lies at 1 * 10 + 7 in the list.
        const auto at = std::search(holed.begin(), holed.end(), cell.begin(), cell.end());
        ASSERT_NE(at, holed.end());
        *at = 0x00;
        EXPECT_FALSE(Decode<RoomPtr>(holed).has_value()) << "absent cell";
    }
}

TEST(RoomRecordBytesTest, PlainRoomRoundTripsAndAbsentListsReadAsEmpty) {
    const Room plain;
    const Bytes bytes = Encode(plain);
    // One presence byte, two empty texts of two bytes, and ten four-byte values: the turn manager,
    // three list counts, width, height, host, maximum, availability and status. That makes 45.
    EXPECT_EQ(bytes.size(), 1u + 2 + 2 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4);
    const auto read = Decode<RoomPtr>(bytes);
    ASSERT_TRUE(read.has_value());
    ASSERT_NE(*read, nullptr);
    EXPECT_EQ(Encode(*read), bytes);

    // The room's lists are never absent in memory: an absent one reads as empty.
    Bytes absentLists = bytes;
    // The first list count follows the presence byte, two texts and the turn manager: 1 + 2 + 2 +
    // 4 = 9. With empty lists the next two counts come directly after it.
    for (std::size_t at : {9u, 13u, 17u}) std::fill_n(absentLists.begin() + at, 4, 0xFF);
    const auto withAbsent = Decode<RoomPtr>(absentLists);
    ASSERT_TRUE(withAbsent.has_value());
    EXPECT_TRUE((*withAbsent)->roomPlayers.empty());
    EXPECT_TRUE((*withAbsent)->grids.empty());
    EXPECT_TRUE((*withAbsent)->portalPositions.empty());
}

}  // namespace
}  // namespace ballfall
