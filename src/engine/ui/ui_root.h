#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/ui/components.h"
#include "engine/ui/element.h"

namespace engine {
class World;
}

namespace engine::ui {

// The UI tree of one world: owns the root element, runs the component
// notices and per-frame updates in the world's Update phase, applies removals
// at the end of the frame, lays the tree out and routes pointer, key and
// text input. It needs no display; the SDL backend draws what it holds.
class UiRoot {
public:
    // Layout units of the root: a portrait phone screen that the renderer
    // scales to the window.
    static constexpr Vec2 DefaultReferenceSize{540.0f, 960.0f};

    explicit UiRoot(World& world, Vec2 referenceSize = DefaultReferenceSize);
    ~UiRoot();
    UiRoot(const UiRoot&) = delete;
    UiRoot& operator=(const UiRoot&) = delete;

    // The UI root of the current world, or null.
    [[nodiscard]] static UiRoot* Current();

    [[nodiscard]] Element& Root() { return *_root; }
    [[nodiscard]] Vec2 ReferenceSize() const { return _referenceSize; }
    // Changes the layout units of the root (the window turned, or was made
    // another shape) and calls every resize hook; the same size does nothing.
    void SetReferenceSize(Vec2 size);
    std::vector<std::function<void(Vec2)>> onReferenceSizeChanged;

    // Runs OnStart and Update on every shown component (the Update phase).
    void UpdateComponents();
    // Removes every element whose removal was requested (end of the frame).
    void ApplyRemovals();
    // Computes every element's layoutRect.
    void Layout();

    // Input, in layout units. Click returns whether a control took it.
    bool Click(Vec2 point);
    // The topmost shown control (button, text input, input-blocking image) at the point.
    [[nodiscard]] Element* HitTest(Vec2 point);
    // The topmost shown scroll area at the point that no input-blocking
    // image covers, or null.
    [[nodiscard]] ScrollArea* ScrollAreaAt(Vec2 point);
    // The wheel over `point` (steps, positive towards the end of the
    // content); returns whether a scroll area took it.
    bool Scroll(Vec2 point, int steps);
    // A pointer held since `from` is now at `to`: a scroll area under `from`
    // moves one step for every `dragStep` units dragged (the content follows
    // the pointer). Call with the same `from` while the pointer is held.
    void Drag(Vec2 from, Vec2 to);
    // A key: first the focused text field's editing keys; then Tab and
    // Shift+Tab move the keyboard focus; Enter and Space press the focused
    // control; then the topmost key binding runs (and the keyboard focus goes,
    // so a game key never presses a control by accident); unbound arrows move
    // the keyboard focus.
    void PressKey(Key key, KeyModifiers modifiers = {});
    void EnterText(std::string_view utf8);
    [[nodiscard]] TextInput* FocusedInput() const;
    void Focus(TextInput* input);

    // Keyboard focus: the control that Enter and Space press, drawn with a
    // ring. Controls are shown, interactable buttons and text fields, in draw
    // order; while a modal layer shows (an input-blocking image, a popup's
    // backdrop) only the controls inside the topmost one. A pointer click
    // ends keyboard focus.
    [[nodiscard]] std::vector<Element*> FocusOrder();
    [[nodiscard]] Element* KeyboardFocus();
    void SetKeyboardFocus(Element* control);
    // Moves the keyboard focus `step` controls on (negative: back), wrapping;
    // from no focus, forward starts at the first control and back at the last.
    void MoveKeyboardFocus(int step);

    // Calls `visit` on every shown element in draw order (parents before
    // children, earlier siblings first; `drawAbove` subtrees last within
    // their gathering ancestor).
    template <class Visit>
    void VisitShown(Visit&& visit) {
        VisitShown(*_root, visit, nullptr);
    }

private:
    friend class Element;
    friend Element& Instantiate(const Template&, Element&);

    template <class Visit>
    void VisitShown(Element& element, Visit& visit, std::vector<std::shared_ptr<Element>>* above) {
        if (!element.IsShownSelf() || element._detached) return;
        if (element.drawAbove && above) {
            above->push_back(element.shared_from_this());
            return;
        }
        visit(element);
        auto children = element._children;  // visiting may change the tree
        if (!element.gathersAbove) {
            for (const auto& child : children) VisitShown(*child, visit, above);
            return;
        }
        std::vector<std::shared_ptr<Element>> gathered;
        for (const auto& child : children) VisitShown(*child, visit, &gathered);
        for (const auto& held : gathered) VisitShown(*held, visit, nullptr);
    }

    void RequestRemoval(Element& element);
    void QueueCreated(Element& element, Component& component);
    void BeginBuild() { ++_buildDepth; }
    void EndBuild();
    void UpdateTree(Element& element);
    void LayoutChildren(Element& element);

    World& _world;
    Vec2 _referenceSize;
    std::shared_ptr<Element> _root;
    std::vector<std::shared_ptr<Element>> _removals;
    bool _removalScheduled = false;
    int _buildDepth = 0;
    std::vector<std::pair<std::weak_ptr<Element>, std::weak_ptr<Component>>> _pendingCreated;
    std::weak_ptr<TextInput> _focused;
    // The drag under way: where it started and the steps already taken.
    Vec2 _dragFrom{};
    int _dragSteps = 0;
    std::weak_ptr<Element> _keyboardFocus;
    std::uint64_t _updateHandler = 0;
};

}  // namespace engine::ui
