/*
 * Maintains the element tree and tells components about changes to it. Creation, showing, hiding
 * and removal all go through the per-component flags _created and _shownNotified, which keep
 * notices paired: a component hears OnHidden only after OnShown, and OnRemoved only after
 * OnCreated. Visibility depends on the whole chain of ancestors, so operations that may alter it
 * compare the state before and after and notify the subtree only on a real change. Handlers may
 * edit the tree, hence the copied lists.
 */
#include "engine/ui/element.h"

#include <algorithm>
#include <cassert>

#include "engine/ui/ui_root.h"

namespace engine::ui {

Element::Element(std::string name, UiRoot& root) : _name(std::move(name)), _root(&root) {}

Element::~Element() = default;

Element& Element::CreateChild(std::string name) {
    // Elements must be owned by a shared_ptr, because SetParent calls shared_from_this.
    auto child = std::make_shared<Element>(std::move(name), *_root);
    child->_parent = this;
    _children.push_back(child);
    return *child;
}

void Element::SetParent(Element& newParent) {
    if (&newParent == _parent || &newParent == this) return;
    // Walking up from the new parent finds a cycle before anything is modified, so a refused move
    // leaves the tree as it was.
    for (const Element* ancestor = &newParent; ancestor; ancestor = ancestor->_parent) {
        if (ancestor == this) {
            assert(false && "an element cannot become a child of its own descendant");
            return;
        }
    }
    const bool wasShown = IsShownInHierarchy();
    // The old parent's list may hold the only owning pointer; without this one, the erase below
    // would destroy the element in mid-move.
    std::shared_ptr<Element> self = shared_from_this();
    if (_parent) {
        auto& siblings = _parent->_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    }
    _parent = &newParent;
    newParent._children.push_back(self);
    const bool isShown = IsShownInHierarchy();
    if (wasShown != isShown) NotifyVisibility(isShown);
}

Element* Element::Find(std::string_view name) const {
    for (const auto& child : _children) {
        // A child is tested before its own descendants, and those before its next sibling. This
        // element itself is not tested.
        if (child->_name == name) return child.get();
        if (Element* found = child->Find(name)) return found;
    }
    return nullptr;
}

void Element::Remove() {
    // Repeated calls stop here, so the root gets one request per element.
    if (_removeRequested || _detached) return;
    _removeRequested = true;
    _root->RequestRemoval(*this);
}

void Element::SetShown(bool shown) {
    if (_shown == shown) return;
    const bool wasShown = IsShownInHierarchy();
    _shown = shown;
    const bool isShown = IsShownInHierarchy();
    // Under a hidden ancestor the flag changes silently, as both states are then false.
    if (wasShown != isShown) NotifyVisibility(isShown);
}

bool Element::IsShownInHierarchy() const {
    for (const Element* element = this; element; element = element->_parent) {
        if (!element->_shown || element->_detached) return false;
    }
    return true;
}

void Element::RemoveComponent(Component& component) {
    auto it = std::find_if(_components.begin(), _components.end(),
                           [&](const auto& held) { return held.get() == &component; });
    if (it == _components.end()) return;
    std::shared_ptr<Component> held = *it;  // alive through its notices
    // Taken out of the list before the notices, so a handler no longer finds it through
    // GetComponent. _element is cleared last, so GetElement still works inside the handlers.
    _components.erase(it);
    if (held->_shownNotified) {
        held->_shownNotified = false;
        held->OnHidden();
    }
    if (held->_created) held->OnRemoved();
    held->_element = nullptr;
}

void Element::Attach(std::shared_ptr<Component> component) {
    component->_element = this;
    _components.push_back(component);
    if (_root->_buildDepth > 0) {
        // During a template build the notice waits, since siblings and settings may still be to
        // come.
        _root->QueueCreated(*this, *component);
    } else {
        Deliver(*component);
    }
}

void Element::Deliver(Component& component) {
    if (component._created || IsRemoved()) return;
    // Set before the call, so a nested delivery from inside OnCreated cannot repeat it.
    component._created = true;
    component.OnCreated();
    // OnCreated may have removed this component, hidden the element or already caused OnShown, so
    // all three are checked again.
    if (component._element == this && IsShownInHierarchy() && !component._shownNotified) {
        component._shownNotified = true;
        component.OnShown();
    }
}

void Element::NotifyVisibility(bool shown) {
    auto components = _components;
    for (const auto& component : components) {
        if (!component->_created || component->_shownNotified == shown) continue;
        component->_shownNotified = shown;
        if (shown) {
            component->OnShown();
        } else {
            component->OnHidden();
        }
    }
    auto children = _children;
    for (const auto& child : children) {
        // A child hidden by its own flag was not shown before and is not now, so its subtree is
        // skipped.
        if (child->_shown) child->NotifyVisibility(shown);
    }
}

void Element::NotifyRemoved() {
    auto children = _children;
    // Children go first, so a parent's handlers run after those of its whole subtree.
    for (const auto& child : children) child->NotifyRemoved();
    auto components = _components;
    for (const auto& component : components) {
        if (component->_shownNotified) {
            component->_shownNotified = false;
            component->OnHidden();
        }
        if (component->_created) component->OnRemoved();
    }
    // Set last, so this element does not yet count as detached while its own handlers run.
    _detached = true;
}

Element& Instantiate(const Template& buildTemplate, Element& parent) {
    UiRoot& root = parent.Root();
    root.BeginBuild();
    Element& built = buildTemplate(parent);
    root.EndBuild();
    return built;
}

}  // namespace engine::ui
