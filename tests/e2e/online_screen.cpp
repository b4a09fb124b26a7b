/*
 * Reads screenshots of the online pages by counting pixels near expected colours and by matching
 * drawn text at known places. OnlineScreenMap::Read builds the client scene in a temporary world,
 * shows its pages and popups, lays them out once and keeps the resulting rectangles together with
 * colours measured from the art. OnlineFrame then answers each question from one image and that
 * map. Layout rectangles are used directly as image areas, and the thresholds take one layout unit
 * as one pixel, so the image has to match the page's reference size.
 */
#include "e2e/online_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/client_scene.h"
#include "app/scene_parts.h"
#include "engine/clock.h"
#include "engine/ui/element.h"
#include "engine/ui/sprite_atlas.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "screens/online_game_page.h"
#include "screens/online_lobby_page.h"
#include "views/offline_player_ball.h"

namespace ballfall::e2e {

namespace {

using engine::ui::Element;

// A ball covers about 430 pixels of its colour in a 50-unit cell, the
// selector about 300; a portal's purple ring, the nearest look-alike, about 90.
constexpr int BallPixels = 200;
// How far a pixel may be from a player colour and still count for a ball, a faded ball or a badge.
constexpr int BallTolerance = 30;
// A score line badge: a disc of about 600 pixels in its 32 x 32 box.
constexpr int BadgePixels = 300;
// A cell's fill covers most of its 2500 pixels; an arrow or a ball on it less than half.
constexpr int CellFillPixels = 600;
// Tighter than the ball tolerance, as fills are flat areas. CellPixelsOutsideBoard halves it to 4.
constexpr int FillTolerance = 8;
// Text labels: the sizes the scene gives them.
constexpr int ConnectionLinePixels = 22;
// This size and the ones below must follow the scene, because the expected text is compared at the
// given size.
constexpr int RoomStatusPixels = 24;
constexpr int ScorePixels = 26;
constexpr int ReasonPixels = 22;
constexpr int FinalScorePixels = 30;
constexpr Color LightText = scene::LightText;
constexpr Color DarkText = scene::DarkText;

// A missing name records a test failure and yields an empty rectangle, so Read carries on and can
// report further missing names in the same run.
Rect RectOf(const Element& within, std::string_view name) {
    const Element* element = within.Find(name);
    EXPECT_NE(element, nullptr) << name;
    return element != nullptr ? element->layoutRect : Rect{};
}

// The direct children of `parent` named `name`, in order.
std::vector<Rect> RectsOfChildren(const Element& parent, std::string_view name) {
    std::vector<Rect> rects;
    for (const auto& child : parent.Children()) {
        if (child->Name() == name) rects.push_back(child->layoutRect);
    }
    return rects;
}

// Tallies the sprite's nearly opaque pixels by colour and returns the largest group, which for
// these sprites stands for the fill. On a tie the lower packed value wins, because the map
// iterates in key order and the comparison is strict. A sprite with no such pixel gives opaque
// black.
Color MostCommonColor(const engine::ui::SpriteAtlas& atlas, std::string_view name) {
    const auto* sprite = atlas.Find(name);
    EXPECT_NE(sprite, nullptr) << name;
    if (sprite == nullptr) return Color{};
    std::map<std::uint32_t, int> counts;
    const RgbaImage& pixels = sprite->pixels;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const Color c = pixels.PixelAt(x, y);
            // A translucent pixel is blended with what lies beneath it, so its stored colour is
            // not the one seen on screen.
            if (c.a < 250) continue;
            ++counts[(std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b];
        }
    }
    std::uint32_t best = 0;
    int bestCount = -1;
    for (const auto& [packed, count] : counts) {
        if (count > bestCount) {
            best = packed;
            bestCount = count;
        }
    }
    // Each cast keeps the low byte: 0xFF8000 shifted by 16 gives 0xFF, shifted by 8 gives 0xFF80
    // and so 0x80, and unshifted gives 0x00.
    return Color{static_cast<std::uint8_t>(best >> 16), static_cast<std::uint8_t>(best >> 8),
                 static_cast<std::uint8_t>(best), 255};
}

// A spot on a button clear of its label, near its left end.
engine::Vec2 LeftPart(const Rect& rect) { return {rect.x + 14.0f, rect.y + rect.height / 2.0f}; }

}  // namespace

// Splits the board rectangle evenly, with rows counted downwards from its top. With 50-unit cells,
// row 2 and column 3 start 150 right of and 100 below the board's corner. The arithmetic has no
// range check, so callers keep to the grid.
Rect OnlineScreenMap::Cell(int row, int column) const {
    const float width = board.width / static_cast<float>(BoardLayout::Width);
    const float height = board.height / static_cast<float>(BoardLayout::Height);
    return Rect{board.x + width * static_cast<float>(column),
                board.y + height * static_cast<float>(row), width, height};
}

// The world and its scene end with this call, so positions and colours are copied into the map and
// no element is kept. The order matters: show the elements, add the room row, run the layout, then
// read rectangles.
OnlineScreenMap OnlineScreenMap::Read() {
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock, .recordLog = true}};
    engine::World::Scope scope(world);
    auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    const ClientScene scene = BuildClientScene(world, ui);
    // Hidden elements keep their children unplaced: show everything measured.
    scene.lobbyPage->SetShown(true);
    scene.onlineGamePage->SetShown(true);
    for (std::string_view popup : {"room_popup"}) scene.lobbyPage->Find(popup)->SetShown(true);
    // The popups can be shown together because rectangles are read here and no frame is drawn.
    for (std::string_view popup : {"result_popup", "leave_confirm", "connection_lost"})
        scene.onlineGamePage->Find(popup)->SetShown(true);
    // One row of the room list, as the lobby makes it for a listed room.
    auto* lobby = scene.lobbyPage->GetComponentInChildren<OnlineLobbyPage>();
    EXPECT_NE(lobby, nullptr);
    Element* row = nullptr;
    // If any part is missing, row stays null and the check after the layout reports it.
    if (lobby != nullptr && lobby->roomsParent != nullptr && lobby->roomTemplate)
        row = &engine::ui::Instantiate(lobby->roomTemplate, *lobby->roomsParent);
    // Must follow both the showing and the new row, or their rectangles would not be set yet.
    ui.Layout();

    OnlineScreenMap map;
    map.playOnlineButton = RectOf(*scene.homePage, "play_online");
    map.playOnline = map.playOnlineButton.Center();
    const Element& page = *scene.lobbyPage;
    // Kept clear of the label because IsLobby tests the colour of this single pixel, which a
    // letter could cover.
    map.host = LeftPart(RectOf(page, "host"));
    map.connectionLine = RectOf(page, "connection");
    map.retry = RectOf(page, "retry").Center();
    EXPECT_NE(row, nullptr);
    if (row != nullptr) {
        map.firstRoomRow = row->layoutRect;
        map.firstRoomJoin = RectOf(*row, "join").Center();
    }
    const Element& popup = *page.Find("room_popup");
    map.roomPanel = RectOf(popup, "panel");
    map.roomStatus = RectOf(popup, "room_status");
    // The array is sized by the number of player colours, so a new colour needs its name here;
    // otherwise its entry would be a null pointer.
    constexpr std::array<const char*, art::PlayerColorCount> Names = {
        "color_Purple", "color_Yellow", "color_Blue", "color_Red"};
    for (std::size_t k = 0; k < Names.size(); ++k)
        map.roomColors[k] = RectOf(popup, Names[k]).Center();
    map.start = RectOf(popup, "start");

    const Element& game = *scene.onlineGamePage;
    map.board = RectOf(game, "board");
    map.controls = RectOf(game, "left");
    map.belowControls =
        Rect{0.0f, map.controls.y + map.controls.height, scene::PageWidth,
             engine::ui::UiRoot::DefaultReferenceSize.y - (map.controls.y + map.controls.height)};
    // The badges share one name, so their order among the column's children gives the index k that
    // ShowsBadge takes. Scores and final scores are gathered the same way.
    const std::vector<Rect> badges =
        RectsOfChildren(scene::PageColumn(*scene.onlineGamePage), "badge");
    EXPECT_EQ(badges.size(), map.badges.size());
    // Bounded by both sizes: after a count mismatch has been reported, the rectangles that exist
    // are still copied and nothing is read past either end.
    for (std::size_t k = 0; k < map.badges.size() && k < badges.size(); ++k)
        map.badges[k] = badges[k];
    const std::vector<Rect> scores =
        RectsOfChildren(scene::PageColumn(*scene.onlineGamePage), "score");
    EXPECT_EQ(scores.size(), map.scores.size());
    for (std::size_t k = 0; k < map.scores.size() && k < scores.size(); ++k)
        map.scores[k] = scores[k];
    map.currentPlayer = RectOf(game, "current_player");
    map.turnCue = RectOf(game, "turn_cue");
    // Left of the board, clear of every control: only the page's own colour.
    map.backgroundSpot = {map.board.x / 2.0f, map.board.y + map.board.height / 2.0f};
    // Searches start from the popup, not the page, since names such as "message" and "panel" occur
    // in more than one popup.
    const Element& result = *game.Find("result_popup");
    map.resultPanel = RectOf(result, "panel");
    map.winner = RectOf(result, "winner");
    map.reason = RectOf(result, "reason");
    const std::vector<Rect> finals = RectsOfChildren(*result.Find("panel"), "final_score");
    EXPECT_EQ(finals.size(), map.finalScores.size());
    for (std::size_t k = 0; k < map.finalScores.size() && k < finals.size(); ++k)
        map.finalScores[k] = finals[k];
    map.toLobby = RectOf(result, "to_lobby").Center();
    const Element& confirm = *game.Find("leave_confirm");
    map.leaveMessage = RectOf(confirm, "message");
    map.confirmLeave = RectOf(confirm, "confirm_leave").Center();
    const Element& lost = *game.Find("connection_lost");
    map.lostMessage = RectOf(lost, "message");
    map.lostToLobby = RectOf(lost, "lost_to_lobby").Center();

    engine::ui::SpriteAtlas atlas;
    art::RegisterArt(atlas);
    // The reference colours are measured from the registered sprites, so changed art moves them
    // without an edit here.
    map.cellDefault = MostCommonColor(atlas, art::CellDefault);
    map.buttonFill = MostCommonColor(atlas, art::Button);
    map.cellObstacle = MostCommonColor(atlas, art::CellObstacle);
    map.cellRotate = {MostCommonColor(atlas, art::CellRotate0),
                      MostCommonColor(atlas, art::CellRotate1)};
    map.cellPortal = MostCommonColor(atlas, art::CellPortal);
    map.panelFill = MostCommonColor(atlas, art::Panel);
    // The centre pixel is read directly to keep its alpha. MostCommonColor skips translucent
    // pixels and returns full alpha.
    const auto* backdrop = atlas.Find(art::PopupBackdrop);
    EXPECT_NE(backdrop, nullptr);
    if (backdrop != nullptr) {
        map.backdrop =
            backdrop->pixels.PixelAt(backdrop->pixels.width / 2, backdrop->pixels.height / 2);
    }
    map.pageBackground = scene::PageBackground;
    return map;
}

// ---- the board ----------------------------------------------------------------

bool OnlineFrame::HasBall(int row, int column, int colorValue) const {
    return CountNear(_image, _map.Cell(row, column), art::PlayerColor(colorValue), BallTolerance) >=
           BallPixels;
}

bool OnlineFrame::HasAnyBall(int row, int column) const {
    for (int color = 0; color < art::PlayerColorCount; ++color) {
        if (HasBall(row, column, color)) return true;
    }
    return false;
}

// Lists columns from left to right, empty when there are none. A column found here is left out of
// ClosedWaitingColumns for the same colour.
std::vector<int> OnlineFrame::WaitingColumns(int colorValue) const {
    std::vector<int> columns;
    for (int c = 0; c < BoardLayout::Width; ++c) {
        if (HasBall(BoardLayout::WaitingRow, c, colorValue)) columns.push_back(c);
    }
    return columns;
}

std::vector<int> OnlineFrame::ClosedWaitingColumns(int colorValue) const {
    // A faded waiting ball is its colour drawn at the used share over a cell's fill.
    const Color ball = art::PlayerColor(colorValue);
    const auto mix = [](std::uint8_t over, std::uint8_t under) {
        const float share = OfflinePlayerBall::UsedAlpha;
        // The added 0.5 rounds to nearest, as the cast truncates. With a share of 0.4, 200 over
        // 100 gives 80 + 60 + 0.5, stored as 140.
        return static_cast<std::uint8_t>(static_cast<float>(over) * share +
                                         static_cast<float>(under) * (1.0f - share) + 0.5f);
    };
    const Color faded{mix(ball.r, _map.cellDefault.r), mix(ball.g, _map.cellDefault.g),
                      mix(ball.b, _map.cellDefault.b), 255};
    std::vector<int> columns;
    for (int c = 0; c < BoardLayout::Width; ++c) {
        // The first test keeps a full-strength ball out of this list even where its colour lies
        // within tolerance of the faded one.
        if (!HasBall(BoardLayout::WaitingRow, c, colorValue) &&
            CountNear(_image, _map.Cell(BoardLayout::WaitingRow, c), faded, BallTolerance) >=
                BallPixels)
            columns.push_back(c);
    }
    return columns;
}

// Reuses the ball test, which works because the selector's roughly 300 pixels also pass the 200
// threshold. The leftmost match wins, and no match gives an empty result.
std::optional<int> OnlineFrame::SelectorColumn(int colorValue) const {
    for (int c = 0; c < BoardLayout::Width; ++c) {
        if (HasBall(BoardLayout::SelectorRow, c, colorValue)) return c;
    }
    return std::nullopt;
}

// Counts cells, not pixels: each HasBall result adds 0 or 1. Rows before the first field row are
// left out.
int OnlineFrame::FieldBalls(int colorValue) const {
    int count = 0;
    for (int r = BoardLayout::FirstFieldRow; r < BoardLayout::Height; ++r) {
        for (int c = 0; c < BoardLayout::Width; ++c) count += HasBall(r, c, colorValue);
    }
    return count;
}

// Picks the kind whose fill covers the most pixels in the cell, or Unknown when none covers
// enough.
CellKind OnlineFrame::KindOf(int row, int column) const {
    const Rect cell = _map.Cell(row, column);
    // Rotate appears twice because its two sprites have their own fills; the two counts compete
    // and are not added.
    const std::array<std::pair<CellKind, int>, 5> counts = {{
        {CellKind::Default, CountNear(_image, cell, _map.cellDefault, FillTolerance)},
        {CellKind::Obstacle, CountNear(_image, cell, _map.cellObstacle, FillTolerance)},
        {CellKind::Rotate, CountNear(_image, cell, _map.cellRotate[0], FillTolerance)},
        {CellKind::Rotate, CountNear(_image, cell, _map.cellRotate[1], FillTolerance)},
        {CellKind::Portal, CountNear(_image, cell, _map.cellPortal, FillTolerance)},
    }};
    CellKind kind = CellKind::Unknown;
    // One below the threshold, so the strict comparison accepts 600 pixels and rejects 599. On
    // equal counts the earlier entry stays.
    int best = CellFillPixels - 1;
    for (const auto& [candidate, count] : counts) {
        if (count > best) {
            kind = candidate;
            best = count;
        }
    }
    return kind;
}

// Row by row from the first field row, so the cell at r, c has index (r - FirstFieldRow) * Width +
// c.
std::vector<CellKind> OnlineFrame::FieldKinds() const {
    std::vector<CellKind> kinds;
    for (int r = BoardLayout::FirstFieldRow; r < BoardLayout::Height; ++r) {
        for (int c = 0; c < BoardLayout::Width; ++c) kinds.push_back(KindOf(r, c));
    }
    return kinds;
}

// Looks no further than the first field cell of the column: an obstacle or a ball of any colour
// there blocks the fall, and every other kind counts as open.
bool OnlineFrame::CanFallFrom(int column) const {
    const int below = BoardLayout::FirstFieldRow;
    return KindOf(below, column) != CellKind::Obstacle && !HasAnyBall(below, column);
}

// Counts cell-coloured pixels in two full-width strips, one between the board and the controls and
// one below the controls. Any sizeable result means cells were drawn outside the board.
int OnlineFrame::CellPixelsOutsideBoard() const {
    const float boardBottom = _map.board.y + _map.board.height;
    const std::array<Rect, 2> outside = {
        Rect{0.0f, boardBottom, static_cast<float>(_image.width), _map.controls.y - boardBottom},
        _map.belowControls};
    int count = 0;
    for (const Rect& rect : outside) {
        count += CountNear(_image, rect, _map.cellDefault, FillTolerance / 2) +
                 CountNear(_image, rect, _map.cellObstacle, FillTolerance / 2);
    }
    // The turn cue's light letters are within the tolerance of a cell's fill.
    for (const Rect& rect : outside) {
        // The overlap of the cue with this strip. Subtracting just that part removes no more than
        // was counted above: a strip from 600 to 700 and a cue from 680 to 720 share 20 rows.
        const float left = std::max(rect.x, _map.turnCue.x);
        const float top = std::max(rect.y, _map.turnCue.y);
        const float right = std::min(rect.x + rect.width, _map.turnCue.x + _map.turnCue.width);
        const float bottom = std::min(rect.y + rect.height, _map.turnCue.y + _map.turnCue.height);
        // Without an overlap the width or height would be zero or negative, so there is nothing to
        // subtract.
        if (right > left && bottom > top) {
            count -= CountNear(_image, Rect{left, top, right - left, bottom - top},
                               _map.cellDefault, FillTolerance / 2);
        }
    }
    return count;
}

bool OnlineFrame::ShowsBadge(std::size_t k, int colorValue) const {
    return CountNear(_image, _map.badges[k], art::PlayerColor(colorValue), BallTolerance) >=
           BadgePixels;
}

// ---- pages and popups -----------------------------------------------------------

bool OnlineFrame::PanelAt(const Rect& panel) const {
    // Inside the panel's left edge, clear of its labels and buttons.
    return Near(PixelAt(_image, {panel.x + 8.0f, panel.y + panel.height / 2.0f}), _map.panelFill,
                4);
}

// Asks for more than 60% of the button's area in its fill, which leaves room for the label: a 200
// x 50 button needs over 6000 pixels.
bool OnlineFrame::IsHomePage() const {
    const Rect& button = _map.playOnlineButton;
    return CountNear(_image, button, _map.buttonFill, 4) >
           static_cast<int>(button.width * button.height * 0.6f);
}

bool OnlineFrame::IsLobby() const {
    // The host button lit, and no board where the game page has its lower rows.
    return Near(PixelAt(_image, _map.host), art::PlayerColor(2), 4) &&
           CountNear(_image, _map.Cell(BoardLayout::Height - 2, BoardLayout::Width / 2),
                     _map.cellDefault, FillTolerance) < CellFillPixels;
}

bool OnlineFrame::IsRoomPopup() const { return PanelAt(_map.roomPanel); }

// The popup is tested first, as the same spot on another page could happen to have the lit
// button's colour.
bool OnlineFrame::StartEnabled() const {
    return IsRoomPopup() && Near(PixelAt(_image, LeftPart(_map.start)), art::PlayerColor(2), 4);
}

// Needs the lobby, the row's panel fill near its left edge and a lit join button. The map keeps
// the join button's centre alone, so a 100 x 40 box is rebuilt around it; LeftPart then lands 36
// left of that centre, at the same height.
bool OnlineFrame::ListsARoom() const {
    const Rect& row = _map.firstRoomRow;
    return IsLobby() &&
           Near(PixelAt(_image, {row.x + 8.0f, row.y + row.height / 2.0f}), _map.panelFill, 4) &&
           Near(PixelAt(_image, LeftPart(Rect{_map.firstRoomJoin.x - 50.0f,
                                              _map.firstRoomJoin.y - 20.0f, 100.0f, 40.0f})),
                art::PlayerColor(2), 4);
}

// At least 40 field cells must read as Default, so obstacles, portals and a few covered cells do
// not matter. The background must have its plain colour, which rejects a page dimmed by a popup.
bool OnlineFrame::IsGamePage() const {
    int defaults = 0;
    for (CellKind kind : FieldKinds()) defaults += kind == CellKind::Default;
    return defaults >= 40 && Near(PixelAt(_image, _map.backgroundSpot), _map.pageBackground, 4);
}

// The other two popups also use the panel fill over a dimmed page, so they are ruled out by their
// texts.
bool OnlineFrame::IsResultPopup() const {
    return PanelAt(_map.resultPanel) &&
           Near(PixelAt(_image, _map.backgroundSpot), _map.Dimmed(_map.pageBackground), 6) &&
           !IsConnectionLost() && !IsLeaveConfirmation();
}

// Recognised by its message, so a change of wording or text size in the scene has to be repeated
// here.
bool OnlineFrame::IsLeaveConfirmation() const {
    return ShowsText(_image, _map.leaveMessage, "Leave the game?", 30, DarkText, _map.panelFill);
}

bool OnlineFrame::IsConnectionLost(std::string_view headline) const {
    return ShowsText(_image, _map.lostMessage, headline, 30, DarkText, _map.panelFill);
}

// ---- labels -----------------------------------------------------------------------

bool OnlineFrame::ConnectionLine(std::string_view text, std::string* why) const {
    return ShowsText(_image, _map.connectionLine, text, ConnectionLinePixels, LightText,
                     _map.pageBackground, why);
}

bool OnlineFrame::RoomStatus(std::string_view text, std::string* why) const {
    return ShowsText(_image, _map.roomStatus, text, RoomStatusPixels, DarkText, _map.panelFill,
                     why);
}

// The index k follows the order of the score labels in the page column, from 0.
bool OnlineFrame::Score(std::size_t k, std::string_view text, std::string* why) const {
    return ShowsText(_image, _map.scores[k], text, ScorePixels, LightText, _map.pageBackground,
                     why);
}

bool OnlineFrame::Reason(std::string_view text, std::string* why) const {
    return ShowsText(_image, _map.reason, text, ReasonPixels, DarkText, _map.panelFill, why);
}

bool OnlineFrame::FinalScore(std::size_t k, std::string_view text, std::string* why) const {
    return ShowsText(_image, _map.finalScores[k], text, FinalScorePixels, DarkText, _map.panelFill,
                     why);
}

// Measures the label's ink without an expected text, unlike FinalScore. ReasonInk and WinnerInk do
// the same for their labels.
Ink OnlineFrame::FinalScoreInk(std::size_t k) const {
    return InkIn(_image, _map.finalScores[k], DarkText, _map.panelFill);
}

Ink OnlineFrame::ReasonInk() const { return InkIn(_image, _map.reason, DarkText, _map.panelFill); }

Ink OnlineFrame::WinnerInk() const { return InkIn(_image, _map.winner, DarkText, _map.panelFill); }

// Looks for the label's light text as it appears through the popup's backdrop, so text drawn above
// the backdrop at full brightness is not what it counts.
int OnlineFrame::CurrentPlayerPixelsUnderPopup() const {
    return CountNear(_image, _map.currentPlayer, _map.Dimmed(LightText), 24);
}

}  // namespace ballfall::e2e
