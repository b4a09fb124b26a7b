/*
 * Pins the byte form that NetWriter produces and NetReader takes back: numbers lowest byte first,
 * text behind a two-byte length, lists behind a four-byte count, shared records behind a presence
 * byte. The first tests compare exact bytes through Encode and Decode, then a mixed sequence
 * passes through one writer and one reader. Later tests feed cut, malformed and random bytes and
 * check that a refusal sticks. The last ones cover the Guid text form and the reuse of the scratch
 * writer.
 */
#include "engine/net/bytes.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/world.h"
#include "support/wire_bytes.h"

namespace engine {
namespace {

using engine::testing::Bytes;
using engine::testing::Decode;
using engine::testing::Encode;

// A record of the kind the game defines: fields only, the engine adds presence.
struct Cell {
    Vec2 pos;
    bool occupied = false;
    std::int32_t kind = 7;
    bool operator==(const Cell&) const = default;
};
// Serves both writing and reading, so the order here is the wire order: 8 bytes of pos, 1 of
// occupied, 4 of kind. The && stops at the first field that fails.
template <class Stream>
bool NetFields(Stream& s, FieldsOf<Stream, Cell> c) {
    return s(c.pos) && s(c.occupied) && s(c.kind);
}

enum class Colour : std::int32_t { Purple = 0, Red = 3 };

TEST(NetBytesTest, PrimitiveFormsAreExact) {
    EXPECT_EQ(Encode(std::int32_t{-2}), (Bytes{0xfe, 0xff, 0xff, 0xff}));
    // An enum travels as its underlying type, here four bytes.
    EXPECT_EQ(Encode(Colour::Red), (Bytes{3, 0, 0, 0}));
    EXPECT_EQ(Encode(true), Bytes{1});
    EXPECT_EQ(Encode(false), Bytes{0});
    // 2.0f is 0x40000000 and 3.0f is 0x40400000, so only the last bytes are non-zero.
    EXPECT_EQ(Encode(2.0f), (Bytes{0x00, 0x00, 0x00, 0x40}));
    EXPECT_EQ(Encode(Vec2(2.0f, 3.0f)), (Bytes{0, 0, 0, 0x40, 0, 0, 0x40, 0x40}));
    EXPECT_EQ(Encode(Vec3(1.0f, 2.0f, 3.0f)).size(), 12u);
    EXPECT_EQ(Encode(std::uint64_t{0x0102030405060708}), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(NetBytesTest, TextForms) {
    // The length field holds the byte count plus one, which leaves 0 to mean absent: empty text
    // writes 1, the five bytes of AB12C write 6.
    EXPECT_EQ(Encode(std::optional<std::string>()), (Bytes{0, 0}));
    EXPECT_EQ(Encode(std::string()), (Bytes{1, 0}));
    EXPECT_EQ(Encode(std::string("AB12C")), (Bytes{6, 0, 0x41, 0x42, 0x31, 0x32, 0x43}));
    auto absent = Decode<std::optional<std::string>>({0, 0});
    // The outer optional tells whether the decode succeeded, the inner one whether a text was
    // present.
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    EXPECT_EQ(Decode<std::string>({0, 0}), "");  // absent into a plain string
    // The length counts bytes, not characters: 3 announces the two bytes of one accented letter.
    EXPECT_EQ(Decode<std::string>({3, 0, 0xc3, 0xa9}), "\xc3\xa9");
}

TEST(NetBytesTest, ListAndRecordForms) {
    // An absent list is the count -1, distinct from the count 0 of an empty one.
    EXPECT_EQ(Encode(std::optional<std::vector<std::int32_t>>()), (Bytes{0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(Encode(std::vector<std::int32_t>()), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Encode(std::shared_ptr<Cell>()), Bytes{0});
    // In order: presence, 2.0f, 3.0f, occupied, then kind in four bytes.
    EXPECT_EQ(Encode(std::make_shared<Cell>(Cell{{2, 3}, true, 1})),
              (Bytes{1, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 1, 1, 0, 0, 0}));
    // An absent element inside a list is its own absent form.
    EXPECT_EQ(Encode(std::vector<std::shared_ptr<Cell>>{nullptr}), (Bytes{1, 0, 0, 0, 0}));
    // Any negative count is an absent list.
    auto absent = Decode<std::optional<std::vector<std::int32_t>>>({0xfb, 0xff, 0xff, 0xff});
    // These bytes are -5, not the -1 the writer produces.
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
}

TEST(NetBytesTest, ValuesRoundTrip) {
    std::vector<std::shared_ptr<Cell>> cells{std::make_shared<Cell>(Cell{{13, 9}, false, 2}),
                                             nullptr};
    NetWriter writer;
    writer.Write(cells);
    writer.Write(std::optional<Cell>(Cell{{1, 1}, true, -4}));
    writer.Write(std::string("h\xc3\xa9llo"));
    writer.Write(Colour::Purple);
    writer.Write(std::vector<Vec2>{{2, 3}, {4, 5}});
    ASSERT_TRUE(writer.Ok());

    // The bytes carry no type marks, so the reads must repeat the types and order of the writes.
    NetReader reader(writer.Bytes());
    std::vector<std::shared_ptr<Cell>> cellsBack;
    std::optional<Cell> cellBack;
    std::string text;
    // Starts as the other value, so a read that left it untouched would show.
    Colour colour = Colour::Red;
    std::vector<Vec2> portals;
    ASSERT_TRUE(reader.Read(cellsBack) && reader.Read(cellBack) && reader.Read(text) &&
                reader.Read(colour) && reader.Read(portals));
    EXPECT_TRUE(reader.AtEnd());
    ASSERT_EQ(cellsBack.size(), 2u);
    EXPECT_EQ(*cellsBack[0], *cells[0]);
    EXPECT_EQ(cellsBack[1], nullptr);
    EXPECT_EQ(cellBack, (Cell{{1, 1}, true, -4}));
    EXPECT_EQ(text, "h\xc3\xa9llo");
    EXPECT_EQ(colour, Colour::Purple);
    EXPECT_EQ(portals, (std::vector<Vec2>{{2, 3}, {4, 5}}));
}

TEST(NetBytesTest, BoolReadsAnyNonZeroAsTrue) { EXPECT_EQ(Decode<bool>({0x7f}), true); }

struct Malformed {
    const char* name;
    Bytes bytes;
};

// Each message must be refused as a whole: the read of the list of text fails.
TEST(NetBytesTest, ReaderRefusesMalformedMessages) {
    // A text length of 3 announces two bytes: 0x28 cannot continue 0xc3, and 0xc0 0xaf spells "/"
    // in more bytes than it needs. In the last case three texts need at least six bytes for their
    // lengths, but four follow.
    const Malformed cases[] = {
        {"empty", {}},
        {"count cut short", {2, 0, 0}},
        {"element missing", {1, 0, 0, 0}},
        {"text cut short", {1, 0, 0, 0, 4, 0, 'a', 'b'}},
        {"invalid utf-8", {1, 0, 0, 0, 3, 0, 0xc3, 0x28}},
        {"overlong utf-8", {1, 0, 0, 0, 3, 0, 0xc0, 0xaf}},
        {"count beyond bytes left", {0xff, 0xff, 0xff, 0x7f, 1, 0}},
        {"count of texts too big for the bytes", {3, 0, 0, 0, 1, 0, 1, 0}},
    };
    for (const Malformed& c : cases) {
        NetReader reader(c.bytes);
        std::vector<std::string> texts;
        EXPECT_FALSE(reader.Read(texts)) << c.name;
        EXPECT_FALSE(reader.Ok()) << c.name;
        std::int32_t later = 0;
        EXPECT_FALSE(reader.Read(later)) << c.name << ": a refused message stays refused";
    }
}

TEST(NetBytesTest, WriterRefusesTooLongText) {
    ManualClock clock;
    // The refusal is logged, so a world that records its log is made current to catch it. Output
    // is switched off meanwhile and must be switched on again at the end, as the switch is not
    // tied to this world.
    World world({.clock = &clock, .recordLog = true});
    World::Scope scope(world);
    SetLogOutputEnabled(false);

    NetWriter fits;
    fits.Write(std::string(NetWriter::MaxTextBytes, 'x'));
    EXPECT_TRUE(fits.Ok());
    EXPECT_EQ(fits.Size(), NetWriter::MaxTextBytes + 2);
    // Both length bytes are 0xff: the longest text plus one fills the field, so one byte more
    // could not be stated.
    EXPECT_EQ(fits.Bytes()[0], 0xff);
    EXPECT_EQ(fits.Bytes()[1], 0xff);

    NetWriter tooLong;
    tooLong.Write(std::string(NetWriter::MaxTextBytes + 1, 'x'));
    EXPECT_FALSE(tooLong.Ok());
    // Not even the length field of the refused text remains.
    EXPECT_TRUE(tooLong.Size() == 0);
    EXPECT_EQ(world.LogRecords().size(), 1u);
    EXPECT_EQ(world.LogRecords()[0].level, LogLevel::Error);
    SetLogOutputEnabled(true);
}

// Random bytes never crash the reader, never read past the end, and a read
// that succeeds consumed no more than it was given.
TEST(NetBytesTest, RandomBytesAreReadOrRefusedSafely) {
    // The fixed seed gives the same bytes on each run.
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(random() % 64);
        // About a quarter of the bytes are 0xff and the rest 0 to 7, so small counts, absent lists
        // and plausible lengths turn up often enough to get past the first check.
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xff : random() % 8);
        NetReader reader(bytes);
        std::optional<std::vector<std::shared_ptr<Cell>>> cells;
        std::vector<std::optional<std::string>> texts;
        if (reader.Read(cells) && reader.Read(texts)) {
            EXPECT_LE(reader.Position(), bytes.size());
        }
    }
}

TEST(GuidTest, TextFormOrdersBytesAsGroups) {
    Guid guid;
    // The bytes become 0x00, 0x11, 0x22 up to 0xff, so each one's place can be read off the text.
    for (std::size_t i = 0; i < Guid::Size; ++i) guid.bytes[i] = static_cast<std::uint8_t>(i * 17);
    // The first three groups print their bytes in reverse, the last two in stored order.
    EXPECT_EQ(guid.ToString(), "33221100-5544-7766-8899-aabbccddeeff");
    EXPECT_EQ(Guid::Parse("33221100-5544-7766-8899-AABBCCDDEEFF"), guid);
    EXPECT_EQ(Guid().ToString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(Guid::Empty().IsEmpty());
    EXPECT_FALSE(guid.IsEmpty());
    EXPECT_NE(guid, Guid::Empty());
    EXPECT_NE(std::hash<Guid>{}(guid), std::hash<Guid>{}(Guid()));
    EXPECT_EQ(Decode<Guid>(Encode(guid)), guid);
    // The wire keeps the stored order, unlike the text.
    EXPECT_EQ(Encode(guid)[1], 17);
}

// Apart from the empty text, the cases are one digit short, have a wrong separator, and hold a
// letter that is not hexadecimal.
TEST(GuidTest, ParseRefusesMalformedText) {
    for (const char* text :
         {"", "33221100-5544-7766-8899-aabbccddeef", "33221100x5544-7766-8899-aabbccddeeff",
          "3322110g-5544-7766-8899-aabbccddeeff"}) {
        EXPECT_FALSE(Guid::Parse(text).has_value()) << text;
    }
}

TEST(ScratchWriterTest, NestedScratchWritersNeverShareBytes) {
    // Kept past the outer writer's life only to compare addresses; it is never read through.
    const std::uint8_t* shared = nullptr;
    {
        const ScratchWriter outer;
        (*outer).WriteUInt32(7);
        {
            const ScratchWriter inner;
            // While the outer one is in use, a second must get a writer of its own, or its byte
            // would land among the outer one's.
            EXPECT_NE(&*inner, &*outer);
            EXPECT_EQ((*inner).Size(), 0u);
            (*inner).WriteByte(1);
        }
        EXPECT_EQ((*outer).Bytes(), (std::vector<std::uint8_t>{7, 0, 0, 0}));
        shared = (*outer).Bytes().data();
    }
    // The thread's writer is free again: the next one reuses it, emptied.
    const ScratchWriter next;
    EXPECT_EQ((*next).Size(), 0u);
    EXPECT_TRUE((*next).Ok());
    (*next).WriteByte(2);
    // The same address shows that emptying the writer kept its storage.
    EXPECT_EQ((*next).Bytes().data(), shared);
}

}  // namespace
}  // namespace engine
