#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "board/grid_info.h"
#include "engine/net/sync_field.h"
#include "engine/routines.h"
#include "engine/ui/element.h"
#include "online/client_view.h"
#include "rules/fall_course.h"
#include "views/offline_player_ball.h"

namespace ballfall {

// One player's ball in an online game, a networked object spawned by the
// match maker with the room's match identifier. Only the server writes its
// replicated fields (the turn manager, the fall sequence and the stuck-ball
// check); every client copy turns their changes into its view through the
// change hooks: it places the view into a cell of the current board view,
// shows or hides it, writes its score label and scales it.
//
// A fall is not replicated step by step: the server sends its whole course
// at the drop (GamePlayer::TargetBallFall) and the client copy plays it on its
// view at the rules' pace, changing the board view's cells as it goes; the
// replicated fields take the final values when the ball rests. A field change
// that arrives while the course still plays first shows the rest of it at
// once, so the view never stays behind the server.
//
// The view is the offline game's ball view (an OfflinePlayerBall made from
// the template given at construction), so both games look and behave alike
// on screen. It is made, hidden, the first time a change needs it; on the
// server there is none. Positions that are not on the current board are
// ignored.
class PlayerBall : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "PlayerBall";

    PlayerBall() = default;
    // The view's template, shared by the balls of one colour (null: no view).
    explicit PlayerBall(ClientView<OfflinePlayerBall>::TemplatePtr viewTemplate) {
        if (viewTemplate && *viewTemplate)
            _client = std::make_unique<ClientPart>(std::move(viewTemplate));
    }

    // A ball that a client first sees in play (a client that came back to
    // its seat): its visibility from the state it arrived with.
    void OnStartClient() override;
    void OnStopClient() override;

    // Makes the view a child of the board's cell [i, j], anchored at (0, 0),
    // scale 1. A cell that is not on the board is ignored.
    void SetParent(std::int32_t i, std::int32_t j);
    // Clients only: the view is shown while `value` is true or the ball is
    // below the waiting row.
    void SetObjectActiveStatus(bool value);

    void OnPoseChange(Vec2 oldValue, Vec2 newValue);
    void OnActiveChange(bool oldValue, bool newValue);
    void OnScoreChange(std::int32_t oldValue, std::int32_t newValue);
    void OnSizeChange(Vec3 oldValue, Vec3 newValue);
    // Tells the view, which draws a used waiting ball faded and crossed.
    void OnMovedChange(bool oldValue, bool newValue);

    // The object's match component (found, not kept: a server holds 20 balls
    // a game).
    [[nodiscard]] engine::MatchComponent* Match() const {
        return GetComponent<engine::MatchComponent>();
    }
    // Server: the activeStatus a spawn carries. The turn manager does not
    // write the field at every turn (the clients set it from TurnChange):
    // once the game has started a ball is active while it is one of the
    // turn player's (TurnManager::IsTurnBall); before, it holds its value.
    [[nodiscard]] bool ActiveInFullState() const;

    // Replicated, in this order (dirty bits 1, 2, 4, 8, 16).
    engine::SyncVar<bool, &PlayerBall::OnMovedChange> isMoved{this, false};
    engine::SyncVar<Vec2, &PlayerBall::OnPoseChange> posses{this, Vec2(-1.0f, -1.0f)};
    engine::SyncVar<bool, &PlayerBall::OnActiveChange, &PlayerBall::ActiveInFullState> activeStatus{
        this, false};
    engine::SyncVar<std::int32_t, &PlayerBall::OnScoreChange> score{this, 0};
    engine::SyncVar<Vec3, &PlayerBall::OnSizeChange> size{this, Vec3::One()};

    // Clients: plays a fall's course, `elapsed` seconds of which have passed
    // (they are shown at once), at the rules' pace.
    void PlayFall(const FallCourse& course, float elapsed);
    // Clients: a course is still being played.
    [[nodiscard]] bool IsFalling() const;

    // The ball's view (null until made, and once removed).
    [[nodiscard]] OfflinePlayerBall* View() const {
        return _client ? _client->view.Get() : nullptr;
    }

    // What the ball rules use (server).
    [[nodiscard]] Vec2 GetPosses() const { return posses; }
    void SetPosses(Vec2 value) { posses = value; }
    [[nodiscard]] std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
    void SetSize(Vec3 value) { size = value; }
    void SetIsMoved(bool value) { isMoved = value; }

private:
    // A course as this client plays it.
    struct Playback {
        engine::RoutineHost routines;
        engine::RoutineHandle playing;
        std::vector<FallFrame> frames;
        std::size_t next = 0;
        // World time of the drop, as this client plays it.
        double startedAt = 0.0;
    };

    OfflinePlayerBall* ClientViewPart();
    // Shows the frames that are due; true once the last one is shown.
    bool ShowDueFrames();
    void ShowFrame(const FallFrame& frame);
    // Shows what is left of a course at once.
    void FinishFall();
    static engine::Routine Play(PlayerBall* ball);

    // What only a client copy has: its view and the course it plays.
    struct ClientPart {
        explicit ClientPart(ClientView<OfflinePlayerBall>::TemplatePtr viewTemplate)
            : view(std::move(viewTemplate)) {}
        ClientView<OfflinePlayerBall> view;
        Playback playback;
    };

    // Made with the view's template, or for the first fall a client without
    // one plays; a server's ball keeps a null pointer (it holds 20 balls a
    // game).
    std::unique_ptr<ClientPart> _client;
};

// Clients: the board changes a fall made (cells as they are after it) go to
// the current board view and to the game page's `cellsChanged` hook.
void ApplyFallCells(const GridList& cells);

// Clients: the turn was given to the player of colour `colorIndex`. Every
// ball this client knows takes `activeStatus` from it (true for the balls of
// that colour's template, false for every other one) as a received change
// would, hook included: the turn player's waiting balls show, the others'
// hide. The server sends no delta of the field: a spawn works it out
// (PlayerBall::ActiveInFullState).
void TakeTurnBalls(std::int32_t colorIndex);

// True when the current board view has a cell at [row, column].
[[nodiscard]] bool IsOnCurrentBoard(std::int32_t row, std::int32_t column);

}  // namespace ballfall
