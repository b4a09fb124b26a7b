#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "board/grid_info.h"
#include "engine/net/sync_field.h"
#include "engine/ui/element.h"
#include "engine/ui/types.h"
#include "online/cell_view.h"

namespace ballfall {

// The room's one selector in an online game, a networked object spawned by
// the match maker with the room's match identifier. The server moves it (the
// turn manager); every client copy places its view into the cell of the
// current board view that `posses` names, and tints it in the turn player's
// colour.
//
// The view is made from the template given at construction (its top element
// carries the selector's Image) the first time the selector is placed on a
// board. `playerColors` holds a tint per colour value.
class PlayerBallSelector : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "PlayerBallSelector";

    PlayerBallSelector() = default;
    PlayerBallSelector(engine::ui::Template viewTemplate, std::vector<engine::ui::Color> colors)
        : playerColors(std::move(colors)), _view(std::move(viewTemplate)) {}
    ~PlayerBallSelector() override;

    // The selector created last in this world. Cleared when that selector
    // goes, so a late call never reaches a destroyed one.
    [[nodiscard]] static PlayerBallSelector* Singleton();

    engine::MatchComponent* matchComponent = nullptr;
    std::vector<engine::ui::Color> playerColors;
    // Replicated (dirty bit 1).
    engine::SyncVar<Vec2> posses{this, Vec2(-1.0f, -1.0f),
                                 [this](const Vec2& o, const Vec2& n) { OnPoseChange(o, n); }};

    void OnCreated() override;
    void OnStopClient() override;

    // Makes the view a child of the board's cell [i, j], anchored at (0, 0),
    // scale 1. A cell that is not on the board is ignored.
    void SetParent(std::int32_t i, std::int32_t j);
    void OnPoseChange(Vec2 oldValue, Vec2 newValue);
    // Tints the selector with playerColors[colorIndex]; an index without a
    // tint is ignored. Kept for a view made later.
    void SetPlayerColor(std::int32_t colorIndex);

    // The selector view (null until placed, and once removed).
    [[nodiscard]] engine::ui::Element* View() const { return _view.Get(); }

private:
    void ApplyTint();

    CellView _view;
    std::optional<engine::ui::Color> _tint;
};

}  // namespace ballfall
