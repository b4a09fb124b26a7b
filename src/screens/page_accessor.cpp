#include "screens/page_accessor.h"

#include "engine/world.h"

namespace ballfall {

PageAccessor::~PageAccessor() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

PageAccessor* PageAccessor::Singleton() { return engine::CurrentSingleton<PageAccessor>(); }

void PageAccessor::OnCreated() {
    PageAccessor* live = Singleton();
    if (live && live != this) {
        GetElement().RemoveComponent(*this);  // the element itself stays
        return;
    }
    engine::World::Current().SetSingleton(this);
}

engine::ui::Element* PageAccessor::FindPage(const std::string& pageName) const {
    for (const Pages& page : pagesList) {
        if (page.pageName == pageName) return page.pageObject;
    }
    return nullptr;
}

}  // namespace ballfall
