#pragma once

#include <string>
#include <vector>

#include "engine/ui/element.h"

namespace ballfall {

// One registered page: its name and its root panel.
struct Pages {
    std::string pageName;
    engine::ui::Element* pageObject = nullptr;
};

// The registry of the client's named pages, through which code that is not
// part of a page's own wiring finds a page. One per client scene: a second
// one removes its own component when it is created.
class PageAccessor : public engine::ui::Component {
public:
    ~PageAccessor() override;

    // Configured, in order.
    std::vector<Pages> pagesList;

    // The live registry of the current world, or null.
    [[nodiscard]] static PageAccessor* Singleton();

    // The root panel registered under exactly this name, or null.
    [[nodiscard]] engine::ui::Element* FindPage(const std::string& pageName) const;

protected:
    void OnCreated() override;
};

}  // namespace ballfall
