#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/components.h"

namespace ballfall {

// A short shower of coloured symbols over the result popup when the player
// has won. It watches the popup's winner line: once the popup shows a win,
// the pieces fall for `Seconds`, turning as they go, and are removed.
class Celebration : public engine::ui::Component {
public:
    static constexpr int PieceCount = 36;
    static constexpr double Seconds = 1.8;

    // Configured: the popup's winner line and the text that means a win.
    const engine::ui::Text* winnerText = nullptr;
    std::string winText;

    [[nodiscard]] bool Running() const { return !_pieces.empty(); }

protected:
    void Update() override;
    void OnHidden() override;

private:
    struct Piece {
        std::weak_ptr<engine::ui::Element> element;
        float x;
        float speed;
        float spin;
        float delay;
    };
    void Begin();
    void End();

    std::vector<Piece> _pieces;
    double _started = -1.0;
    bool _done = false;
};

}  // namespace ballfall
