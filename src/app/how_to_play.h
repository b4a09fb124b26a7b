#pragma once

namespace engine::ui {
class Element;
}

namespace ballfall {

struct ClientScene;

// The "How to play" page, reached from home: the cells, portals, rotate
// flips, scoring and the end of a game, each with a small drawn example.
// "Back" and Escape return home.
void BuildHowToPlayPage(engine::ui::Element& page, ClientScene& scene);

}  // namespace ballfall
