#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/art.h"
#include "board/board_layout.h"
#include "e2e/pixels.h"
#include "engine/math.h"
#include "screens/online_game_page.h"

// Where the online pages put what an end-to-end test clicks and reads, and
// what a saved frame of them shows, read by its pixels.
namespace ballfall::e2e {

// What a board cell is drawn as; the two looks of a rotate cell are one kind.
enum class CellKind { Default, Obstacle, Rotate, Portal, Unknown };

// The places of the online pages' controls and labels, read from the scene
// itself laid out headless (the window shows the layout at one pixel per
// unit), and the colours of the sprites drawn there.
struct OnlineScreenMap {
    // The home page.
    Rect playOnlineButton;
    engine::Vec2 playOnline;
    // Lobby.
    engine::Vec2 host;
    Rect connectionLine;
    engine::Vec2 retry;
    Rect firstRoomRow;
    engine::Vec2 firstRoomJoin;
    // The joined room's popup.
    Rect roomPanel;
    Rect roomStatus;
    std::array<engine::Vec2, art::PlayerColorCount> roomColors{};
    Rect start;
    // The game page.
    Rect board;
    Rect belowControls;
    Rect controls;
    std::array<Rect, 2> badges{};
    std::array<Rect, 2> scores{};
    Rect currentPlayer;
    // The turn cue under the controls (its light text is near a cell's fill).
    Rect turnCue;
    engine::Vec2 backgroundSpot;
    // The result popup.
    Rect resultPanel;
    Rect winner;
    Rect reason;
    std::array<Rect, 2> finalScores{};
    engine::Vec2 toLobby;
    // The leave confirmation and the lost connection.
    Rect leaveMessage;
    engine::Vec2 confirmLeave;
    Rect lostMessage;
    engine::Vec2 lostToLobby;
    // Sprite colours: the most common colour of each sprite.
    Color cellDefault;
    Color cellObstacle;
    std::array<Color, 2> cellRotate{};
    Color cellPortal;
    Color panelFill;
    Color buttonFill;
    Color backdrop;
    // Read from a frame of the home page: the colour every page is painted with.
    Color pageBackground;

    [[nodiscard]] Rect Cell(int row, int column) const;
    [[nodiscard]] Color Dimmed(Color color) const { return Over(backdrop, color); }

    static OnlineScreenMap Read();
};

// One saved frame of a client window, read at the places of the map.
class OnlineFrame {
public:
    OnlineFrame(const OnlineScreenMap& map, const RgbaImage& image) : _map(map), _image(image) {}

    [[nodiscard]] bool HasBall(int row, int column, int colorValue) const;
    [[nodiscard]] bool HasAnyBall(int row, int column) const;
    // Columns of the waiting row showing a ball of `colorValue` (the turn
    // player's balls show, the others are hidden).
    [[nodiscard]] std::vector<int> WaitingColumns(int colorValue) const;
    // Columns of the waiting row showing a faded ball of `colorValue`: one
    // that can no longer fall (its way down is closed from the start).
    [[nodiscard]] std::vector<int> ClosedWaitingColumns(int colorValue) const;
    // The selector's column while it is tinted in `colorValue`.
    [[nodiscard]] std::optional<int> SelectorColumn(int colorValue) const;
    // Balls of `colorValue` below the waiting row: each drop adds one for good.
    [[nodiscard]] int FieldBalls(int colorValue) const;
    [[nodiscard]] CellKind KindOf(int row, int column) const;
    // The kinds of the playing field's cells, row by row.
    [[nodiscard]] std::vector<CellKind> FieldKinds() const;
    // A waiting ball over `column` can be dropped: the cell below it is open.
    [[nodiscard]] bool CanFallFrom(int column) const;
    // Pixels of board cells outside the board's rectangle (a second board
    // laid out under the first would show there).
    [[nodiscard]] int CellPixelsOutsideBoard() const;

    // The score line's badge `k` shows in `colorValue` (the line is filled in
    // from the server's answers, not left from an earlier game).
    [[nodiscard]] bool ShowsBadge(std::size_t k, int colorValue) const;

    // The home page, drawn with its buttons: the program takes clicks on it.
    [[nodiscard]] bool IsHomePage() const;
    [[nodiscard]] bool IsLobby() const;
    [[nodiscard]] bool IsRoomPopup() const;
    [[nodiscard]] bool StartEnabled() const;
    [[nodiscard]] bool ListsARoom() const;
    [[nodiscard]] bool IsGamePage() const;
    [[nodiscard]] bool IsResultPopup() const;
    [[nodiscard]] bool IsLeaveConfirmation() const;
    // The lost-connection popup, headed by `headline` (what the server said
    // when it closed the connection on purpose, or that it was lost).
    [[nodiscard]] bool IsConnectionLost(
        std::string_view headline = OnlineGamePage::ConnectionLostText) const;

    // Label texts, each in its own colours.
    [[nodiscard]] bool ConnectionLine(std::string_view text, std::string* why = nullptr) const;
    // The joined room's line of what it waits for.
    [[nodiscard]] bool RoomStatus(std::string_view text, std::string* why = nullptr) const;
    [[nodiscard]] bool Score(std::size_t k, std::string_view text,
                             std::string* why = nullptr) const;
    [[nodiscard]] bool Reason(std::string_view text, std::string* why = nullptr) const;
    [[nodiscard]] bool FinalScore(std::size_t k, std::string_view text,
                                  std::string* why = nullptr) const;
    [[nodiscard]] Ink FinalScoreInk(std::size_t k) const;
    [[nodiscard]] Ink WinnerInk() const;
    [[nodiscard]] Ink ReasonInk() const;
    // Pixels of the "To move" name behind the result popup: those of the
    // dimmed text's own colour (the winner's confetti, in full player
    // colours, flies over the same place and is no text).
    [[nodiscard]] int CurrentPlayerPixelsUnderPopup() const;

private:
    [[nodiscard]] bool PanelAt(const Rect& panel) const;

    const OnlineScreenMap& _map;
    const RgbaImage& _image;
};

}  // namespace ballfall::e2e
