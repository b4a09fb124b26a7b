#pragma once

#include "engine/ui/element.h"

namespace ballfall {

// The home page: shows the banner advertisement while it is visible.
class HomePage : public engine::ui::Component {
public:
    // Bound to the leader board control; there is no leader board behind it.
    void OpenLeaderboard();

protected:
    void OnShown() override;
    void OnHidden() override;
};

}  // namespace ballfall
