#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/math.h"
#include "engine/ui/types.h"

namespace engine::ui {

class Element;
class UiRoot;

// Behaviour attached to an element. The notices arrive in this order:
// OnCreated once the component is in place (for components built by a
// template: once the whole template has run, so it sees its configuration
// and siblings); OnShown whenever the element becomes shown in the hierarchy
// (also right after OnCreated when it already is); OnStart once, before the
// first Update; Update every frame while shown; OnHidden when it stops being
// shown; OnRemoved when the element is removed.
class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    [[nodiscard]] Element& GetElement() const { return *_element; }
    template <class T>
    [[nodiscard]] T* GetComponent() const;

protected:
    virtual void OnCreated() {}
    virtual void OnStart() {}
    virtual void OnShown() {}
    virtual void OnHidden() {}
    virtual void OnRemoved() {}
    virtual void Update() {}

private:
    friend class Element;
    friend class UiRoot;
    Element* _element = nullptr;
    bool _created = false;
    bool _started = false;
    bool _shownNotified = false;
};

// Where an element sits inside its parent's rectangle, in layout units.
// The anchor is a point of the parent (0..1 from its top-left), the pivot the
// matching point of the element; `position` moves the element from there.
// With `stretch` the element fills its parent less `padding` on every side.
// A parent with a layout component places its children itself.
struct Placement {
    Vec2 anchor{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 position{0.0f, 0.0f};
    Vec2 size{100.0f, 100.0f};
    bool stretch = false;
    float padding = 0.0f;
    Vec3 scale = Vec3::One();
    float rotation = 0.0f;  // degrees about the axis out of the screen, counter-clockwise
    // Scales everything inside the element: its children's positions, sizes,
    // paddings and layouts, their text and their rims (a page column fitted
    // into a shorter screen). Multiplies through nested elements.
    float contentScale = 1.0f;
};

// A node of the retained UI tree: a name, a placement, a shown flag,
// components and children. A parent owns its children; an element is removed
// with all its children at the end of the frame.
class Element : public std::enable_shared_from_this<Element> {
public:
    Element(std::string name, UiRoot& root);
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element();

    [[nodiscard]] const std::string& Name() const { return _name; }
    [[nodiscard]] Element* Parent() const { return _parent; }
    [[nodiscard]] std::span<const std::shared_ptr<Element>> Children() const { return _children; }
    [[nodiscard]] UiRoot& Root() const { return *_root; }

    // A new child, last in order, shown.
    Element& CreateChild(std::string name);
    // Moves this element (with its children) to the end of `newParent`'s children.
    void SetParent(Element& newParent);
    // First descendant (depth first) with this name, or null.
    [[nodiscard]] Element* Find(std::string_view name) const;

    // Removal takes effect at the end of the frame; until then the element
    // stays in place but reports IsRemoved.
    void Remove();
    [[nodiscard]] bool IsRemoved() const { return _removeRequested || _detached; }

    void SetShown(bool shown);
    [[nodiscard]] bool IsShownSelf() const { return _shown; }
    [[nodiscard]] bool IsShownInHierarchy() const;

    // Kept across scene changes (the program has one scene; recorded for clarity).
    void SetPersistent(bool persistent) { _persistent = persistent; }
    [[nodiscard]] bool IsPersistent() const { return _persistent; }

    Placement placement;
    // Set by the layout pass: the element's rectangle in layout units, and
    // the product of its ancestors' content scales (text is drawn at
    // fontSize times this).
    Rect layoutRect;
    float layoutScale = 1.0f;
    // Draw order: an element with `drawAbove` (and its subtree) is drawn, and
    // hit-tested, after everything else inside its nearest ancestor that
    // `gathersAbove`, instead of in tree order; without such an ancestor the
    // flag does nothing. A ball moving between board cells stays above the
    // cells it crosses, yet under a popup that follows the board.
    bool drawAbove = false;
    bool gathersAbove = false;

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *component;
        Attach(component);
        return ref;
    }
    template <class T>
    [[nodiscard]] T* GetComponent() const {
        for (const auto& component : _components) {
            if (auto* typed = dynamic_cast<T*>(component.get())) return typed;
        }
        return nullptr;
    }
    // A weak pointer to a component of this element, for holders that may
    // outlive the element.
    template <class T>
    [[nodiscard]] std::weak_ptr<T> GetComponentWeak() const {
        for (const auto& component : _components) {
            if (auto typed = std::dynamic_pointer_cast<T>(component)) return typed;
        }
        return {};
    }
    template <class T>
    [[nodiscard]] T* GetComponentInChildren() const;
    void RemoveComponent(Component& component);
    [[nodiscard]] std::span<const std::shared_ptr<Component>> Components() const {
        return _components;
    }

private:
    friend class UiRoot;
    void Attach(std::shared_ptr<Component> component);
    void Deliver(Component& component);
    void NotifyVisibility(bool shown);
    void NotifyRemoved();

    std::string _name;
    UiRoot* _root;
    Element* _parent = nullptr;
    std::vector<std::shared_ptr<Element>> _children;
    std::vector<std::shared_ptr<Component>> _components;
    bool _shown = true;
    bool _removeRequested = false;
    bool _detached = false;
    bool _persistent = false;
};

template <class T>
T* Component::GetComponent() const {
    return _element ? _element->GetComponent<T>() : nullptr;
}

template <class T>
T* Element::GetComponentInChildren() const {
    if (T* own = GetComponent<T>()) return own;
    for (const auto& child : _children) {
        if (T* found = child->GetComponentInChildren<T>()) return found;
    }
    return nullptr;
}

// A template builds an element subtree under a parent and returns its top
// element. Instantiate runs it and then delivers the created notices.
using Template = std::function<Element&(Element& parent)>;
Element& Instantiate(const Template& buildTemplate, Element& parent);

}  // namespace engine::ui
