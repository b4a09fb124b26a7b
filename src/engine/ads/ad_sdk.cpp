/*
 * Gives ad positions and load errors a readable text form.
 */
#include "engine/ads/ad_sdk.h"

#include <fmt/format.h>

namespace engine::ads {

std::string_view ToString(AdPosition position) {
    switch (position) {
        case AdPosition::Top:
            return "Top";
        case AdPosition::Bottom:
            return "Bottom";
        case AdPosition::TopLeft:
            return "TopLeft";
        case AdPosition::TopRight:
            return "TopRight";
        case AdPosition::BottomLeft:
            return "BottomLeft";
        case AdPosition::BottomRight:
            return "BottomRight";
        case AdPosition::Center:
            return "Center";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

// Code 3 with the message "timeout" gives "code 3: timeout".
std::string AdError::ToString() const { return fmt::format("code {}: {}", code, message); }

}  // namespace engine::ads
