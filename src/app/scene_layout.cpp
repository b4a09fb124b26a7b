#include "app/scene_layout.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/client_scene.h"
#include "app/scene_parts.h"
#include "engine/ui/element.h"

namespace ballfall::layout {

using engine::Vec2;
using engine::ui::Element;
using engine::ui::Placement;

namespace {

// Landscape game page: the board's margin from the left edge, and where the
// side panel's rows sit (from the top) and its controls (from the bottom).
constexpr float BoardMargin = 30.0f;
constexpr float SideHeaderY = 24.0f;
constexpr float SideTurnY = 110.0f;
constexpr float SideScoresY = 236.0f;
constexpr float SideScoreRow = 70.0f;
// Under the score line: a dropped connection and the turn clock (online).
constexpr float SideNoticeY = SideScoresY + 2.0f * SideScoreRow + 16.0f;
constexpr float SideControlsFromBottom = 130.0f;
constexpr float SideControlStep = 180.0f;

using Remembered = std::map<Element*, Placement>;

Element* Column(Element* page) { return page ? page->Find("column") : nullptr; }

std::vector<Element*> Named(Element& column, const std::string& name) {
    std::vector<Element*> found;
    for (const auto& child : column.Children()) {
        if (child->Name() == name) found.push_back(child.get());
    }
    return found;
}

// Top-left anchored at (x, y), the element's own pivot unchanged in x.
void PlaceAt(Element& element, float centreX, float y) {
    element.placement.anchor = {0.0f, 0.0f};
    element.placement.pivot = {0.5f, 0.0f};
    element.placement.position = {centreX, y};
}

void ArrangeGameSideways(Element& column, Vec2 size, Remembered& memory) {
    for (const auto& child : column.Children()) memory.try_emplace(child.get(), child->placement);
    Element* board = column.Find("board");
    if (!board) return;
    board->placement.anchor = {0.0f, 0.5f};
    board->placement.pivot = {0.0f, 0.5f};
    board->placement.position = {BoardMargin, 0.0f};
    const float boardRight = BoardMargin + board->placement.size.x;
    const float side = size.x - boardRight;
    const float centre = boardRight + side * 0.5f;
    for (const char* name : {"home", "leave"}) {
        for (Element* back : Named(column, name)) PlaceAt(*back, boardRight + 100.0f, SideHeaderY);
    }
    for (Element* label : Named(column, "to_move")) PlaceAt(*label, centre - 80.0f, SideTurnY);
    for (Element* label : Named(column, "current_player"))
        PlaceAt(*label, centre + 75.0f, SideTurnY);
    for (Element* label : Named(column, "turn_cue"))
        PlaceAt(*label, centre + 20.0f, SideTurnY + 56.0f);
    for (Element* badge : Named(column, "turn_cue_badge"))
        PlaceAt(*badge, centre - 110.0f, SideTurnY + 60.0f);
    // One row per player, as in the portrait score line: the badge, the name
    // with the balls left under it, the score.
    struct Part {
        const char* name;
        float x;
        float y;
    };
    const Part parts[] = {{"badge", -150.0f, 4.0f},
                          {"name", -30.0f, -4.0f},
                          {"balls_left", -30.0f, 22.0f},
                          {"score", 110.0f, 0.0f}};
    for (const Part& part : parts) {
        const auto entries = Named(column, part.name);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const float y = SideScoresY + SideScoreRow * static_cast<float>(k) + part.y;
            PlaceAt(*entries[k], centre + part.x, y);
        }
    }
    for (Element* label : Named(column, "connection_notice"))
        PlaceAt(*label, centre - 60.0f, SideNoticeY);
    for (Element* label : Named(column, "turn_clock"))
        PlaceAt(*label, centre + 190.0f, SideNoticeY);
    const char* controls[] = {"left", "drop", "right"};
    for (int c = 0; c < 3; ++c) {
        for (Element* control : Named(column, controls[c])) {
            PlaceAt(*control, centre + SideControlStep * static_cast<float>(c - 1),
                    size.y - SideControlsFromBottom);
        }
    }
}

void FitColumn(Element& column, Vec2 size, bool fill) {
    column.placement.anchor = {0.5f, 0.5f};
    column.placement.pivot = {0.5f, 0.5f};
    column.placement.position = {0.0f, 0.0f};
    if (fill) {
        column.placement.size = size;
        column.placement.contentScale = 1.0f;
        return;
    }
    const float scale = std::min(size.x / PortraitSize.x, size.y / PortraitSize.y);
    column.placement.contentScale = scale;
    column.placement.size = PortraitSize * scale;
}

// A popup of a fitted column dims the whole window, not only the column:
// its backdrop (a child of its own) is sized to the window in the column's
// units, centred on the column, which is centred in the window.
void CoverWindow(Element& column, Vec2 size, Remembered& memory) {
    const float scale = column.placement.contentScale;
    if (scale <= 0.0f) return;
    for (const auto& child : column.Children()) {
        if (!child->Name().ends_with("_popup")) continue;
        for (Element* backdrop : Named(*child, "backdrop")) {
            memory.try_emplace(backdrop, backdrop->placement);
            Placement& placement = backdrop->placement;
            placement.stretch = false;
            placement.anchor = {0.5f, 0.5f};
            placement.pivot = {0.5f, 0.5f};
            placement.position = {0.0f, 0.0f};
            placement.size = size * (1.0f / scale);
        }
    }
}

}  // namespace

Vec2 ReferenceSizeFor(Vec2 outputPixels) {
    if (outputPixels.x <= outputPixels.y || outputPixels.y <= 0.0f) return PortraitSize;
    return {LandscapeHeight * outputPixels.x / outputPixels.y, LandscapeHeight};
}

bool IsLandscape(Vec2 referenceSize) { return referenceSize.x > referenceSize.y; }

void ArrangeScene(ClientScene& scene, Vec2 referenceSize) {
    // Back to the portrait placements first; a landscape layout starts from them.
    Remembered& memory = scene.portraitPlacements;
    for (auto& [element, placement] : memory) element->placement = placement;
    const bool landscape = IsLandscape(referenceSize);
    for (Element* page : {scene.homePage, scene.colorPage, scene.lobbyPage, scene.howToPlayPage}) {
        if (Element* column = Column(page)) {
            FitColumn(*column, referenceSize, false);
            CoverWindow(*column, referenceSize, memory);
        }
    }
    for (Element* page : {scene.offlineGamePage, scene.onlineGamePage}) {
        Element* column = Column(page);
        if (!column) continue;
        FitColumn(*column, referenceSize, landscape);
        if (landscape) ArrangeGameSideways(*column, referenceSize, memory);
    }
}

}  // namespace ballfall::layout
