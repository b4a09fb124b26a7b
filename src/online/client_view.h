#pragma once

#include <memory>

#include "engine/ui/element.h"
#include "engine/ui/ui_root.h"

namespace ballfall {

// The on-screen part of a client copy of a networked object: a view
// component `View` made from its template under the UI root the first time
// it is needed, then moved into board cells by the view itself. It is gone
// for good once its element, or any element above it (the cell, at a board
// reset), is removed; whoever removes it second finds nothing to remove.
//
// The template is shared by every object made from the same networked
// template, and null on a server: a server's copy costs two pointers.
template <class View>
class ClientView {
public:
    using TemplatePtr = std::shared_ptr<const engine::ui::Template>;

    ClientView() = default;
    // Without a template (a server's copy) nothing is kept but a null pointer.
    explicit ClientView(TemplatePtr viewTemplate) {
        if (viewTemplate && *viewTemplate)
            _state = std::make_unique<State>(State{std::move(viewTemplate), {}});
    }

    // The view; null before it is made and once it is removed.
    [[nodiscard]] View* Get() const {
        if (!_state) return nullptr;
        std::shared_ptr<View> view = _state->view.lock();
        if (!view) return nullptr;
        for (const engine::ui::Element* e = &view->GetElement(); e != nullptr; e = e->Parent()) {
            if (e->IsRemoved()) return nullptr;
        }
        return view.get();
    }

    // The view, made now when there is none yet and never was; null without
    // a template or a UI (a headless client), or once removed.
    View* GetOrMake() {
        if (View* view = Get()) return view;
        if (!_state || !_state->viewTemplate) return nullptr;
        engine::ui::UiRoot* ui = engine::ui::UiRoot::Current();
        if (ui == nullptr) return nullptr;
        engine::ui::Element& element = engine::ui::Instantiate(*_state->viewTemplate, ui->Root());
        _state->view = element.GetComponentWeak<View>();
        // Made once: without the template it is never made again.
        _state->viewTemplate.reset();
        return Get();
    }

    // Removes the view if it is still there.
    void Remove() {
        if (View* view = Get()) view->GetElement().Remove();
        if (_state) _state->view.reset();
    }

private:
    struct State {
        TemplatePtr viewTemplate;
        std::weak_ptr<View> view;
    };
    std::unique_ptr<State> _state;
};

}  // namespace ballfall
