#include "engine/ui/components.h"

#include <utf8.h>

#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace engine::ui {

bool Button::Click() {
    if (!interactable || !onClick || !GetElement().IsShownInHierarchy()) return false;
    auto handler = onClick;  // the handler may replace or remove this button
    handler();
    return true;
}

void InputDelay::OnShown() { _shownAt = World::Current().Time(); }

bool InputDelay::Accepts() const {
    return _shownAt < 0.0 || World::Current().Time() - _shownAt >= seconds;
}

bool InputDelay::Blocks(const Element& element) {
    for (const Element* at = &element; at; at = at->Parent()) {
        const auto* delay = at->GetComponent<InputDelay>();
        if (delay && !delay->Accepts()) return true;
    }
    return false;
}

void TextInput::SetText(std::string value) {
    if (value == text) return;
    text = std::move(value);
    if (onValueChanged) onValueChanged(text);
}

void TextInput::Append(std::string_view utf8) {
    if (!interactable || !utf8::is_valid(utf8.begin(), utf8.end())) return;
    std::string next = text;
    // Append whole characters only, while they fit.
    auto it = utf8.begin();
    while (it != utf8.end()) {
        auto start = it;
        utf8::next(it, utf8.end());
        const auto length = static_cast<std::size_t>(it - start);
        if (next.size() + length > maxLength) break;
        next.append(start, it);
    }
    SetText(std::move(next));
}

void TextInput::EraseLast() {
    if (!interactable || text.empty()) return;
    std::string next = text;
    if (utf8::is_valid(next.begin(), next.end())) {
        auto end = next.end();
        utf8::prior(end, next.begin());
        next.erase(end, next.end());
    } else {
        next.pop_back();
    }
    SetText(std::move(next));
}

void TextInput::OnHidden() {
    UiRoot* root = &GetElement().Root();
    if (root->FocusedInput() == this) root->Focus(nullptr);
}

}  // namespace engine::ui
