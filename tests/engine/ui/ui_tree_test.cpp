/*
 * Checks how the UI tree delivers notices, lays out and orders its elements, and routes clicks,
 * keys and typed text. Each test builds elements under the root of a UiRoot, a service of a World
 * whose clock moves only when the test advances it. Components report into logs or counters held
 * by the test, and most expectations compare whole sequences, so a changed order fails as surely
 * as a missing notice. Start, update and final removal need a world step, while showing, hiding,
 * clicks and keys act at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace engine::ui {
namespace {

// Records every notice it receives, with its element's name.
class Recorder : public Component {
public:
    explicit Recorder(std::vector<std::string>& log) : _log(log) {}
    // Read only by OnCreated, so it has to be set before that notice is delivered; a later change
    // leaves no trace in the log.
    std::string config;

protected:
    void OnCreated() override { Write("created:" + config); }
    void OnStart() override { Write("start"); }
    void OnShown() override { Write("shown"); }
    void OnHidden() override { Write("hidden"); }
    void OnRemoved() override { Write("removed"); }
    void Update() override { Write("update"); }

private:
    // The element's name goes first, so recorders on several elements can share one log and still
    // be told apart.
    void Write(const std::string& what) { _log.push_back(GetElement().Name() + " " + what); }
    std::vector<std::string>& _log;
};

class UiTreeTest : public ::testing::Test {
protected:
    // The order of these members matters: the world takes the clock's address, and the scope and
    // the UiRoot need the world, so each must be built before the next.
    ManualClock clock;
    World world{World::Settings{.clock = &clock}};
    World::Scope scope{world};
    UiRoot& ui = world.EmplaceService<UiRoot>(world);
    std::vector<std::string> log;

    // The clock moves before the step, so each step sees 0.016 s pass, about one frame at 60 per
    // second.
    void Step() {
        clock.Advance(0.016);
        world.Step();
    }
};

TEST_F(UiTreeTest, NoticesArriveInOrderAndTemplatesConfigureBeforeCreated) {
    Template panel = [this](Element& parent) -> Element& {
        Element& element = parent.CreateChild("panel");
        auto& recorder = element.AddComponent<Recorder>(log);
        recorder.config = "configured";  // set after AddComponent, seen by OnCreated
        return element;
    };
    // Both notices are in the log when Instantiate returns, with no step in between.
    Element& element = Instantiate(panel, ui.Root());
    EXPECT_EQ(log, (std::vector<std::string>{"panel created:configured", "panel shown"}));

    log.clear();
    // Start comes once, in the first step and just ahead of that step's update; the second step
    // adds an update alone.
    Step();
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"panel start", "panel update", "panel update"}));

    log.clear();
    // Hiding the root reaches the panel below it. The step taken while hidden logs no update, and
    // showing again does not repeat start.
    ui.Root().SetShown(false);
    Step();
    ui.Root().SetShown(true);
    // Remove only marks the element, so the reference stays usable for the checks below until the
    // next step ends.
    element.Remove();
    EXPECT_EQ(log, (std::vector<std::string>{"panel hidden", "panel shown"}));
    EXPECT_TRUE(element.IsRemoved());
    EXPECT_EQ(ui.Root().Children().size(), 1u);  // removal waits for the end of the frame

    log.clear();
    // The marked element still gets this step's update; only then is it hidden, told of its
    // removal and taken out of the root's children.
    Step();
    EXPECT_EQ(log, (std::vector<std::string>{"panel update", "panel hidden", "panel removed"}));
    EXPECT_TRUE(ui.Root().Children().empty());
}

TEST_F(UiTreeTest, RemovalTakesChildrenAndWeakReferencesExpire) {
    Element& parent = ui.Root().CreateChild("parent");
    Element& child = parent.CreateChild("child");
    child.AddComponent<Recorder>(log);
    // A weak reference does not keep the component alive, so it can show that the component was
    // really destroyed and not merely detached.
    std::weak_ptr<Recorder> weak = child.GetComponentWeak<Recorder>();
    Element& other = ui.Root().CreateChild("other");
    // After moving there and back the child belongs to its first parent again: removing that
    // parent must take the child along and leave the other element untouched.
    child.SetParent(other);
    child.SetParent(parent);
    parent.Remove();
    Step();
    EXPECT_TRUE(weak.expired());
    ASSERT_EQ(ui.Root().Children().size(), 1u);
    EXPECT_EQ(ui.Root().Children()[0].get(), &other);
    EXPECT_EQ(log.back(), "child removed");
}

TEST_F(UiTreeTest, HidingAParentHidesOnlyChildrenThatWereShown) {
    Element& parent = ui.Root().CreateChild("parent");
    Element& shownChild = parent.CreateChild("a");
    Element& hiddenChild = parent.CreateChild("b");
    shownChild.AddComponent<Recorder>(log);
    // Hidden by its own flag before the parent changes, so there are two separate reasons for it
    // not to show.
    hiddenChild.SetShown(false);
    hiddenChild.AddComponent<Recorder>(log);
    // Drops the notices from setting up, leaving only what the parent's two changes cause.
    log.clear();
    parent.SetShown(false);
    parent.SetShown(true);
    // Nothing is logged for b: its own flag stays off, so hiding or showing the parent does not
    // change whether it can be seen.
    EXPECT_EQ(log, (std::vector<std::string>{"a hidden", "a shown"}));
    EXPECT_FALSE(hiddenChild.IsShownInHierarchy());
}

TEST_F(UiTreeTest, GridLayoutPlacesChildrenRowByRowInCreationOrder) {
    Element& board = ui.Root().CreateChild("board");
    // With anchor and pivot at zero the board starts at the origin, so the expected rects are
    // plain cell offsets.
    board.placement = Placement{.anchor = {0, 0}, .pivot = {0, 0}, .size = {100, 100}};
    auto& grid = board.AddComponent<GridLayout>();
    // Child i goes to column i % 3 and row i / 3. Child 4 is in column 1 of row 1, which gives x =
    // 1 * 10 and y = 1 * 20.
    grid.columns = 3;
    grid.cellSize = {10, 20};
    for (int i = 0; i < 5; ++i) board.CreateChild("cell" + std::to_string(i));
    ui.Layout();
    EXPECT_EQ(board.Children()[1]->layoutRect, (Rect{10, 0, 10, 20}));
    EXPECT_EQ(board.Children()[4]->layoutRect, (Rect{10, 20, 10, 20}));
}

TEST_F(UiTreeTest, ClicksReachTheTopmostInteractableControl) {
    int below = 0;
    int above = 0;
    Element& back = ui.Root().CreateChild("back");
    back.placement.size = {200, 200};
    back.AddComponent<Button>([&] { ++below; });
    // Created after its sibling, so it lies on top where the two overlap.
    Element& front = ui.Root().CreateChild("front");
    front.placement.size = {50, 50};
    auto& frontButton = front.AddComponent<Button>([&] { ++above; });

    // Both elements cover the centre. A point 80 to the right is past the edge of the 50-wide
    // front but still on the 200-wide back, so the first click counts for above and the second for
    // below.
    const Vec2 center = ui.ReferenceSize() * 0.5f;
    EXPECT_TRUE(ui.Click(center));
    EXPECT_TRUE(ui.Click(center + Vec2(80, 0)));
    frontButton.interactable = false;
    EXPECT_FALSE(ui.Click(center));  // a disabled control still covers what lies below
    // Unlike a disabled control, a hidden one covers nothing, so the next click reaches the back
    // and brings below to 2.
    front.SetShown(false);
    EXPECT_TRUE(ui.Click(center));
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 2);
}

TEST_F(UiTreeTest, KeysGoToTheFocusedFieldOrToTheTopmostBinding) {
    std::vector<std::string> ran;
    Element& page = ui.Root().CreateChild("page");
    page.AddComponent<KeyBinding>(Key::Escape, [&] { ran.push_back("page"); });
    Element& popup = ui.Root().CreateChild("popup");
    popup.AddComponent<KeyBinding>(Key::Escape, [&] { ran.push_back("popup"); });
    Element& field = ui.Root().CreateChild("field");
    field.placement.size = {100, 40};
    auto& input = field.AddComponent<TextInput>();
    input.maxLength = 4;

    // Both bindings want Escape, and just one runs per press: the popup's, as the later sibling,
    // until it is hidden and the page's gets its turn.
    ui.PressKey(Key::Escape);
    popup.SetShown(false);
    ui.PressKey(Key::Escape);
    EXPECT_EQ(ran, (std::vector<std::string>{"popup", "page"}));

    // The click lands on the field and gives it the typing focus that EnterText and the keys below
    // depend on.
    ASSERT_TRUE(ui.Click(ui.ReferenceSize() * 0.5f));
    ui.EnterText("ab\xC3\xA9z");  // a, b, e-acute (2 bytes) fill 4 bytes; z does not fit
    EXPECT_EQ(input.text, "ab\xC3\xA9");
    // Erases one character, not one byte: both bytes of the e-acute go, since leaving the first
    // would make the text invalid UTF-8.
    ui.PressKey(Key::Backspace);
    EXPECT_EQ(input.text, "ab");
    ui.EnterText("\xFF");      // not UTF-8: ignored
    ui.PressKey(Key::Escape);  // leaves the field, runs no binding
    EXPECT_EQ(input.text, "ab");
    // The page's binding is still shown and would have run, so an unchanged count shows that the
    // field kept Escape to itself.
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(UiTreeTest, DrawAboveSubtreesComeLastWithinTheirGatheringAncestor) {
    Element& board = ui.Root().CreateChild("board");
    // Marks where raised subtrees below are collected: they are visited after the rest of the
    // board, yet before the board's next sibling.
    board.gathersAbove = true;
    Element& first = board.CreateChild("first_cell");
    Element& ball = first.CreateChild("ball");
    ball.drawAbove = true;
    ball.CreateChild("ball_label");
    board.CreateChild("second_cell");
    ui.Root().CreateChild("popup");
    // Without a gathering ancestor the flag changes nothing.
    Element& loose = ui.Root().CreateChild("loose");
    loose.drawAbove = true;
    ui.Root().CreateChild("last");

    std::vector<std::string> order;
    ui.VisitShown([&](Element& element) { order.push_back(element.Name()); });
    // The ball moves behind second_cell and takes its label along, but stays ahead of popup, which
    // is outside the board. The loose element keeps its place in creation order.
    EXPECT_EQ(order, (std::vector<std::string>{"root", "board", "first_cell", "second_cell", "ball",
                                               "ball_label", "popup", "loose", "last"}));
    ball.SetShown(false);
    order.clear();
    ui.VisitShown([&](Element& element) { order.push_back(element.Name()); });
    EXPECT_EQ(order, (std::vector<std::string>{"root", "board", "first_cell", "second_cell",
                                               "popup", "loose", "last"}));
}

TEST_F(UiTreeTest, AnInputDelayIgnoresClicksAndKeysForAMomentAfterShowing) {
    int pageDrops = 0;
    int popupPresses = 0;
    // Lies under the popup and wants the same key. Its count staying at 0 shows that a popup
    // ignoring input swallows the key and does not pass it down.
    ui.Root().AddComponent<KeyBinding>(Key::Space, [&] { ++pageDrops; });
    Element& popup = ui.Root().CreateChild("popup");
    popup.placement.stretch = true;
    popup.AddComponent<InputDelay>(0.5);
    popup.AddComponent<KeyBinding>(Key::Space, [&] { ++popupPresses; });
    Element& button = popup.CreateChild("button");
    button.placement.size = {100.0f, 100.0f};
    button.AddComponent<Button>([&] { ++popupPresses; });
    popup.SetShown(false);
    const Vec2 middle = ui.ReferenceSize() * 0.5f;

    // Far more than the delay passes while the popup is hidden; input is still ignored afterwards,
    // so the delay runs from showing and not from creation.
    clock.Advance(10.0);
    world.Step();
    popup.SetShown(true);
    ui.PressKey(Key::Space);
    EXPECT_FALSE(ui.Click(middle));
    EXPECT_EQ(popupPresses, 0);
    EXPECT_EQ(pageDrops, 0);

    // 0.49 s after showing is just short of the 0.5 s delay; the further 0.02 s below makes 0.51 s
    // and ends it.
    clock.Advance(0.49);
    world.Step();
    ui.PressKey(Key::Space);
    EXPECT_EQ(popupPresses, 0);
    clock.Advance(0.02);
    world.Step();
    ui.PressKey(Key::Space);
    EXPECT_TRUE(ui.Click(middle));
    // One press came from the key binding and one from the button.
    EXPECT_EQ(popupPresses, 2);
    EXPECT_EQ(pageDrops, 0);

    // Shown again: deaf again.
    popup.SetShown(false);
    popup.SetShown(true);
    ui.PressKey(Key::Space);
    EXPECT_EQ(popupPresses, 2);
}

// A page of two buttons, a field and a disabled button, with a popup that
// holds one button of its own; every press is logged by name.
class KeyboardFocusTest : public UiTreeTest {
protected:
    // The handler copies the name, because the parameter may refer to a temporary string that is
    // gone by the time the button is pressed.
    Element& AddButton(Element& parent, const std::string& name) {
        Element& element = parent.CreateChild(name);
        element.AddComponent<Button>([this, name] { pressed.push_back(name); });
        return element;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (Element* control : ui.FocusOrder()) names.push_back(control->Name());
        return names;
    }
    std::string Focus() {
        Element* focus = ui.KeyboardFocus();
        return focus ? focus->Name() : "";
    }
    // These initialisers already use ui and AddButton, which works because the base class is built
    // first. Their order is also the focus order the tests expect, and it puts the popup above the
    // page.
    Element& page = ui.Root().CreateChild("page");
    Element& first = AddButton(page, "first");
    Element& field = page.CreateChild("field");
    TextInput& input = field.AddComponent<TextInput>();
    Element& second = AddButton(page, "second");
    Element& disabled = AddButton(page, "disabled");
    Element& popup = ui.Root().CreateChild("popup");
    Element& ok = AddButton(popup, "ok");
    std::vector<std::string> pressed;

    void SetUp() override {
        disabled.GetComponent<Button>()->interactable = false;
        // This is what lets the popup confine the focus: while it is shown, the controls beneath
        // it leave the focus order.
        popup.AddComponent<Image>().blocksInput = true;
        popup.SetShown(false);
    }
};

TEST_F(KeyboardFocusTest, TabAndArrowsWalkTheShownControlsInOrder) {
    // The disabled button and the hidden popup's button are left out.
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "field", "second"}));
    EXPECT_EQ(Focus(), "");
    ui.PressKey(Key::Tab);
    EXPECT_EQ(Focus(), "first");
    ui.PressKey(Key::Down);
    EXPECT_EQ(Focus(), "field");
    ui.PressKey(Key::Right);
    EXPECT_EQ(Focus(), "second");
    ui.PressKey(Key::Tab);
    EXPECT_EQ(Focus(), "first") << "wraps";
    ui.PressKey(Key::Tab, KeyModifiers{.shift = true});
    EXPECT_EQ(Focus(), "second");
    ui.PressKey(Key::Up);
    EXPECT_EQ(Focus(), "field");

    // Back with no focus starts at the last control; a hidden one drops out.
    ui.SetKeyboardFocus(nullptr);
    ui.PressKey(Key::Left);
    EXPECT_EQ(Focus(), "second");
    // The focus goes at once, without a step, and does not move on to a neighbour.
    second.SetShown(false);
    EXPECT_EQ(Focus(), "");
}

TEST_F(KeyboardFocusTest, EnterAndSpacePressTheFocusedControlAndAPopupKeepsFocusInside) {
    ui.PressKey(Key::Tab);
    ui.PressKey(Key::Enter);
    ui.PressKey(Key::Space);
    EXPECT_EQ(pressed, (std::vector<std::string>{"first", "first"}));

    // Enter on the field starts typing in it; Tab leaves it for the next control.
    ui.PressKey(Key::Tab);
    ui.PressKey(Key::Enter);
    EXPECT_EQ(ui.FocusedInput(), &input);
    ui.EnterText("ab");
    // The key adds no character either: text arrives through EnterText alone, so the field still
    // holds "ab" below.
    ui.PressKey(Key::Space);  // typed text, not a press
    ui.PressKey(Key::Tab);
    EXPECT_EQ(ui.FocusedInput(), nullptr);
    EXPECT_EQ(Focus(), "second");
    EXPECT_EQ(input.text, "ab");

    popup.SetShown(true);
    EXPECT_EQ(Names(), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(Focus(), "") << "what is under a popup cannot keep the focus";
    ui.PressKey(Key::Tab);
    ui.PressKey(Key::Enter);
    EXPECT_EQ(pressed.back(), "ok");
}

TEST_F(KeyboardFocusTest, AKeyBindingWinsOverArrowsAndEndsTheFocusAClickEndsItToo) {
    int bound = 0;
    page.AddComponent<KeyBinding>(Key::Right, [&] { ++bound; });
    ui.PressKey(Key::Tab);
    // Without the binding this would move the focus from first to field.
    ui.PressKey(Key::Right);
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(Focus(), "") << "a game key hides the ring, so Space drops again";
    ui.PressKey(Key::Down);
    EXPECT_EQ(Focus(), "first");
    ui.Layout();
    // The point is outside the layout and hits no control, yet the click still ends the focus.
    ui.Click(Vec2{-50.0f, -50.0f});
    EXPECT_EQ(Focus(), "");
}

TEST(TextInputEditing, CursorSelectionAndErasingWorkOnWholeCharacters) {
    ManualClock clock;
    World world{World::Settings{.clock = &clock}};
    World::Scope scope{world};
    UiRoot& ui = world.EmplaceService<UiRoot>(world);
    auto& input = ui.Root().CreateChild("field").AddComponent<TextInput>();
    input.maxLength = 12;
    ui.Focus(&input);
    ui.EnterText("Rüm");  // ü is two bytes
    // The cursor counts bytes: 1 for R, 2 for ü and 1 for m.
    EXPECT_EQ(input.Cursor(), 4u);
    // The cursor goes from 4 to 3 and then to 1, stepping over both bytes of ü at once.
    ui.PressKey(Key::Left);
    ui.PressKey(Key::Left);
    EXPECT_EQ(input.Cursor(), 1u);
    ui.EnterText("o");
    EXPECT_EQ(input.text, "Roüm");
    // The cursor stands at 2, after the typed o, so this erases the two bytes of ü that follow it.
    ui.PressKey(Key::Delete);
    EXPECT_EQ(input.text, "Rom");
    ui.PressKey(Key::Home);
    ui.PressKey(Key::Right, KeyModifiers{.shift = true});
    ui.PressKey(Key::Right, KeyModifiers{.shift = true});
    EXPECT_EQ(input.SelectedText(), "Ro");
    ui.EnterText("Dr");  // typing replaces the selection
    EXPECT_EQ(input.text, "Drm");
    // The cursor is at 2 after "Dr", so the selection runs from there to the end; Backspace then
    // erases just the selection.
    ui.PressKey(Key::End, KeyModifiers{.shift = true});
    EXPECT_EQ(input.SelectedText(), "m");
    ui.PressKey(Key::Backspace);
    EXPECT_EQ(input.text, "Dr");
    input.SelectAll();
    ui.PressKey(Key::Left);
    EXPECT_EQ(input.Cursor(), 0u) << "an arrow collapses the selection to its side";
    // The limit is 12 bytes and "Dr" uses 2, so the first 10 bytes, "a long pas", go in at the
    // cursor and the rest is dropped.
    ui.EnterText("a long pasted text");  // what fits of it
    EXPECT_EQ(input.text, "a long pasDr");
    EXPECT_EQ(input.Cursor(), 10u);
    input.SetText("new");
    EXPECT_EQ(input.Cursor(), 3u);
}

}  // namespace
}  // namespace engine::ui
