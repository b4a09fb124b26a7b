/*
 * Drives one UI tree: each Update phase it starts and updates the components of shown elements,
 * and at the end of a step it detaches the elements queued for removal. Layout walks from the root
 * downward, giving an element its rectangle before its children, and Click, Scroll and Drag run it
 * before they look for what lies under the pointer. Hit tests, focus order and key bindings share
 * a walk in draw order, where the last match is the topmost. Text focus and keyboard focus are
 * separate weak references, checked again when read.
 */
#include "engine/ui/ui_root.h"

#include <algorithm>

#include "engine/world.h"

namespace engine::ui {

UiRoot::UiRoot(World& world, Vec2 referenceSize)
    : _world(world),
      _referenceSize(referenceSize),
      _root(std::make_shared<Element>("root", *this)) {
    _root->placement.stretch = true;
    _updateHandler = _world.AddPhaseHandler(Phase::Update, [this] { UpdateComponents(); });
}

// The handler captures `this`, so it must be gone before the root is.
UiRoot::~UiRoot() { _world.RemovePhaseHandler(_updateHandler); }

UiRoot* UiRoot::Current() {
    World* world = World::TryCurrent();
    return world ? world->FindService<UiRoot>() : nullptr;
}

void UiRoot::UpdateComponents() { UpdateTree(*_root); }

void UiRoot::UpdateTree(Element& element) {
    if (!element._shown || element._detached) return;
    // Iterates over a copy, since OnStart and Update may add or remove components; the copied
    // pointers also keep each one alive through its call.
    auto components = element._components;
    for (const auto& component : components) {
        // Skips a component whose creation notice is still pending, or one that an earlier
        // component in this loop took off the element.
        if (!component->_created || component->_element != &element) continue;
        if (!component->_started) {
            component->_started = true;
            component->OnStart();
        }
        if (!element.IsShownInHierarchy()) return;  // a notice may have hidden it
        component->Update();
    }
    auto children = element._children;
    for (const auto& child : children) UpdateTree(*child);
}

void UiRoot::RequestRemoval(Element& element) {
    // The shared pointer keeps the element alive until the removal pass, so a caller may go on
    // using it for the rest of the step.
    _removals.push_back(element.shared_from_this());
    if (!_removalScheduled) {
        _removalScheduled = true;
        _world.DeferToEndOfStep([this] { ApplyRemovals(); });
    }
}

void UiRoot::ApplyRemovals() {
    // Cleared before the loop, so a request made by a notice schedules another pass too; this loop
    // already serves it, and the later pass finds an empty list.
    _removalScheduled = false;
    // Removal notices may request more removals; take them in the same pass.
    for (std::size_t i = 0; i < _removals.size(); ++i) {
        // A copy, not a reference: a notice may push to `_removals` and reallocate it.
        std::shared_ptr<Element> element = _removals[i];
        if (element->_detached) continue;
        if (Element* parent = element->_parent) {
            auto& siblings = parent->_children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), element), siblings.end());
        }
        // By now the parent no longer lists the element, but `_parent` is still set, so the
        // notices can look upward; it is cleared only afterwards.
        element->NotifyRemoved();
        element->_parent = nullptr;
    }
    _removals.clear();
    if (auto focused = _focused.lock(); focused && focused->GetElement().IsRemoved())
        _focused.reset();
}

void UiRoot::QueueCreated(Element& element, Component& component) {
    // Looks up the shared pointer that owns the component, because the queue stores weak ones; a
    // component the element does not hold is not queued.
    for (const auto& held : element._components) {
        if (held.get() == &component) {
            _pendingCreated.emplace_back(element.weak_from_this(), held);
            return;
        }
    }
}

void UiRoot::EndBuild() {
    // Builds nest, and only the outermost one delivers: at depth 2 this call leaves 1 and returns.
    if (--_buildDepth > 0) return;
    // Takes the queue away first, so that a notice which starts a build of its own fills a fresh
    // one instead of the list being walked.
    auto pending = std::move(_pendingCreated);
    _pendingCreated.clear();
    for (auto& [weakElement, weakComponent] : pending) {
        auto element = weakElement.lock();
        auto component = weakComponent.lock();
        if (element && component && component->_element == element.get())
            element->Deliver(*component);
    }
}

void UiRoot::SetReferenceSize(Vec2 size) {
    if (size.x <= 0.0f || size.y <= 0.0f || size == _referenceSize) return;
    _referenceSize = size;
    // The new size is already stored when the hooks run, and the copy lets a hook change the list.
    auto hooks = onReferenceSizeChanged;
    for (const auto& hook : hooks) hook(size);
}

void UiRoot::Layout() {
    _root->layoutRect = Rect{0.0f, 0.0f, _referenceSize.x, _referenceSize.y};
    _root->layoutScale = 1.0f;
    LayoutChildren(*_root);
}

namespace {

// Where a child goes in its parent's rectangle; `k` is the content scale of
// the space it sits in.
Rect Placed(const Placement& placement, const Rect& parent, float k) {
    Rect rect;
    // A stretched child ignores size, anchor and pivot. With `k` 1 and padding 10, a parent 100
    // wide gives a child 80 wide, starting 10 in; `position` then shifts it without resizing.
    if (placement.stretch) {
        const float padding = placement.padding * k;
        rect = Rect{parent.x + padding, parent.y + padding,
                    std::max(0.0f, parent.width - 2.0f * padding),
                    std::max(0.0f, parent.height - 2.0f * padding)};
        rect.x += placement.position.x * k;
        rect.y += placement.position.y * k;
        return rect;
    }
    // The anchor picks a point in the parent and the pivot the point of the child that lands on
    // it. For a parent at 0 and 540 wide, with anchor and pivot 0.5, size 100 and `k` 1, the
    // anchor is at 270 and the left edge at 220.
    const float anchorX = parent.x + parent.width * placement.anchor.x + placement.position.x * k;
    const float anchorY = parent.y + parent.height * placement.anchor.y + placement.position.y * k;
    return Rect{anchorX - placement.size.x * k * placement.pivot.x,
                anchorY - placement.size.y * k * placement.pivot.y, placement.size.x * k,
                placement.size.y * k};
}

// Applies an element's own scale about its centre.
Rect Scaled(Rect rect, const Vec3& scale) {
    const Vec2 center = rect.Center();
    rect.width *= scale.x;
    rect.height *= scale.y;
    rect.x = center.x - rect.width * 0.5f;
    rect.y = center.y - rect.height * 0.5f;
    return rect;
}

}  // namespace

void UiRoot::LayoutChildren(Element& element) {
    const Rect& area = element.layoutRect;
    // Content scales multiply down the tree. An element's own `placement.scale` is not part of
    // `k`: it resizes the rectangle its children are placed in, but not their sizes or spacing.
    const float k = element.layoutScale * element.placement.contentScale;
    for (const auto& child : element._children) child->layoutScale = k;
    if (const auto* grid = element.GetComponent<GridLayout>()) {
        const int columns = std::max(1, grid->columns);
        const float padding = grid->padding * k;
        const Vec2 spacing = grid->spacing * k;
        Vec2 cell = grid->cellSize * k;
        // Cells become squares that share the width left over: an area of 540 with padding 20,
        // spacing 10 and 4 columns gives (540 - 40 - 30) / 4 = 117.5.
        if (grid->fitWidth) {
            const float width =
                (area.width - 2.0f * padding - static_cast<float>(columns - 1) * spacing.x) /
                static_cast<float>(columns);
            cell = Vec2(width, width);
        }
        int index = 0;
        for (const auto& child : element._children) {
            // A hidden child takes no slot, so later ones close the gap. With 4 columns, index 5
            // lands in row 1, column 1.
            if (!child->_shown) continue;
            const int row = index / columns;
            const int column = index % columns;
            ++index;
            const Rect slot{area.x + padding + static_cast<float>(column) * (cell.x + spacing.x),
                            area.y + padding + static_cast<float>(row) * (cell.y + spacing.y),
                            cell.x, cell.y};
            child->layoutRect = Scaled(slot, child->placement.scale);
        }
    } else if (const auto* list = element.GetComponent<VerticalLayout>()) {
        const float padding = list->padding * k;
        float y = area.y + padding;
        for (const auto& child : element._children) {
            if (!child->_shown) continue;
            const Rect slot{area.x + padding, y, std::max(0.0f, area.width - 2.0f * padding),
                            child->placement.size.y * k};
            // Advances by the slot's unscaled height, so a child's own scale never pushes its
            // siblings.
            y += slot.height + list->spacing * k;
            child->layoutRect = Scaled(slot, child->placement.scale);
        }
    } else {
        for (const auto& child : element._children) {
            child->layoutRect = Scaled(Placed(child->placement, area, k), child->placement.scale);
        }
    }
    for (const auto& child : element._children) {
        if (child->_shown) LayoutChildren(*child);
    }
}

Element* UiRoot::HitTest(Vec2 point) {
    Element* hit = nullptr;
    // The visitor's return skips only this element; its children are still tested, so a control
    // that sticks out of its parent can be hit.
    VisitShown([&](Element& element) {
        if (!element.layoutRect.Contains(point)) return;
        const auto* image = element.GetComponent<Image>();
        if (element.GetComponent<Button>() || element.GetComponent<TextInput>() ||
            (image && image->blocksInput)) {
            hit = &element;
        }
    });
    return hit;
}

ScrollArea* UiRoot::ScrollAreaAt(Vec2 point) {
    ScrollArea* area = nullptr;
    VisitShown([&](Element& element) {
        if (!element.layoutRect.Contains(point)) return;
        // Tested before the image, so a scroll area on the same element as an input-blocking image
        // still counts.
        if (auto* scroll = element.GetComponent<ScrollArea>()) {
            area = scroll;
        } else if (const auto* image = element.GetComponent<Image>(); image && image->blocksInput) {
            area = nullptr;  // a popup covers what lies beneath
        }
    });
    return area;
}

bool UiRoot::Scroll(Vec2 point, int steps) {
    Layout();
    ScrollArea* area = ScrollAreaAt(point);
    if (area == nullptr || steps == 0) return false;
    if (area->onScroll) area->onScroll(steps);
    return true;
}

void UiRoot::Drag(Vec2 from, Vec2 to) {
    if (from.x != _dragFrom.x || from.y != _dragFrom.y) {
        _dragFrom = from;
        _dragSteps = 0;
    }
    Layout();
    ScrollArea* area = ScrollAreaAt(from);
    if (area == nullptr || area->dragStep <= 0.0f) return;
    // Dragging up shows what lies further down the content.
    const auto total = static_cast<int>((from.y - to.y) / area->dragStep);
    // Sends only the difference from what was already sent. With `dragStep` 40, a drag from y 300
    // to 210 makes 90 / 40, cut to 2 steps; if 1 was sent before, 1 goes out now. Dragging back
    // gives negative steps.
    const int steps = total - _dragSteps;
    if (steps == 0) return;
    _dragSteps = total;
    if (area->onScroll) area->onScroll(steps);
}

bool UiRoot::Click(Vec2 point) {
    // A press starts any drag anew.
    _dragFrom = point;
    // Needed even when the press lands on the same point as the last drag, which Drag could not
    // tell from that drag going on.
    _dragSteps = 0;
    Layout();
    _keyboardFocus.reset();
    Element* hit = HitTest(point);
    if (!hit) {
        Focus(nullptr);
        return false;
    }
    if (InputDelay::Blocks(*hit)) return false;  // nothing beneath the hit reacts either
    if (auto* input = hit->GetComponent<TextInput>()) {
        // A disabled field still takes the hit, but clears the text focus and reports the click as
        // not taken.
        Focus(input->interactable ? input : nullptr);
        return input->interactable;
    }
    Focus(nullptr);
    if (auto* button = hit->GetComponent<Button>()) return button->Click();
    return false;
}

namespace {

bool Focusable(const Element& element) {
    if (const auto* button = element.GetComponent<Button>()) return button->interactable;
    if (const auto* input = element.GetComponent<TextInput>()) return input->interactable;
    return false;
}

bool Inside(const Element& element, const Element& ancestor) {
    for (const Element* at = &element; at; at = at->Parent()) {
        if (at == &ancestor) return true;
    }
    return false;
}

// The editing keys of a focused text field; false for keys it does not take.
bool EditField(TextInput& input, Key key, KeyModifiers modifiers) {
    switch (key) {
        case Key::Backspace:
            input.EraseLast();
            return true;
        case Key::Delete:
            input.EraseNext();
            return true;
        case Key::Left:
            input.MoveCursor(-1, modifiers.shift);
            return true;
        case Key::Right:
            input.MoveCursor(1, modifiers.shift);
            return true;
        case Key::Home:
            input.MoveToStart(modifiers.shift);
            return true;
        case Key::End:
            input.MoveToEnd(modifiers.shift);
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<Element*> UiRoot::FocusOrder() {
    std::vector<Element*> controls;
    Element* modal = nullptr;
    VisitShown([&](Element& element) {
        const auto* image = element.GetComponent<Image>();
        if (image && image->blocksInput) modal = &element;
        if (Focusable(element)) controls.push_back(&element);
    });
    // Drops every control outside the modal's subtree, even one drawn above it.
    if (modal) std::erase_if(controls, [modal](Element* c) { return !Inside(*c, *modal); });
    return controls;
}

Element* UiRoot::KeyboardFocus() {
    auto focus = _keyboardFocus.lock();
    // Returns null without clearing the reference, so a control that is only hidden for a while
    // has its focus back when shown again.
    if (!focus || focus->IsRemoved() || !focus->IsShownInHierarchy()) return nullptr;
    const auto order = FocusOrder();
    if (std::find(order.begin(), order.end(), focus.get()) == order.end()) return nullptr;
    return focus.get();
}

void UiRoot::SetKeyboardFocus(Element* control) {
    _keyboardFocus = control ? control->weak_from_this() : std::weak_ptr<Element>{};
}

void UiRoot::MoveKeyboardFocus(int step) {
    const auto order = FocusOrder();
    if (order.empty()) {
        SetKeyboardFocus(nullptr);
        return;
    }
    const auto count = static_cast<int>(order.size());
    Element* current = KeyboardFocus();
    // Starts just outside the list: with 3 controls, step 1 goes from -1 to 0, and step -1 from 3
    // to 2.
    int index = step > 0 ? -1 : count;
    if (current)
        index = static_cast<int>(std::find(order.begin(), order.end(), current) - order.begin());
    // The remainder of a negative number is negative in C++, hence the added `count`: from 0 back
    // one of 3, -1 becomes 2.
    index = ((index + step) % count + count) % count;
    SetKeyboardFocus(order[static_cast<std::size_t>(index)]);
}

void UiRoot::PressKey(Key key, KeyModifiers modifiers) {
    if (TextInput* input = FocusedInput()) {
        if (EditField(*input, key, modifiers)) return;
        switch (key) {
            case Key::Enter: {
                // Handler and text are copied because the handler may change or remove the field.
                // Focus is released before the call, so the handler can focus another field and
                // keep it.
                auto submit = input->onSubmit;
                std::string text = input->text;
                Focus(nullptr);
                if (submit) submit(text);
                return;
            }
            case Key::Escape:
                Focus(nullptr);
                return;
            case Key::Tab:
            case Key::Up:
            case Key::Down:
                // Leaves the field for the next or previous control.
                SetKeyboardFocus(&input->GetElement());
                Focus(nullptr);
                // Goes on to the code below with the field as keyboard focus, so Tab moves on from
                // it at once; Up and Down do so unless a key binding takes them first.
                break;
            default:
                return;  // typing keys belong to the field while it has focus
        }
    }
    if (key == Key::Tab) {
        MoveKeyboardFocus(modifiers.shift ? -1 : 1);
        return;
    }
    if (Element* focus = KeyboardFocus(); focus && (key == Key::Enter || key == Key::Space)) {
        // A blocked press is used up here and does not reach the key bindings.
        if (InputDelay::Blocks(*focus)) return;
        if (auto* input = focus->GetComponent<TextInput>()) {
            Focus(input);
        } else if (auto* button = focus->GetComponent<Button>()) {
            button->Click();
        }
        return;
    }
    KeyBinding* topmost = nullptr;
    VisitShown([&](Element& element) {
        for (const auto& component : element._components) {
            auto* binding = dynamic_cast<KeyBinding*>(component.get());
            // A binding without an action is passed over, so it does not hide one beneath it.
            if (binding && binding->key == key && binding->action) topmost = binding;
        }
    });
    if (topmost) {
        if (InputDelay::Blocks(topmost->GetElement())) return;
        SetKeyboardFocus(nullptr);
        // Copied because the action may remove the element that holds the binding.
        auto action = topmost->action;
        action();
        return;
    }
    if (key == Key::Up || key == Key::Left) MoveKeyboardFocus(-1);
    if (key == Key::Down || key == Key::Right) MoveKeyboardFocus(1);
}

void UiRoot::EnterText(std::string_view utf8) {
    if (TextInput* input = FocusedInput()) input->Append(utf8);
}

TextInput* UiRoot::FocusedInput() const {
    auto focused = _focused.lock();
    if (!focused || focused->GetElement().IsRemoved() ||
        !focused->GetElement().IsShownInHierarchy()) {
        return nullptr;
    }
    return focused.get();
}

void UiRoot::Focus(TextInput* input) {
    if (!input) {
        _focused.reset();
        return;
    }
    // Asks the element for a weak pointer, so that focus does not keep a removed field alive.
    _focused = input->GetElement().GetComponentWeak<TextInput>();
}

}  // namespace engine::ui
