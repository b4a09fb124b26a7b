// docs/PROTOCOL.md against the code: every byte example the document marks
// (ex:NAME) must be what the writers produce for the value or message it
// names, and every marked example must be checked here. The messages come
// from the walk-through game, played and recorded over the in-memory
// transport.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "doc_examples.h"
#include "matchmaking/room_bytes.h"
#include "online/game_templates.h"
#include "online/player_template.h"
#include "walkthrough_game.h"
#include "wire_names.h"

namespace ballfall::test {
namespace {

using engine::MessageKind;
using engine::testing::LoggedMessage;

// `what` is a set of characters, not a word: with a blank and a backtick, "`Player` " becomes
// "Player". The result is a view into `text`.
std::string_view Trim(std::string_view text, std::string_view what) {
    const auto first = text.find_first_not_of(what);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(what) - first + 1);
}

// ---- the reader of the document's examples ----------------------------------

TEST(DocExamples, ReadsTableRowsAndFencedBlocks) {
    // Only two of the candidates count. The heading, the separator and the unmarked row yield
    // nothing, and "ex:late" stands on the second line of its fence. Small hex digits are read as
    // well as capitals.
    const std::vector<DocExample> examples = ReadDocExamples(
        "| Example | Value | Bytes |\n"
        "|---|---|---|\n"
        "| `ex:two` | two bytes | `0A ff` |\n"
        "| not an example | `01` |\n"
        "```\n"
        "ex:block  a message\n"
        "01 | 02 03\n"
        "04\n"
        "```\n"
        "```\n"
        "no marker on the first line\n"
        "ex:late 05\n"
        "```\n");
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].name, "two");
    EXPECT_EQ(examples[0].line, 3);
    EXPECT_EQ(examples[0].bytes, (std::vector<std::uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(examples[1].name, "block");
    EXPECT_EQ(examples[1].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    for (const DocExample& example : examples) EXPECT_EQ(example.error, "") << example.name;
}

TEST(DocExamples, TellsWhatIsNotAByte) {
    // A bad token does not drop its example: both are returned with the reason in `error`.
    const std::vector<DocExample> examples = ReadDocExamples(
        "| `ex:short` | a nibble | `0A F` |\n"
        "```\n"
        "ex:word\n"
        "01 0x02\n"
        "```\n");
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].error, "not a byte: \"F\"");
    EXPECT_EQ(examples[1].error, "not a byte: \"0x02\"");
}

TEST(DocExamples, ReadsTableRowsOutsideFencedBlocks) {
    // Neither a bar inside a fence nor a bar in the middle of a line makes a table row.
    const std::vector<DocTableRow> rows = ReadTableRows(
        "| `Player` | a, b | 0x1c70fc20 |\n"
        "```\n"
        "| not | a row |\n"
        "```\n"
        "text | with a bar\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].line, 1);
    EXPECT_EQ(rows[0].cells, (std::vector<std::string>{"Player", "a, b", "0x1c70fc20"}));
}

// ---- the document ---------------------------------------------------------------

const std::vector<DocExample>& Document() {
    // Read once, on first use, and shared by the tests. An unreadable file leaves the list empty,
    // which the first assertion of EveryExampleReadsAndIsChecked reports.
    static const std::vector<DocExample> examples =
        ReadDocExamples(ReadTextFile(BALLFALL_PROTOCOL_DOC));
    return examples;
}

// The first example of that name. A name that stands twice is reported by
// EveryExampleReadsAndIsChecked.
std::optional<DocExample> DocumentExample(const std::string& name) {
    for (const DocExample& example : Document()) {
        if (example.name == name) return example;
    }
    return std::nullopt;
}

template <class T>
std::vector<std::uint8_t> BytesOf(const T& value) {
    // The type of the value chooses how it is written, so the cases below build values of the
    // exact type: an empty optional for an absent list, an empty vector for an empty one.
    engine::NetWriter writer;
    writer.Write(value);
    return writer.Take();
}

// Values the document shows, written by the writers the messages use.
const std::map<std::string, std::function<std::vector<std::uint8_t>()>>& ValueExamples() {
    // The keys are the names after the marker. EveryExampleReadsAndIsChecked demands that each of
    // them stands in the document, so a new case needs a new example there too.
    static const std::map<std::string, std::function<std::vector<std::uint8_t>()>> cases = {
        {"room-absent", [] { return BytesOf(RoomPtr()); }},
        {"list-absent", [] { return BytesOf(std::optional<std::vector<std::int32_t>>()); }},
        {"list-empty", [] { return BytesOf(std::vector<std::int32_t>()); }},
        {"text-absent", [] { return BytesOf(std::optional<std::string>()); }},
        {"text-empty", [] { return BytesOf(std::string()); }},
        {"text-AB12C", [] { return BytesOf(std::string("AB12C")); }},
        {"vec2-row1-col4", [] { return BytesOf(Vec2(1.0f, 4.0f)); }},
        {"ref-none", [] { return BytesOf(engine::NetRef<GamePlayer>()); }},
        {"gridinfo-rotate",
         [] {
             GridInfo cell;
             cell.pos = Vec2(2.0f, 3.0f);
             cell.isRotateObject = true;
             cell.rotate = Rotates::Right;
             return BytesOf(cell);
         }},
        {"players-red",
         [] {
             return BytesOf(Room::Players{{}, RoomPlayerColor::Red});
         }},
    };
    return cases;
}

// Which recorded message of the walk-through game an example shows: the
// `nth` (from 0) that matches every field given.
struct Pick {
    // Direction, connection and kind are always compared. The other filters apply only when they
    // differ from their defaults.
    bool toServer = false;
    engine::ConnectionId connection = 0;
    MessageKind kind = MessageKind::Call;
    engine::NetId netId = 0;  // 0: any object
    std::string call;         // Call messages: the call's name
    // -1 and not 0 stands for any, because component 0 is a real one, as the ball examples show.
    int entryMask = -1;       // State messages: the first entry's dirty mask
    int entryComponent = -1;  // State messages: the first entry's component
    int nth = 0;
};

// A hosts the room and B joins it, as the first commands below show.
constexpr engine::ConnectionId A = 1;
constexpr engine::ConnectionId B = 2;

// This helper and the next three fill Pick by position, so a field added or moved there has to be
// followed in each of them.
Pick ToClient(engine::ConnectionId c, MessageKind kind, engine::NetId id) {
    return {false, c, kind, id, {}, -1, -1, 0};
}
// With id 0 the call may be on any object. "rpc-left-room-other" gives 3 to pick the call made on
// object 3.
Pick CallTo(engine::ConnectionId c, std::string call, engine::NetId id = 0) {
    return {false, c, MessageKind::Call, id, std::move(call), -1, -1, 0};
}
Pick CallFrom(engine::ConnectionId c, std::string call) {
    return {true, c, MessageKind::Call, 0, std::move(call), -1, -1, 0};
}
// Takes the component before the mask, while Pick stores them the other way round. StateTo(A, 6,
// 0, 2) is a state of object 6 whose first entry is component 0 with mask 2.
Pick StateTo(engine::ConnectionId c, engine::NetId id, int component, int mask, int nth = 0) {
    return {false, c, MessageKind::State, id, {}, mask, component, nth};
}

// Works on a copy. Nth(CallTo(A, "TargetBallFall"), 1) is the second such call to A.
Pick Nth(Pick pick, int nth) {
    pick.nth = nth;
    return pick;
}

const std::map<std::string, Pick>& GameExamples() {
    // The object ids and the counts rest on the order in which the walk-through game creates
    // objects and sends messages; a change there moves them. "matchid-state", "final-scores" and
    // "left-matchid" differ only in the count: they are the first, second and fourth state of
    // object 2 to A with component 1 and mask 1.
    static const std::map<std::string, Pick> cases = {
        {"spawn-own-player", ToClient(A, MessageKind::Spawn, 2)},
        {"cmd-host-room", CallFrom(A, "CmdHostRoom")},
        {"matchid-state", StateTo(A, 2, 1, 1)},
        {"cmd-join-room", CallFrom(B, "CmdJoinRoom")},
        {"catch-error", CallTo(A, "CatchError")},
        {"cmd-select-color-red", CallFrom(B, "CmdSelectColor")},
        {"color-state", StateTo(B, 3, 2, 1)},
        {"spawn-ball", ToClient(A, MessageKind::Spawn, 6)},
        {"ready", CallFrom(A, "CmdSetPlayerStatus")},
        {"ball-waits", StateTo(A, 6, 0, 2)},
        {"turn-change", CallTo(A, "TurnChange")},
        {"turn-colour", CallTo(A, "TargetSetPlayerColor")},
        {"turn-text", CallTo(A, "TargetUpdateCurrentPlayerText")},
        {"score-line", CallTo(A, "TargetSetPlayerScoresText")},
        {"cmd-fall-ball", CallFrom(A, "CmdFallBall")},
        {"score-10", StateTo(A, 2, 2, 2)},
        {"ball-used", StateTo(A, 6, 0, 0x01)},
        {"ball-fall", CallTo(A, "TargetBallFall")},
        {"ball-rests", StateTo(A, 6, 0, 0x0A)},
        {"cmd-move-selector", CallFrom(B, "CmdMoveSelector")},
        {"selector-moved", StateTo(B, 5, 0, 1, 1)},
        {"portal-fall", Nth(CallTo(A, "TargetBallFall"), 1)},
        {"final-scores", StateTo(A, 2, 1, 1, 1)},
        {"game-finish", CallTo(A, "GameFinish")},
        {"destroy-selector", ToClient(A, MessageKind::Destroy, 5)},
        {"left-matchid", StateTo(A, 2, 1, 1, 3)},
        {"rpc-left-room-other", CallTo(A, "RpcLeftRoom", 3)},
    };
    return cases;
}

// The parts of a recorded message that a Pick looks at.
struct Heads {
    engine::NetId netId = 0;
    std::uint32_t callId = 0;
    // Stays at -1 for anything but a State message with an entry, so a Pick that asks for a
    // component or a mask cannot match it.
    int entryComponent = -1;
    int entryMask = -1;
};

Heads HeadsOf(const LoggedMessage& message) {
    Heads heads;
    // Reading starts after the first five bytes, so a message must have at least that many:
    // subspan does not check. The net id comes next for every kind, and the fields after it depend
    // on the kind.
    engine::NetReader r(std::span(message.bytes).subspan(5));
    (void)r.ReadUInt32(heads.netId);
    if (message.Kind() == MessageKind::Call) {
        std::uint8_t component = 0;
        (void)r.ReadByte(component);
        (void)r.ReadUInt32(heads.callId);
    } else if (message.Kind() == MessageKind::State) {
        std::uint8_t entries = 0;
        std::uint8_t component = 0;
        std::uint64_t mask = 0;
        // The reads are chained, so a message without entries or one that ends early leaves both
        // fields at -1. Only the first entry is looked at.
        if (r.ReadByte(entries) && entries > 0 && r.ReadByte(component) && r.ReadUInt64(mask)) {
            heads.entryComponent = component;
            // The masks asked for are small, the largest being 0x0A, bits 1 and 3 together, so an
            // int holds them.
            heads.entryMask = static_cast<int>(mask);
        }
    }
    return heads;
}

// The game is played once for the whole suite and the tests only read what it left behind, so they
// can run in any order. The members are static because each test gets a fixture object of its own.
class ProtocolDoc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        game = std::make_unique<WalkthroughGame>();
        // Only noted here. The tests that need the whole game assert it themselves.
        played = game->Play();
    }
    // Ends the game with the suite and does not leave it to the destruction of static objects.
    static void TearDownTestSuite() { game.reset(); }

    // The id of a call of the player object's classes, by name.
    static std::uint32_t CallId(const std::string& name) {
        engine::NetworkObject& player = game->h.ServerPlayer(0);
        // The casts give the list one element type. The first class that knows the name decides,
        // and 0 means that neither does.
        for (const engine::NetComponent* component :
             {static_cast<const engine::NetComponent*>(player.GetComponent<RoomPlayer>()),
              static_cast<const engine::NetComponent*>(player.GetComponent<GamePlayer>())}) {
            if (const std::uint32_t id = engine::testing::CallIdOf(*component, name)) return id;
        }
        return 0;
    }

    static const LoggedMessage* Find(const Pick& pick) {
        // The document's cases name calls, while messages carry ids, so the name is turned into an
        // id once before the search.
        const std::uint32_t callId = pick.call.empty() ? 0 : CallId(pick.call);
        int seen = 0;
        for (const LoggedMessage& message : game->Messages()) {
            if (message.toServer != pick.toServer || message.connection != pick.connection ||
                message.Kind() != pick.kind)
                continue;
            // Parsed only for messages that already fit by direction, connection and kind.
            const Heads heads = HeadsOf(message);
            if (pick.netId != 0 && heads.netId != pick.netId) continue;
            if (callId != 0 && heads.callId != callId) continue;
            if (pick.entryMask >= 0 && heads.entryMask != pick.entryMask) continue;
            if (pick.entryComponent >= 0 && heads.entryComponent != pick.entryComponent) continue;
            // Reached only when every filter fits, so `seen` counts matches and not messages: nth
            // = 1 skips one match and returns the next. The pointer leads into the game's record
            // and is good while the game lives.
            if (seen++ == pick.nth) return &message;
        }
        return nullptr;
    }

    static std::unique_ptr<WalkthroughGame> game;
    static bool played;
};

std::unique_ptr<WalkthroughGame> ProtocolDoc::game;
bool ProtocolDoc::played = false;

TEST_F(ProtocolDoc, EveryExampleReadsAndIsChecked) {
    // Stops here when nothing was read, as otherwise every case would be reported as missing.
    ASSERT_FALSE(Document().empty()) << "no examples read from " << BALLFALL_PROTOCOL_DOC;
    std::set<std::string> names;
    for (const DocExample& example : Document()) {
        EXPECT_EQ(example.error, "") << "ex:" << example.name << " (line " << example.line << ")";
        // insert gives false when the name is already in the set, which is how a second example of
        // the same name is found.
        EXPECT_TRUE(names.insert(example.name).second)
            << "ex:" << example.name << " stands twice (line " << example.line << ")";
        EXPECT_TRUE(ValueExamples().contains(example.name) || GameExamples().contains(example.name))
            << "ex:" << example.name << " (line " << example.line << ") is checked by no case here";
    }
    // The other direction: a case whose example was removed from the document fails here, since
    // the comparing tests skip it.
    for (const auto& [name, value] : ValueExamples()) {
        EXPECT_TRUE(names.contains(name)) << "ex:" << name << " is not in the document";
    }
    for (const auto& [name, pick] : GameExamples()) {
        EXPECT_TRUE(names.contains(name)) << "ex:" << name << " is not in the document";
    }
}

TEST_F(ProtocolDoc, ValueExamplesAreWhatTheWritersWrite) {
    for (const auto& [name, write] : ValueExamples()) {
        const std::optional<DocExample> example = DocumentExample(name);
        if (!example) continue;  // reported above
        // Compared as text, so a failure prints both sides in the form the document uses.
        EXPECT_EQ(HexText(example->bytes), HexText(write()))
            << "ex:" << name << " (line " << example->line << ")";
    }
}

TEST_F(ProtocolDoc, TheWalkthroughGameIsPlayedAsDescribed) {
    ASSERT_TRUE(played);
    // The document shows this identifier in its bytes, so the game has to come out with the same
    // one in every run.
    ASSERT_EQ(game->matchId, "PGA7T");
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(game->screens[c].results.size(), 1u) << "client " << c;
        // Both clients must show the same players, scores and order.
        const std::vector<ClientScreen::Result> finals{{RoomPlayerColor::Purple, 20, 0},
                                                       {RoomPlayerColor::Red, 30, 0}};
        EXPECT_EQ(game->screens[c].results[0], finals) << "client " << c;
    }
    EXPECT_EQ(game->maker->FindRoom("PGA7T"), nullptr) << "the finished room";
    // Checked before the lookup, which would also find nothing for a room that never existed.
    EXPECT_FALSE(game->secondMatchId.empty());
    EXPECT_EQ(game->maker->FindRoom(game->secondMatchId), nullptr) << "the room both left";
}

TEST_F(ProtocolDoc, GameExamplesAreTheRecordedMessages) {
    ASSERT_TRUE(played);
    // Used only to describe a message when a comparison fails.
    const WireNames names(*game->h.ServerPlayer(0).GetComponent<RoomPlayer>(),
                          *game->h.ServerPlayer(0).GetComponent<GamePlayer>());
    for (const auto& [name, pick] : GameExamples()) {
        const std::optional<DocExample> example = DocumentExample(name);
        if (!example) continue;  // reported above
        const LoggedMessage* message = Find(pick);
        // Has to stop the test, since the message is dereferenced next.
        ASSERT_NE(message, nullptr) << "ex:" << name << ": no such message in the recorded game";
        EXPECT_EQ(HexText(example->bytes), HexText(message->bytes))
            << "ex:" << name << " (line " << example->line << "), the recorded "
            << names.Describe(*message);
    }
}

// The tables of section 4 name every template and call with its id; both must
// be what the code computes, and no code call may be missing.
TEST_F(ProtocolDoc, IdentifierTablesAreTheCode) {
    const std::vector<DocTableRow> rows = ReadTableRows(ReadTextFile(BALLFALL_PROTOCOL_DOC));

    struct DocCall {
        std::string kind;
        std::string id;
        int line = 0;
    };
    // Entries are taken out as the code's calls are matched, so what is left at the end has no
    // counterpart in the code.
    std::map<std::string, DocCall> calls;          // by signature
    std::map<std::string, std::string> templates;  // name -> id
    for (const DocTableRow& row : rows) {
        const auto& cells = row.cells;
        // Call rows are told by their shape: four cells, a signature with a parenthesis in the
        // third and an id in the fourth. Rows of other tables are passed over, and a signature
        // listed twice keeps its last row.
        if (cells.size() == 4 && cells[2].find('(') != std::string::npos &&
            cells[3].starts_with("0x")) {
            calls[cells[2]] = {cells[1], cells[3], row.line};
        }
        // Template rows: "`A` / `.B`" names, "0x.. / 0x.." ids.
        if (cells.size() == 3 && cells[2].starts_with("0x")) {
            std::vector<std::string> names;
            std::vector<std::string> ids;
            std::istringstream nameText(cells[0]);
            for (std::string part; std::getline(nameText, part, '/');) {
                std::string name(Trim(part, " `"));
                // A name that starts with a dot borrows the first name of the cell up to its dot:
                // "A / .B" gives "A" and "A.B", and "A.B / .C" gives "A.B" and "A.C".
                if (name.starts_with('.') && !names.empty()) {
                    name = names.front().substr(0, names.front().find('.')) + name;
                }
                names.push_back(name);
            }
            std::istringstream idText(cells[2]);
            for (std::string part; std::getline(idText, part, '/');)
                ids.emplace_back(Trim(part, " "));
            // Names and ids are paired by position, so a row with unequal numbers of them cannot
            // be read.
            ASSERT_EQ(names.size(), ids.size()) << "line " << row.line;
            for (std::size_t k = 0; k < names.size(); ++k) templates[names[k]] = ids[k];
        }
    }

    engine::NetworkObject& player = game->h.ServerPlayer(0);
    for (const engine::NetComponent* component :
         {static_cast<const engine::NetComponent*>(player.GetComponent<PlayerManager>()),
          static_cast<const engine::NetComponent*>(player.GetComponent<RoomPlayer>()),
          static_cast<const engine::NetComponent*>(player.GetComponent<GamePlayer>())}) {
        for (const engine::CallInfo& call : component->RemoteCalls()->Calls()) {
            // Found by signature and not by name, so a changed parameter type shows up as a
            // missing call.
            const auto found = calls.find(call.signature);
            if (found == calls.end()) {
                ADD_FAILURE() << call.signature << " is not in the document's tables";
                continue;
            }
            const char* kind = call.kind == engine::CallKind::Command  ? "command"
                               : call.kind == engine::CallKind::Target ? "target"
                                                                       : "client";
            EXPECT_EQ(found->second.kind, kind)
                << call.signature << " (line " << found->second.line << ")";
            // The width of 10 includes the 0x, so the document must write eight small hex digits
            // with leading zeros: 255 is 0x000000ff.
            EXPECT_EQ(found->second.id, fmt::format("{:#010x}", call.id))
                << call.signature << " (line " << found->second.line << ")";
            // `found` is invalid from here on, so this has to come after the checks that read it.
            calls.erase(found);
        }
    }
    // Rows left over name calls the code does not have.
    for (const auto& [signature, call] : calls) {
        ADD_FAILURE() << signature << " (line " << call.line << ") is no call of the code";
    }

    std::vector<std::string> names{
        std::string(PlayerTemplateName), std::string(TurnManagerTemplateName),
        std::string(BallSelectorTemplateName), std::string(MatchMaker::TemplateName)};
    // There is one ball template per colour. The cast runs through the values 0 to 3 of
    // RoomPlayerColor.
    for (int c = 0; c < 4; ++c)
        names.push_back(PlayerBallTemplateName(static_cast<RoomPlayerColor>(c)));
    for (const std::string& name : names) {
        EXPECT_TRUE(templates.contains(name)) << name << " is not in the template table";
        // Asked again because operator[] would insert an empty id for a missing name and report
        // the same gap twice.
        if (templates.contains(name)) {
            // A template's id is the hash of its name, so renaming a template changes its id in
            // the document as well.
            EXPECT_EQ(templates[name], fmt::format("{:#010x}", engine::StableHash(name))) << name;
        }
    }
}

}  // namespace
}  // namespace ballfall::test
