#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/net_templates.h"
#include "engine/net/sync_field.h"

namespace engine::testing {
namespace {

// A component with the most replicated fields a component may have, so that
// the last one's bit is the highest the component keeps.
template <std::size_t... I>
struct ManyFields {
    explicit ManyFields(NetComponent* owner) : fields{((void)I, SyncVar<std::int32_t>(owner))...} {}
    SyncVar<std::int32_t> fields[sizeof...(I)];
};

template <std::size_t... I>
ManyFields<I...> MakeFields(NetComponent* owner, std::index_sequence<I...>);

class Wide : public NetComponent {
public:
    decltype(MakeFields(nullptr, std::make_index_sequence<NetComponent::MaxReplicated>())) many{
        this};
};

TEST(NetObjectTest, TheLastOfTheMostFieldsAComponentMayHaveTravelsInTheDelta) {
    Wide wide;
    wide.many.fields[NetComponent::MaxReplicated - 1] = 9;
    wide.many.fields[0] = 1;
    EXPECT_EQ(wide.DirtyMask(), (std::uint64_t{1} << 31) | 1u);

    NetWriter delta;
    wide.WriteDeltaState(delta);
    const std::vector<std::uint8_t> expected = {1, 0, 0, 0x80, 0, 0, 0, 0,  // mask: bits 0, 31
                                                1, 0, 0, 0,                 // field 0
                                                9, 0, 0, 0};                // field 31
    EXPECT_EQ(delta.Bytes(), expected);

    Wide copy;
    NetReader reader(delta.Bytes());
    ASSERT_TRUE(copy.CheckState(reader, false));
    NetReader again(delta.Bytes());
    copy.ApplyState(again, false);
    EXPECT_EQ(copy.many.fields[NetComponent::MaxReplicated - 1].Get(), 9);
    EXPECT_EQ(copy.many.fields[0].Get(), 1);
}

// A field whose full state its component works out (`FullValue`), beside
// one that holds its own.
class Derived : public NetComponent {
public:
    [[nodiscard]] std::int32_t Doubled() const { return plain.Get() * 2; }
    SyncVar<std::int32_t> plain{this, 0};
    SyncVar<std::int32_t, nullptr, &Derived::Doubled> worked{this, 0};
};

TEST(NetObjectTest, AFieldWithAFullValueCarriesItInTheFullStateAndItsOwnInADelta) {
    Derived derived;
    derived.plain = 3;
    derived.worked.SetWithoutDelta(5);

    NetWriter full;
    derived.WriteFullState(full);
    const std::vector<std::uint8_t> fullBytes = {3, 0, 0, 0,   // plain
                                                 6, 0, 0, 0};  // worked: Doubled, not 5
    EXPECT_EQ(full.Bytes(), fullBytes);

    derived.ClearChanges();
    derived.worked = 7;
    NetWriter delta;
    derived.WriteDeltaState(delta);
    const std::vector<std::uint8_t> deltaBytes = {2, 0, 0, 0, 0, 0, 0, 0,  // mask: worked
                                                  7, 0, 0, 0};             // the held value
    EXPECT_EQ(delta.Bytes(), deltaBytes);

    Derived copy;
    NetReader reader(full.Bytes());
    ASSERT_TRUE(copy.CheckState(reader, true));
    NetReader again(full.Bytes());
    copy.ApplyState(again, true);
    EXPECT_EQ(copy.plain.Get(), 3);
    EXPECT_EQ(copy.worked.Get(), 6);
}

TEST(NetObjectTest, ABitBeyondTheComponentsFieldsIsRefused) {
    Wide wide;
    NetWriter delta;
    delta.WriteUInt64(std::uint64_t{1} << NetComponent::MaxReplicated);
    delta.WriteInt32(5);
    NetReader reader(delta.Bytes());
    EXPECT_FALSE(wide.CheckState(reader, false));
}

// One field past the most: the component's declaration is wrong, and its
// first construction stops the program in every build (a bit past the kept
// 32 would otherwise be lost from every delta).
class TooWide : public NetComponent {
public:
    decltype(MakeFields(nullptr, std::make_index_sequence<NetComponent::MaxReplicated + 1>())) many{
        this};
};

TEST(NetObjectDeathTest, AComponentWithTooManyFieldsStopsAtItsFirstConstruction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ TooWide tooWide; }, "Too many replicated members in one component");
}

// Records its destruction, so that the order of an object's teardown shows.
class Ordered : public NetComponent {
public:
    Ordered(std::vector<int>& log, int id) : _log(log), _id(id) {}
    ~Ordered() override { _log.push_back(_id); }

private:
    std::vector<int>& _log;
    int _id;
};

TEST(NetObjectTest, ComponentsAreFoundByIndexAndDestroyedInTheOrderTheyWereAdded) {
    static const std::string name = "Ordered";
    std::vector<int> log;
    {
        NetworkObject object(name);
        for (int i = 0; i < 5; ++i) object.AddComponent<Ordered>(log, i);
        ASSERT_EQ(object.ComponentCount(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            ASSERT_NE(object.ComponentAt(i), nullptr);
            EXPECT_EQ(object.ComponentAt(i)->ComponentIndex(), i);
            EXPECT_EQ(&object.ComponentAt(i)->Object(), &object);
        }
        EXPECT_EQ(object.ComponentAt(5), nullptr);
        EXPECT_EQ(object.TemplateName(), "Ordered");
    }
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
}

// A component much larger than the others, to overflow what a template's
// first object left room for.
class Bulky : public Ordered {
public:
    using Ordered::Ordered;
    std::int32_t payload[64] = {};
};

TEST(NetObjectTest, ObjectsOfATemplateWhoseBuildGrowsKeepEveryComponentWhole) {
    // A template's later objects share one allocation sized by its first;
    // a build that adds more, or larger, components than that one did must
    // still get all of them, each whole, destroyed in order.
    NetTemplates templates;
    std::vector<int> log;
    int built = 0;
    templates.Register("Growing", [&](NetworkObject& o) {
        o.AddComponent<Ordered>(log, 0);
        if (built++ == 0) return;
        o.AddComponent<Bulky>(log, 1);
        for (int i = 2; i < 6; ++i) o.AddComponent<Ordered>(log, i);
    });
    std::vector<std::shared_ptr<NetworkObject>> objects;
    for (int n = 0; n < 3; ++n) objects.push_back(templates.Instantiate("Growing"));
    for (std::size_t n = 1; n < objects.size(); ++n) {
        NetworkObject& object = *objects[n];
        ASSERT_EQ(object.ComponentCount(), 6u);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(object.ComponentAt(i)->ComponentIndex(), i);
        auto* bulky = dynamic_cast<Bulky*>(object.ComponentAt(1));
        ASSERT_NE(bulky, nullptr);
        bulky->payload[63] = 7;
        EXPECT_EQ(object.GetComponent<Bulky>(), bulky);
    }
    log.clear();
    objects[2].reset();
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // A reference that outlives its object reads as none.
    NetRef<Ordered> kept(dynamic_cast<Ordered*>(objects[1]->ComponentAt(3)));
    ASSERT_TRUE(kept);
    objects[1].reset();
    EXPECT_FALSE(kept);
    // A walk over many references asks for their memory ahead: that reads
    // nothing, so it is safe on one whose object (and component) is gone,
    // and on none.
    kept.Prefetch();
    NetRef<Ordered>().Prefetch();
    EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace engine::testing
