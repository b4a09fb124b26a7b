#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/ui/element.h"
#include "engine/ui/types.h"

namespace engine::ui {

// A picture filling the element's rectangle, tinted by `color`. A disabled
// image is not drawn. With `blocksInput` it stops clicks from reaching what
// lies beneath it (a popup's backdrop).
class Image : public Component {
public:
    Image() = default;
    explicit Image(Sprite initialSprite, Color initialColor = Color::White())
        : sprite(std::move(initialSprite)), color(initialColor) {}

    bool enabled = true;
    Sprite sprite;
    Color color = Color::White();
    bool blocksInput = false;
};

enum class TextAlign { Left, Center, Right };

class Text : public Component {
public:
    Text() = default;
    explicit Text(std::string initialText, float initialSize = 28.0f)
        : text(std::move(initialText)), fontSize(initialSize) {}

    std::string text;
    float fontSize = 28.0f;
    Color color = Color::Black();
    TextAlign align = TextAlign::Center;
};

// A clickable control. Clicks on a button that is not interactable, or not
// shown, do nothing.
class Button : public Component {
public:
    Button() = default;
    explicit Button(std::function<void()> handler) : onClick(std::move(handler)) {}

    bool interactable = true;
    std::function<void()> onClick;

    // What a click does; returns whether the handler ran.
    bool Click();
};

// A one-line text field. Clicking focuses it; typed or pasted text goes in
// at the cursor (replacing a selection) up to `maxLength` bytes; Backspace
// and Delete erase the selection or the character before or after the
// cursor; Left, Right, Home and End move the cursor, with Shift they select;
// Enter submits. Offsets are bytes of the UTF-8 text, always on a character
// boundary.
class TextInput : public Component {
public:
    std::string text;
    std::string placeholder;
    std::size_t maxLength = 64;
    bool interactable = true;
    std::function<void(const std::string&)> onValueChanged;
    std::function<void(const std::string&)> onSubmit;

    // Replaces the text; the cursor goes to its end.
    void SetText(std::string value);
    // Inserts at the cursor, replacing the selection, whole characters while they fit.
    void Append(std::string_view utf8);
    // Backspace and Delete.
    void EraseLast();
    void EraseNext();
    // Moves the cursor one character (-1 left, +1 right) or to an end; with
    // `select` the selection grows from where it started.
    void MoveCursor(int characters, bool select = false);
    void MoveToStart(bool select = false);
    void MoveToEnd(bool select = false);
    void SelectAll();
    [[nodiscard]] std::size_t Cursor() const { return std::min(_cursor, text.size()); }
    // The selection as [begin, end) byte offsets; empty when begin == end.
    [[nodiscard]] std::pair<std::size_t, std::size_t> Selection() const;
    [[nodiscard]] std::string SelectedText() const;

protected:
    void OnHidden() override;

private:
    void Place(std::size_t cursor, bool select);
    // Removes the selection; true when there was one.
    bool EraseSelection(std::string& next);

    std::size_t _cursor = 0;
    std::size_t _anchor = 0;
};

// Places the children, in creation order, on a grid of `columns` columns.
// With `fitWidth` the cells are square and fill the parent's width.
class GridLayout : public Component {
public:
    int columns = 1;
    Vec2 cellSize{50.0f, 50.0f};
    Vec2 spacing{0.0f, 0.0f};
    float padding = 0.0f;
    bool fitWidth = false;
};

// Places the children, in creation order, one under another; each keeps its
// own height and gets the parent's width less the padding.
class VerticalLayout : public Component {
public:
    float spacing = 8.0f;
    float padding = 0.0f;
};

// A region whose content moves by whole steps: the mouse wheel over it, or a
// pointer dragged across it by `dragStep` layout units, calls `onScroll`
// with the steps (positive: towards the end of the content).
class ScrollArea : public Component {
public:
    ScrollArea(std::function<void(int steps)> handler, float stepSize)
        : onScroll(std::move(handler)), dragStep(stepSize) {}
    std::function<void(int steps)> onScroll;
    float dragStep = 64.0f;
};

// Makes an element (a popup) deaf for a moment after it is shown: clicks on
// its controls and its key bindings do nothing until `seconds` of game time
// have passed, so a press meant for the page beneath (a quick second drop)
// does not dismiss it unseen. Input it ignores does not reach what lies
// beneath it either.
class InputDelay : public Component {
public:
    explicit InputDelay(double delaySeconds = 0.6) : seconds(delaySeconds) {}
    double seconds;

    // Whether input is taken now.
    [[nodiscard]] bool Accepts() const;
    // Whether an input delay at or above the element refuses input now.
    [[nodiscard]] static bool Blocks(const Element& element);

protected:
    void OnShown() override;

private:
    double _shownAt = -1.0;
};

// Runs an action when a key is pressed while the element is shown. When
// several bindings of one key are shown, the one drawn last (topmost) runs.
class KeyBinding : public Component {
public:
    KeyBinding(Key boundKey, std::function<void()> boundAction)
        : key(boundKey), action(std::move(boundAction)) {}
    Key key;
    std::function<void()> action;
};

}  // namespace engine::ui
