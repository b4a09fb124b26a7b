#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/net/net_object.h"
#include "engine/text_hash.h"

namespace engine {

// The object templates both sides know: a name and a function that adds the
// object's components in index order. Both ends must register the same
// templates under the same names; spawn messages name a template by
// StableHash(name).
class NetTemplates {
public:
    using Builder = std::function<void(NetworkObject&)>;

    void Register(std::string name, Builder build);
    [[nodiscard]] bool Has(std::string_view name) const;
    // A new, unspawned object made from the template (its components' OnCreated
    // has run); null, with an error logged, for an unknown name.
    [[nodiscard]] std::shared_ptr<NetworkObject> Instantiate(std::string_view name) const;
    [[nodiscard]] std::shared_ptr<NetworkObject> InstantiateByHash(std::uint32_t hash) const;

private:
    struct Entry {
        Builder build;
        // The name as objects keep it (lives for the whole program).
        const std::string* name;
        // What the template's objects take beside their record (learnt from
        // its first object): they get it in the same allocation.
        mutable std::size_t componentBytes = 0;
        mutable std::uint8_t componentCount = 0;
        mutable bool measured = false;
    };
    TextMap<Entry> _builders;
    std::unordered_map<std::uint32_t, std::string> _byHash;
};

}  // namespace engine
