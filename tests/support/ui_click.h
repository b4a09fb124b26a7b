#pragma once

// Clicking a control where a player would: at the middle of where the
// layout puts it.

#include <gtest/gtest.h>

#include <string>

#include "engine/ui/element.h"
#include "engine/ui/ui_root.h"

namespace ballfall::test {

// Lays the page out and clicks the middle of the control named `name` inside
// `within`; whether a control took the click (a failure when none is named so).
inline bool ClickControl(engine::ui::UiRoot& ui, engine::ui::Element& within,
                         const std::string& name) {
    engine::ui::Element* control = within.Find(name);
    EXPECT_NE(control, nullptr) << name;
    if (control == nullptr) return false;
    ui.Layout();
    return ui.Click(control->layoutRect.Center());
}

}  // namespace ballfall::test
