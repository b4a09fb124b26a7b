#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "board/grid_info.h"
#include "engine/net/sync_field.h"
#include "engine/ui/element.h"
#include "engine/ui/types.h"
#include "online/client_view.h"
#include "views/offline_player_ball_selector.h"

namespace ballfall {

// The room's one selector in an online game, a networked object spawned by
// the match maker with the room's match identifier. The server moves it (the
// turn manager); every client copy places its view into the cell of the
// current board view that `posses` names, and tints it in the turn player's
// colour.
//
// The view is the offline game's selector view (an OfflinePlayerBallSelector
// made from the template given at construction, which carries the tints per
// colour value). It is made the first time a change needs it; positions that
// are not on the current board are ignored.
class PlayerBallSelector : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "PlayerBallSelector";

    PlayerBallSelector() = default;
    explicit PlayerBallSelector(ClientView<OfflinePlayerBallSelector>::TemplatePtr viewTemplate)
        : _view(std::move(viewTemplate)) {}
    ~PlayerBallSelector() override;

    // The selector created last in this world. Cleared when that selector
    // goes, so a late call never reaches a destroyed one.
    [[nodiscard]] static PlayerBallSelector* Singleton();

    void OnCreated() override;
    void OnStopClient() override;
    void OnStopServer() override;

    // Makes the view a child of the board's cell [i, j], anchored at (0, 0),
    // scale 1. A cell that is not on the board is ignored.
    void SetParent(std::int32_t i, std::int32_t j);
    void OnPoseChange(Vec2 oldValue, Vec2 newValue);

    engine::MatchComponent* matchComponent = nullptr;
    // Replicated (dirty bit 1).
    engine::SyncVar<Vec2, &PlayerBallSelector::OnPoseChange> posses{this, Vec2(-1.0f, -1.0f)};
    // Tints the view with its tint for colorIndex; an index without a tint is
    // ignored. Kept for a view made later.
    void SetPlayerColor(std::int32_t colorIndex);

    // Client prediction of the local player's own moves: the view goes to
    // `position` at once, before the server has it. The server's next
    // positions confirm it (one equal to a prediction drops that one and
    // those before it) or correct it (any other position: the predictions
    // are dropped and the view shows the server's). A prediction that is
    // neither within PredictionTimeoutSeconds (the move was refused, say
    // because the turn ended meanwhile) is dropped by ExpirePredictions.
    static constexpr double PredictionTimeoutSeconds = 2.0;
    void Predict(Vec2 position);
    void ExpirePredictions();
    // Where the view shows the selector: the newest prediction, else `posses`.
    [[nodiscard]] Vec2 ShownPosses() const;
    [[nodiscard]] bool HasPredictions() const { return !_predicted.empty(); }
    // The colour value of the turn player that tints the selector, if known.
    [[nodiscard]] std::optional<std::int32_t> TintColor() const { return _colorIndex; }

    // The selector's view (null until made, and once removed).
    [[nodiscard]] OfflinePlayerBallSelector* View() const { return _view.Get(); }

private:
    OfflinePlayerBallSelector* ClientViewPart();

    void ShowAt(Vec2 position);
    void DropPredictions();

    struct Prediction {
        Vec2 position;
        double madeAt = 0.0;
    };
    ClientView<OfflinePlayerBallSelector> _view;
    std::optional<std::int32_t> _colorIndex;
    std::vector<Prediction> _predicted;
};

}  // namespace ballfall
