#include "engine/net/net_templates.h"

#include <unordered_set>

namespace engine {

namespace {
// Template names live for the whole program, so that every object can keep
// a view of its name (and one copy serves all objects of a template), even
// an object that outlives its registry.
const std::string* InternName(const std::string& name) {
    static auto* names = new std::unordered_set<std::string>();  // never freed: see above
    return &*names->insert(name).first;
}
}  // namespace

void NetTemplates::Register(std::string name, Builder build) {
    const std::uint32_t hash = StableHash(name);
    auto clash = _byHash.find(hash);
    if (clash != _byHash.end() && clash->second != name) {
        Log::Error("Templates {} and {} have the same id.", clash->second, name);
        assert(false && "template ids collide");
        return;
    }
    _byHash[hash] = name;
    const std::string* interned = InternName(name);
    _builders[std::move(name)] = {std::move(build), interned};
}

bool NetTemplates::Has(std::string_view name) const {
    return _builders.find(name) != _builders.end();
}

std::shared_ptr<NetworkObject> NetTemplates::Instantiate(std::string_view name) const {
    auto it = _builders.find(name);
    if (it == _builders.end()) {
        Log::Error("No networked object template named {}.", name);
        return nullptr;
    }
    const Entry& entry = it->second;
    auto object = NetworkObject::Make(*entry.name, entry.componentBytes, entry.componentCount);
    entry.build(*object);
    if (!entry.measured) {
        // The first object of the template was built the ordinary way and
        // counted what its components would take in shared storage; the
        // list's room comes first.
        entry.measured = true;
        entry.componentCount = static_cast<std::uint8_t>(object->ComponentCount());
        entry.componentBytes =
            sizeof(NetComponent*) * entry.componentCount + object->ComponentBytes();
    }
    object->NotifyCreated();
    return object;
}

std::shared_ptr<NetworkObject> NetTemplates::InstantiateByHash(std::uint32_t hash) const {
    auto it = _byHash.find(hash);
    return it == _byHash.end() ? nullptr : Instantiate(it->second);
}

}  // namespace engine
