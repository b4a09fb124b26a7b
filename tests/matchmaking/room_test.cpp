/*
 * Exercises the room record on its own: its display name, its member list, the colours members
 * hold, and the board it generates. Tests that need members take them from a fixture of unspawned
 * player objects, which owns those objects while the room refers to them through handles. Most
 * behaviour is driven by tables, where a row gives the starting state, the calls to make and the
 * state expected afterwards. The tests read and sometimes write the room's public fields directly,
 * so a state can be set up without going through its methods.
 */
#include "matchmaking/room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "board/board_generator.h"
#include "engine/world.h"
#include "online/turn_manager.h"
#include "room_test_support.h"

namespace ballfall {
namespace {

using Color = RoomPlayerColor;

using test::TestRoomPlayers;

struct NameCase {
    // Becomes the suffix of the generated test name, so it must be unique in its table and use
    // only letters, digits and underscores.
    const char* name;
    // No name and an empty name are separate inputs, though both end up as "Room".
    std::optional<std::string> given;
    std::string expected;
};

class RoomNameTest : public testing::TestWithParam<NameCase> {};

// The name is the given text, then ":#", then the match id. Text made up wholly of white space
// falls back to "Room", so "   " gives "Room:#AB12C". Anything else is kept untrimmed, so " Fun "
// keeps both its spaces.
TEST_P(RoomNameTest, BuildsTheDisplayName) {
    TestRoomPlayers players;
    const Room room("AB12C", GetParam().given, players[0]);
    EXPECT_EQ(room.roomName, GetParam().expected);
    EXPECT_EQ(room.matchId, "AB12C");
}

INSTANTIATE_TEST_SUITE_P(
    Names, RoomNameTest,
    testing::Values(NameCase{"plain", "Fun", "Fun:#AB12C"},
                    NameCase{"absent", std::nullopt, "Room:#AB12C"},
                    NameCase{"empty", "", "Room:#AB12C"}, NameCase{"spaces", "   ", "Room:#AB12C"},
                    NameCase{"padded_kept_as_is", " Fun ", " Fun :#AB12C"},
                    NameCase{"inner_space", "a b", "a b:#AB12C"},
                    NameCase{"ascii_white_space", "\t\n\v\f\r", "Room:#AB12C"},
                    // no-break space, ideographic space, line separator,
                    // medium mathematical space, ogham mark, next line, en quad
                    NameCase{"unicode_white_space", "\u00A0\u3000\u2028\u205F\u1680\u0085\u2000",
                             "Room:#AB12C"},
                    // zero-width space has no White_Space property
                    NameCase{"zero_width_space_is_content", "\u200B", "\u200B:#AB12C"},
                    NameCase{"accented", "\u00E9t\u00E9", "\u00E9t\u00E9:#AB12C"},
                    NameCase{"invalid_utf8_is_content", "\xFF ", "\xFF :#AB12C"}),
    [](const testing::TestParamInfo<NameCase>& p) { return p.param.name; });

// A default room has no members and a maxPlayer of 0, yet it must read as Empty rather than as
// full at 0 of 0.
TEST(RoomTest, PlainConstructionIsAnEmptyUnhostedRoom) {
    const Room room;
    EXPECT_TRUE(room.roomName.empty());
    EXPECT_TRUE(room.matchId.empty());
    EXPECT_FALSE(room.turnManager);
    EXPECT_TRUE(room.roomPlayers.empty());
    EXPECT_TRUE(room.grids.empty());
    EXPECT_TRUE(room.portalPositions.empty());
    EXPECT_EQ(room.width, 10);
    EXPECT_EQ(room.height, 14);
    EXPECT_FALSE(room.roomHost);
    EXPECT_EQ(room.maxPlayer, 0);
    EXPECT_EQ(room.roomAvailability, RoomAvailability::Empty);
    EXPECT_EQ(room.roomStatus, RoomStatus::Waiting);
}

// The host is stored as an ordinary first member with no colour yet. Empty here means "not full":
// one member out of two still counts as Empty.
TEST(RoomTest, HostedRoomHoldsItsHostAlone) {
    TestRoomPlayers players;
    const Room room("AB12C", "Fun", players[0]);
    // Stops the test on a wrong size, since the next lines index the first member.
    ASSERT_EQ(room.roomPlayers.size(), 1u);
    EXPECT_EQ(room.roomPlayers[0].roomPlayer.Get(), players[0]);
    EXPECT_EQ(room.roomPlayers[0].roomPlayerColor, Color::None);
    EXPECT_EQ(room.roomHost.Get(), players[0]);
    EXPECT_EQ(room.maxPlayer, 2);
    EXPECT_EQ(room.width, 10);
    EXPECT_EQ(room.height, 14);
    EXPECT_EQ(room.roomAvailability, RoomAvailability::Empty);
    EXPECT_EQ(room.roomStatus, RoomStatus::Waiting);
    EXPECT_FALSE(room.turnManager);
    EXPECT_TRUE(room.grids.empty());
}

// Joins (n) and leaves (-n) of player n, applied in order to a room hosted by player 0.
struct AvailabilityCase {
    const char* name;
    std::vector<int> steps;
    // Player numbers in the order the room should list them; the comparison is order-sensitive.
    std::vector<std::size_t> members;
    RoomAvailability expected;
};

class RoomAvailabilityTest : public testing::TestWithParam<AvailabilityCase> {};

// Joining neither refuses a third member nor filters duplicates. In the row {1, 1, -1} the list
// grows to 0, 1, 1, and the leave takes out a single entry, so 0, 1 remain and the room is still
// Full.
TEST_P(RoomAvailabilityTest, FollowsTheMemberCount) {
    TestRoomPlayers players;
    Room room("AB12C", "Fun", players[0]);
    for (int step : GetParam().steps) {
        // Zero counts as a join, because -0 equals 0. A row therefore cannot express player 0
        // leaving.
        if (step >= 0) {
            room.AddPlayer(players[static_cast<std::size_t>(step)]);
        } else {
            room.RemovePlayer(players[static_cast<std::size_t>(-step)]);
        }
    }
    std::vector<RoomPlayer*> expectedMembers;
    for (std::size_t i : GetParam().members) expectedMembers.push_back(players[i]);
    std::vector<RoomPlayer*> members;
    for (const Room::Players& member : room.roomPlayers) members.push_back(member.roomPlayer.Get());
    EXPECT_EQ(members, expectedMembers);
    EXPECT_EQ(room.roomAvailability, GetParam().expected);
}

// The host's own departure is the test after this table.
INSTANTIATE_TEST_SUITE_P(
    JoinsAndLeaves, RoomAvailabilityTest,
    testing::Values(
        AvailabilityCase{"second_join_fills", {1}, {0, 1}, RoomAvailability::Full},
        AvailabilityCase{"joiner_leaves", {1, -1}, {0}, RoomAvailability::Empty},
        AvailabilityCase{"third_join_stays_full", {1, 2}, {0, 1, 2}, RoomAvailability::Full},
        AvailabilityCase{"non_member_leaves", {-3}, {0}, RoomAvailability::Empty},
        AvailabilityCase{"leave_and_rejoin", {1, -1, 2}, {0, 2}, RoomAvailability::Full},
        AvailabilityCase{"same_player_twice", {1, 1, -1}, {0, 1}, RoomAvailability::Full}),
    [](const testing::TestParamInfo<AvailabilityCase>& p) { return p.param.name; });

TEST(RoomTest, HostLeavingEmptiesTheRoomAndLeavesTheOther) {
    TestRoomPlayers players;
    Room room("AB12C", "Fun", players[0]);
    room.AddPlayer(players[1]);
    room.RemovePlayer(players[0]);
    ASSERT_EQ(room.roomPlayers.size(), 1u);
    EXPECT_EQ(room.roomPlayers[0].roomPlayer.Get(), players[1]);
    EXPECT_EQ(room.roomAvailability, RoomAvailability::Empty);
    room.RemovePlayer(players[1]);
    EXPECT_TRUE(room.roomPlayers.empty());
    EXPECT_EQ(room.roomAvailability, RoomAvailability::Empty);
}

TEST(RoomTest, RemovingRecomputesAvailabilityEvenForANonMember) {
    TestRoomPlayers players;
    Room room("AB12C", "Fun", players[0]);
    room.AddPlayer(players[1]);
    room.maxPlayer = 3;  // changed behind the room's back
    // Two of two was Full after the join. This call finds nobody to remove but still recounts, and
    // two of three gives Empty.
    room.RemovePlayer(players[5]);
    EXPECT_EQ(room.roomPlayers.size(), 2u);
    EXPECT_EQ(room.roomAvailability, RoomAvailability::Empty);
}

// Two members hold `before`; member `requester` (2 = a non-member) asks for
// `requested`.
struct ColorCase {
    const char* name;
    std::array<Color, 2> before;
    std::size_t requester;
    // A plain integer, so that rows can ask for values outside the enumeration, such as 5, 1000 or
    // -1. In range, 0 is Purple, 2 Blue, 3 Red and 4 None.
    std::int32_t requested;
    std::array<Color, 2> after;
};

class RoomColorTest : public testing::TestWithParam<ColorCase> {};

// A colour is granted only if no member holds it, and the requester's own entry counts as a
// holder. With {P, Y}, member 0 asking for Purple again finds it taken and gets Blue, the first
// colour nobody holds. None follows the same rule: it is granted when nobody has it, otherwise the
// first free colour is given.
TEST_P(RoomColorTest, GrantsTheColorOrTheFirstFreeOne) {
    TestRoomPlayers players;
    Room room("AB12C", "Fun", players[0]);
    room.AddPlayer(players[1]);
    // Written straight into the entries, so the game players do not learn of these colours.
    room.roomPlayers[0].roomPlayerColor = GetParam().before[0];
    room.roomPlayers[1].roomPlayerColor = GetParam().before[1];

    room.SetPlayerColor(players[GetParam().requester], static_cast<Color>(GetParam().requested));

    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(room.roomPlayers[i].roomPlayerColor, GetParam().after[i]) << "member " << i;
        // The game player follows the member's colour when it changed.
        if (i == GetParam().requester) {
            // Every row with a member as requester changes that member's colour. A row that left
            // it unchanged would compare against a game player that was never told the starting
            // colour.
            EXPECT_EQ(players.Game(i)->color.Get(), GetParam().after[i]) << "game player " << i;
        }
    }
}

constexpr auto P = Color::Purple;
constexpr auto Y = Color::Yellow;
constexpr auto B = Color::Blue;
constexpr auto R = Color::Red;
constexpr auto N = Color::None;

INSTANTIATE_TEST_SUITE_P(
    Colors, RoomColorTest,
    testing::Values(ColorCase{"free_color_granted", {N, N}, 0, 3, {R, N}},
                    ColorCase{"taken_by_other_gives_first_free", {P, N}, 1, 0, {P, Y}},
                    ColorCase{"own_color_again_with_other_none", {P, N}, 0, 0, {Y, N}},
                    ColorCase{"own_color_again_with_other_yellow", {P, Y}, 0, 0, {B, Y}},
                    ColorCase{"none_while_none_is_held", {N, N}, 0, 4, {P, N}},
                    ColorCase{"none_while_nobody_holds_it", {P, Y}, 1, 4, {P, N}},
                    ColorCase{"switch_to_a_free_color", {P, Y}, 1, 2, {P, B}},
                    ColorCase{"non_member_changes_nothing", {P, N}, 2, 1, {P, N}},
                    ColorCase{"value_past_none_gives_first_free", {P, N}, 1, 5, {P, Y}},
                    ColorCase{"large_value_gives_first_free", {N, N}, 0, 1000, {P, N}},
                    ColorCase{"negative_value_gives_first_free", {P, Y}, 1, -1, {P, B}}),
    [](const testing::TestParamInfo<ColorCase>& p) { return p.param.name; });

struct UsedColorsCase {
    // One colour per member, in joining order. The fixture makes six players by default, so a
    // longer row would throw when indexing them.
    std::vector<Color> colors;
    Color available;
    std::vector<Color> used;
};

// Used colours come back in member order, not colour order, and None is left out: {Y, P} stays {Y,
// P}, while {N, R} gives just {R}. Once all four colours are held, the available one is None.
TEST(RoomTest, ReportsAvailableAndUsedColors) {
    const UsedColorsCase cases[] = {
        {{P, Y}, B, {P, Y}},
        {{Y, P}, B, {Y, P}},
        {{N, N}, P, {}},
        {{N, R}, P, {R}},
        {{P, Y, B, R}, N, {P, Y, B, R}},
        {{P, Y, B, R, N}, N, {P, Y, B, R}},
    };
    TestRoomPlayers players;
    for (const UsedColorsCase& c : cases) {
        // Starts afresh for each row, while the players are shared. Its maxPlayer of 0 does not
        // stop members from being added.
        Room room;
        for (std::size_t i = 0; i < c.colors.size(); ++i) {
            room.AddPlayer(players[i]);
            room.roomPlayers[i].roomPlayerColor = c.colors[i];
        }
        EXPECT_EQ(room.GetAvailableColor(), c.available) << "members " << c.colors.size();
        EXPECT_EQ(room.GetUsedColors(), c.used) << "members " << c.colors.size();
    }
}

// Once its object is dropped, a member's handle compares equal to null, so passing nullptr finds
// that entry. It can still be recoloured and removed, and the host's entry is untouched.
TEST(RoomTest, AMemberWhoseRoomPlayerIsGoneIsNone) {
    TestRoomPlayers players;
    Room room("AB12C", "Fun", players[0]);
    room.AddPlayer(players[1]);
    room.roomPlayers[1].roomPlayerColor = Color::Blue;
    players.Drop(1);
    EXPECT_FALSE(room.roomPlayers[1].roomPlayer);
    EXPECT_TRUE(room.HasMember(nullptr));
    room.SetPlayerColor(nullptr, Color::Red);  // no game player to reach: only the member changes
    EXPECT_EQ(room.roomPlayers[1].roomPlayerColor, Color::Red);
    room.RemovePlayer(nullptr);
    ASSERT_EQ(room.roomPlayers.size(), 1u);
    EXPECT_EQ(room.roomPlayers[0].roomPlayer.Get(), players[0]);
}

TEST(RoomTest, GeneratesItsBoardWithTheSharedGeneratorFromTheWorldsSource) {
    engine::World world(engine::World::Settings{.seed = 11});
    // The fixture below opens a scope on its own world, but only within its constructor. This one
    // must be in force when the board is generated, so that the draws come from the source seeded
    // with 11.
    engine::World::Scope scope(world);
    TestRoomPlayers players;
    Room room("AB12C", "Fun", players[0]);
    room.CreateRandomRoom(10, 14);

    ASSERT_EQ(room.grids.size(), 140u);
    for (std::int32_t r = 0; r < 14; ++r) {
        for (std::int32_t c = 0; c < 10; ++c) {
            // Cells are stored row by row, ten to a row, and pos holds the row first: row 2,
            // column 3 is index 23 with pos (2, 3).
            const GridInfo& cell = room.grids[static_cast<std::size_t>(r * 10 + c)];
            EXPECT_EQ(Vec2(cell.pos), Vec2(static_cast<float>(r), static_cast<float>(c)));
        }
    }
    ASSERT_EQ(room.portalPositions.size(), 4u);

    // Repeats the generation from an equal seed. Cells must come before portals, as both calls
    // draw from the same source and another order would shift the values each one gets.
    engine::Random replay(11);
    GridList grids;
    std::vector<Vec2> portals;
    BoardGenerator::CreateCells(replay, 10, 14, grids);
    BoardGenerator::CreatePortals(replay, 10, 4, grids, portals);
    for (std::size_t i = 0; i < grids.size(); ++i) EXPECT_EQ(room.grids[i], grids[i]) << i;
    EXPECT_EQ(room.portalPositions, portals);
}

}  // namespace
}  // namespace ballfall
