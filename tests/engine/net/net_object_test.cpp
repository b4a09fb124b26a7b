#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

TEST(NetObjectTest, ABitBeyondTheComponentsFieldsIsRefused) {
    Wide wide;
    NetWriter delta;
    delta.WriteUInt64(std::uint64_t{1} << NetComponent::MaxReplicated);
    delta.WriteInt32(5);
    NetReader reader(delta.Bytes());
    EXPECT_FALSE(wide.CheckState(reader, false));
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

}  // namespace
}  // namespace engine::testing
