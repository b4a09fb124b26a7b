/*
 * Checks a number computed from the interface tree that stays equal while the picture is the same
 * and differs after a visible edit. The fixture builds one small page, and its Signature method
 * lays the page out before asking for the number. One test edits nothing, then only hidden parts;
 * the other applies a list of edits and compares the number before and after each.
 */
#include "engine/ui/draw_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace engine::ui {
namespace {

// A small page: a tinted box with a label, a button, a field and a hidden panel.
class DrawSignatureTest : public ::testing::Test {
protected:
    // Members are built in the order written and destroyed in reverse. The clock must stay above
    // the world that is given its address, and the world above the elements that refer into it.
    ManualClock clock;
    World world{World::Settings{.clock = &clock}};
    World::Scope scope{world};
    UiRoot& ui = world.EmplaceService<UiRoot>(world);
    Element& box = ui.Root().CreateChild("box");
    Image& image = box.AddComponent<Image>(Sprite{"ball"}, Color{10, 20, 30, 255});
    Element& label = box.CreateChild("label");
    Text& text = label.AddComponent<Text>("10", 20.0f);
    Element& control = ui.Root().CreateChild("control");
    Button& button = control.AddComponent<Button>([] {});
    Element& field = ui.Root().CreateChild("field");
    TextInput& input = field.AddComponent<TextInput>();
    Element& hidden = ui.Root().CreateChild("hidden");
    Image& hiddenImage = hidden.AddComponent<Image>();

    void SetUp() override { hidden.SetShown(false); }
    std::uint64_t Signature() {
        // Layout comes first so that a placement edited since the last call is worked out before
        // it is hashed.
        ui.Layout();
        return DrawSignature(ui);
    }
};

TEST_F(DrawSignatureTest, RestsWhileNothingChanges) {
    const std::uint64_t first = Signature();
    // A step with no edit must not count, so nothing that merely advances with each step may enter
    // the signature.
    world.Step();
    EXPECT_EQ(Signature(), first);
    // What is not shown does not count.
    hiddenImage.color = Color{1, 2, 3, 255};
    hidden.CreateChild("inside").AddComponent<Text>("unseen");
    EXPECT_EQ(Signature(), first);
}

TEST_F(DrawSignatureTest, ChangesWithEveryVisibleChange) {
    // The edits add up and are not undone, so their order matters: the image is recoloured before
    // it is disabled, and the label is edited and moved before it is hidden.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"image colour", [&] { image.color.a = 128; }},
        {"sprite", [&] { image.sprite = Sprite{"ball_used"}; }},
        {"image enabled", [&] { image.enabled = false; }},
        {"text", [&] { text.text = "20"; }},
        {"text colour", [&] { text.color = Color::White(); }},
        {"font size", [&] { text.fontSize = 21.0f; }},
        {"alignment", [&] { text.align = TextAlign::Left; }},
        {"position", [&] { box.placement.position.y += 0.5f; }},
        {"scale",
         [&] {
             box.placement.scale = Vec3{0.5f, 0.5f, 1.0f};
         }},
        {"rotation", [&] { label.placement.rotation = 90.0f; }},
        {"moved to another parent", [&] { label.SetParent(control); }},
        {"shown", [&] { label.SetShown(false); }},
        {"unhidden", [&] { hidden.SetShown(true); }},
        {"new child", [&] { box.CreateChild("more"); }},
        {"button", [&] { button.interactable = false; }},
        {"field text", [&] { input.SetText("abc"); }},
        {"placeholder", [&] { input.placeholder = "Room name"; }},
    };
    for (const auto& [name, change] : changes) {
        // Taken anew for each edit, so a failure points at that edit alone.
        const std::uint64_t before = Signature();
        change();
        EXPECT_NE(Signature(), before) << name;
    }
}

}  // namespace
}  // namespace engine::ui
