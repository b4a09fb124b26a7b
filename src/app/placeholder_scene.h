#pragma once

namespace engine {
class World;
}
namespace engine::ui {
class UiRoot;
}

namespace ballfall {

// The page shown until the game's own screens are built: a sample of the
// board art, the controls and a popup, so the look can be judged on a phone-
// sized window.
void BuildPlaceholderScene(engine::World& world, engine::ui::UiRoot& root);

}  // namespace ballfall
