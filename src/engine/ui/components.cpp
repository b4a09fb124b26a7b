/*
 * Implements the behaviour of the interactive components: guarded button clicks, the pause before
 * a newly shown element takes input, and the editing of a text field. Text edits work on a copy of
 * the string, then store the text and cursor before calling onValueChanged, so a handler sees the
 * finished state. The selection is the span between a fixed anchor and the moving cursor, and the
 * two are equal when nothing is selected.
 */
#include "engine/ui/components.h"

#include <utf8.h>

#include <cstdlib>

#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace engine::ui {

bool Button::Click() {
    if (!interactable || !onClick || !GetElement().IsShownInHierarchy()) return false;
    // The copy keeps the running function alive even if the handler assigns a new onClick. No
    // member is touched after the call, since the button may be gone by then.
    auto handler = onClick;  // the handler may replace or remove this button
    handler();
    return true;
}

void InputDelay::OnShown() { _shownAt = World::Current().Time(); }

bool InputDelay::Accepts() const {
    // A negative _shownAt means OnShown has not run yet, and input is then accepted. Shown at 10.0
    // with 0.6 seconds, a click at 10.4 is refused.
    return _shownAt < 0.0 || World::Current().Time() - _shownAt >= seconds;
}

// The walk goes on past a delay that accepts, because one further up may still refuse.
bool InputDelay::Blocks(const Element& element) {
    for (const Element* at = &element; at; at = at->Parent()) {
        const auto* delay = at->GetComponent<InputDelay>();
        if (delay && !delay->Accepts()) return true;
    }
    return false;
}

void TextInput::SetText(std::string value) {
    // The cursor moves even when the text is unchanged; only the notice is skipped.
    _cursor = _anchor = value.size();
    if (value == text) return;
    text = std::move(value);
    if (onValueChanged) onValueChanged(text);
}

std::pair<std::size_t, std::size_t> TextInput::Selection() const {
    const std::size_t cursor = Cursor();
    // `text` is public and may have been shortened from outside, so the stored offsets are clamped
    // on reading.
    const std::size_t anchor = std::min(_anchor, text.size());
    return {std::min(cursor, anchor), std::max(cursor, anchor)};
}

std::string TextInput::SelectedText() const {
    const auto [begin, end] = Selection();
    return text.substr(begin, end - begin);
}

// `next` must still be an untouched copy of `text`, because the offsets are computed from `text`.
bool TextInput::EraseSelection(std::string& next) {
    const auto [begin, end] = Selection();
    if (begin == end) return false;
    next.erase(begin, end - begin);
    _cursor = _anchor = begin;
    return true;
}

void TextInput::Append(std::string_view utf8) {
    if (!interactable || !utf8::is_valid(utf8.begin(), utf8.end())) return;
    std::string next = text;
    EraseSelection(next);
    std::size_t at = std::min(_cursor, next.size());
    // Insert whole characters only, while they fit.
    auto it = utf8.begin();
    while (it != utf8.end()) {
        auto start = it;
        utf8::next(it, utf8.end());
        const auto length = static_cast<std::size_t>(it - start);
        // Stops at the first character that does not fit instead of trying shorter ones after it.
        // With 63 of 64 bytes used, a two-byte character would make 65 and ends the insertion.
        // Bytes freed by the erased selection count as room.
        if (next.size() + length > maxLength) break;
        next.insert(at, std::string_view(&*start, length));
        at += length;
    }
    // Comparing whole strings means that replacing a selection with identical text raises no
    // notice.
    const bool changed = next != text;
    text = std::move(next);
    _cursor = _anchor = at;
    if (changed && onValueChanged) onValueChanged(text);
}

namespace {

// The offset of the character boundary one step from `at` (-1 back, +1 on).
std::size_t Step(const std::string& text, std::size_t at, int direction) {
    // The checked utf8 functions throw on malformed text, so such text is stepped through byte by
    // byte.
    if (!utf8::is_valid(text.begin(), text.end())) {
        return direction < 0 ? (at == 0 ? 0 : at - 1) : std::min(text.size(), at + 1);
    }
    auto it = text.begin() + static_cast<std::ptrdiff_t>(at);
    if (direction < 0 && it != text.begin()) utf8::prior(it, text.begin());
    if (direction > 0 && it != text.end()) utf8::next(it, text.end());
    return static_cast<std::size_t>(it - text.begin());
}

}  // namespace

void TextInput::EraseLast() {
    if (!interactable || text.empty()) return;
    std::string next = text;
    if (!EraseSelection(next)) {
        const std::size_t at = Cursor();
        // At the start of the text nothing changes, so no notice is sent.
        if (at == 0) return;
        const std::size_t from = Step(next, at, -1);
        next.erase(from, at - from);
        _cursor = _anchor = from;
    }
    text = std::move(next);
    if (onValueChanged) onValueChanged(text);
}

void TextInput::EraseNext() {
    if (!interactable || text.empty()) return;
    std::string next = text;
    if (!EraseSelection(next)) {
        const std::size_t at = Cursor();
        if (at >= next.size()) return;
        next.erase(at, Step(next, at, +1) - at);
        _cursor = _anchor = at;
    }
    text = std::move(next);
    if (onValueChanged) onValueChanged(text);
}

void TextInput::Place(std::size_t cursor, bool select) {
    _cursor = std::min(cursor, text.size());
    if (!select) _anchor = _cursor;
}

void TextInput::MoveCursor(int characters, bool select) {
    const auto [begin, end] = Selection();
    // Without Shift, an arrow first collapses a selection to its side.
    if (!select && begin != end) {
        // Collapsing uses up the whole call, whatever the number of characters asked for.
        Place(characters < 0 ? begin : end, false);
        return;
    }
    std::size_t at = Cursor();
    for (int k = 0; k < std::abs(characters); ++k) at = Step(text, at, characters < 0 ? -1 : 1);
    Place(at, select);
}

void TextInput::MoveToStart(bool select) { Place(0, select); }
void TextInput::MoveToEnd(bool select) { Place(text.size(), select); }

void TextInput::SelectAll() {
    _anchor = 0;
    _cursor = text.size();
}

void TextInput::OnHidden() {
    UiRoot* root = &GetElement().Root();
    // Focus is dropped only if this field holds it, so hiding one field does not take focus from
    // another.
    if (root->FocusedInput() == this) root->Focus(nullptr);
}

}  // namespace engine::ui
