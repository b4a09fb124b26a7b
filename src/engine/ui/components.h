#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// A one-line text field. Clicking focuses it; typed text is appended up to
// `maxLength` bytes; Backspace removes the last character; Enter submits.
class TextInput : public Component {
public:
    std::string text;
    std::string placeholder;
    std::size_t maxLength = 64;
    bool interactable = true;
    std::function<void(const std::string&)> onValueChanged;
    std::function<void(const std::string&)> onSubmit;

    void SetText(std::string value);
    void Append(std::string_view utf8);
    void EraseLast();

protected:
    void OnHidden() override;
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
