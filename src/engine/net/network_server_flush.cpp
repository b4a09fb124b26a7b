// The server's replication: who sees what (by match identifier) and the
// step's flush of spawns, deltas, calls and destroys into one packet per
// connection (NetworkServer's other half, network_server.cpp).
#include <algorithm>
#include <bit>
#include <utility>

#include "engine/net/network_server.h"
#include "engine/world.h"

namespace engine {

// ---- visibility ----------------------------------------------------------------

void NetworkServer::Unindex(NetworkObject& object) {
    if (!object._indexed) return;
    if (object._global) {
        _globals.erase(&object);
    } else {
        auto it = _byMatch.find(IndexedMatch(object));
        if (it != _byMatch.end()) {
            std::vector<NetworkObject*>& members = it->second;
            auto at = std::find(members.begin(), members.end(), &object);
            if (at != members.end()) {
                *at = members.back();
                members.pop_back();
            }
            if (members.empty()) _byMatch.erase(it);
        }
    }
    object._indexed = false;
    object._indexedMatch = nullptr;
}

void NetworkServer::Reindex(NetworkObject& object) {
    Unindex(object);
    const MatchComponent* match = object.GetComponent<MatchComponent>();
    object._global = match == nullptr;
    if (object._global) {
        _globals.insert(&object);
    } else {
        // Unindexed above: never listed twice.
        auto& [key, members] = *_byMatch.try_emplace(match->GetMatchId()).first;
        members.push_back(&object);
        object._indexedMatch = &key;
    }
    object._indexed = true;
}

bool NetworkServer::ShouldSee(const Connection& connection, const NetworkObject& object) const {
    if (object._destroyRequested || object._destroyed) return false;
    if (object.Owner() == connection.id) return true;
    if (object._global) return true;
    const Guid& match = IndexedMatch(object);
    if (IsOwnerOnly(match)) return false;
    return match == connection.view;
}

void NetworkServer::SetView(Connection& connection) {
    const Guid view = connection.player ? connection.player->MatchId() : Guid::Empty();
    auto old = _connectionsByView.find(connection.view);
    if (old != _connectionsByView.end()) {
        old->second.erase(connection.id);
        if (old->second.empty()) _connectionsByView.erase(old);
    }
    // Idling is counted from the arrival in the lobby.
    if (view != connection.view) connection.activeAt = _world.TimeMicros();
    connection.view = view;
    _connectionsByView[view].insert(connection.id);
}

std::span<const std::uint8_t> NetworkServer::FullState(NetworkObject& object) {
    auto [it, inserted] = _fullStateCache.try_emplace(object._netId);
    if (inserted) {
        NetWriter& writer = _stateWriter;
        writer.Clear();
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            object.ComponentAt(i)->WriteFullState(writer);
        }
        // A state that failed to write is sent empty, as before.
        if (writer.Ok()) {
            it->second = {static_cast<std::uint32_t>(_fullStateBytes.size()),
                          static_cast<std::uint32_t>(writer.Size())};
            _fullStateBytes.insert(_fullStateBytes.end(), writer.Bytes().begin(),
                                   writer.Bytes().end());
        }
    }
    return std::span<const std::uint8_t>(_fullStateBytes).subspan(it->second.at, it->second.size);
}

void NetworkServer::Show(Connection& connection, NetworkObject& object) {
    if (!connection.visible.insert(object._netId)) return;
    object._observers.insert(connection.id);
    connection.spawnedThisStep.insert(object._netId);
    object._shownAt = _cleanups;
    Touch(connection);
    _tally.Spawned(object.TemplateName());
    const std::span<const std::uint8_t> state = FullState(object);
    NetWriter& w = Ready(connection.batch).Begin(MessageKind::Spawn);
    w.WriteUInt32(object._netId);
    w.WriteUInt32(StableHash(object.TemplateName()));
    w.WriteByte(object.Owner() == connection.id ? SpawnFlagOwned : 0);
    w.WriteByte(static_cast<std::uint8_t>(object.ComponentCount()));
    w.WriteBytes(state);
    connection.batch.End();
}

void NetworkServer::Hide(Connection& connection, NetworkObject& object) {
    if (connection.visible.erase(object._netId) == 0) return;
    object._observers.erase(connection.id);
    connection.pendingDestroys.push_back(object._netId);
    Touch(connection);
}

void NetworkServer::FlushReplication() {
    // clear() on an empty hash map still wipes its whole bucket array, which
    // keeps the size of the busiest step's.
    if (!_fullStateCache.empty()) _fullStateCache.clear();
    _fullStateBytes.clear();
    // Objects that were spawned or changed match: index them anew.
    std::vector<NetworkObject*>& changed = _changedScratch;
    changed.clear();
    if (!_visibilityDirty.empty()) {
        changed.swap(_visibilityDirty);
        for (NetworkObject* object : changed) object->_visibilityListed = false;
        std::sort(
            changed.begin(), changed.end(),
            [](const NetworkObject* a, const NetworkObject* b) { return a->_netId < b->_netId; });
        _visibilityDirty.clear();
    }
    for (NetworkObject* object : changed) Reindex(*object);

    // Connections whose own player changed match: their whole view.
    std::vector<ConnectionId>& viewPending = _viewScratch;
    viewPending.swap(_viewPending);
    for (ConnectionId id : viewPending) {
        Connection* found = FindConnection(id);
        if (found == nullptr) continue;
        Connection& connection = *found;
        if (!connection.viewDirty) continue;
        connection.viewDirty = false;
        SetView(connection);
        std::vector<NetworkObject*>& hide = _objectScratch;
        hide.clear();
        for (NetId seen : connection.visible) {
            NetworkObject* object = _objects.Find(seen);
            if (object && !ShouldSee(connection, *object)) hide.push_back(object);
        }
        for (NetworkObject* object : hide) Hide(connection, *object);
        std::vector<NetworkObject*>& show = _objectScratch;
        show.clear();
        auto addIfNew = [&](NetworkObject* object) {
            if (!connection.visible.contains(object->_netId) && ShouldSee(connection, *object)) {
                show.push_back(object);
            }
        };
        for (NetworkObject* object : _globals) addIfNew(object);
        // In an owner-only view there is nobody else's object to see.
        if (auto match = _byMatch.find(connection.view);
            match != _byMatch.end() && !IsOwnerOnly(connection.view)) {
            for (NetworkObject* object : match->second) addIfNew(object);
        }
        if (connection.player) addIfNew(connection.player.get());
        std::sort(show.begin(), show.end(), [](const NetworkObject* a, const NetworkObject* b) {
            return a->_netId < b->_netId;
        });
        for (NetworkObject* object : show) Show(connection, *object);
    }
    viewPending.clear();

    // Objects that were spawned or changed match: their observers.
    for (NetworkObject* object : changed) {
        if (object->_destroyed) continue;
        std::vector<ConnectionId>& gone = _idScratch;
        gone.clear();
        for (ConnectionId id : object->_observers) {
            const Connection* observer = FindConnection(id);
            if (observer != nullptr && !ShouldSee(*observer, *object)) gone.push_back(id);
        }
        for (ConnectionId id : gone) Hide(*FindConnection(id), *object);
        auto consider = [&](ConnectionId id) {
            Connection* viewer = FindConnection(id);
            if (viewer != nullptr && ShouldSee(*viewer, *object)) Show(*viewer, *object);
        };
        if (object->_global) {
            for (auto& [id, connection] : _connections) consider(id);
        } else if (auto viewers = _connectionsByView.find(IndexedMatch(*object));
                   viewers != _connectionsByView.end() && !IsOwnerOnly(IndexedMatch(*object))) {
            std::vector<ConnectionId>& ids = _idScratch;
            ids.assign(viewers->second.begin(), viewers->second.end());
            for (ConnectionId id : ids) consider(id);
        }
        if (object->Owner() != 0) consider(object->Owner());
    }

    // Deltas of changed objects to the observers that did not just get them whole.
    std::vector<std::pair<NetId, NetworkObject*>>& dirty = _dirtyScratch;
    dirty.swap(_dirtyObjects);
    _dirtyObjects.clear();
    std::sort(dirty.begin(), dirty.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each changed object costs a chain of cache misses (its record, then its
    // component list and observers, then the changed component), all last
    // touched long before the flush. Asking for each link a few objects
    // ahead lets the misses of several objects overlap.
    auto prefetchRecord = [&](std::size_t at) {
        if (at >= dirty.size()) return;
        const auto* record = reinterpret_cast<const char*>(dirty[at].second);
        __builtin_prefetch(record);
        __builtin_prefetch(record + 64);
    };
    auto prefetchLists = [&](std::size_t at) {
        if (at >= dirty.size()) return;
        const NetworkObject& object = *dirty[at].second;
        if (object._componentCount != 0) __builtin_prefetch(object._components);
        if (!object._observers.empty()) __builtin_prefetch(&*object._observers.begin());
    };
    auto prefetchComponent = [&](std::size_t at) {
        if (at >= dirty.size()) return;
        const NetworkObject& object = *dirty[at].second;
        const std::uint32_t components = object._dirtyComponents;
        if (components == 0) return;
        const auto first = static_cast<std::size_t>(std::countr_zero(components));
        if (first < object._componentCount) __builtin_prefetch(object._components[first]);
    };
    // Then the records of its observers, where its delta is queued (their
    // first line: the step's batch and the flags).
    auto prefetchObservers = [&](std::size_t at) {
        if (at >= dirty.size()) return;
        for (ConnectionId id : dirty[at].second->_observers) {
            if (const Connection* observer = FindConnection(id)) __builtin_prefetch(observer);
        }
    };
    prefetchRecord(0);
    prefetchRecord(1);
    prefetchRecord(2);
    prefetchLists(0);
    prefetchLists(1);
    prefetchComponent(0);
    prefetchObservers(0);
    // One writer for every delta of the step: no allocation per changed object.
    NetWriter& delta = _deltaWriter;
    for (std::size_t next = 0; next < dirty.size(); ++next) {
        prefetchRecord(next + 3);
        prefetchLists(next + 2);
        prefetchComponent(next + 1);
        prefetchObservers(next + 1);
        const NetId netId = dirty[next].first;
        NetworkObject* object = dirty[next].second;
        object->_dirtyListed = false;
        const std::uint32_t components = std::exchange(object->_dirtyComponents, 0);
        // Only the components that were changed are read, in one pass: the
        // count of them is filled in after them.
        delta.Clear();
        delta.WriteByte(static_cast<std::uint8_t>(MessageKind::State));
        delta.WriteUInt32(netId);
        const std::size_t countAt = delta.Size();
        delta.WriteByte(0);
        std::uint8_t entries = 0;
        for (std::size_t i = 0; i < object->ComponentCount(); ++i) {
            // Bit 31 stands for every component from 31 on.
            if (((components >> std::min<std::size_t>(i, 31)) & 1u) == 0) {
                if (i >= 31) break;
                continue;
            }
            NetComponent* component = object->ComponentAt(i);
            if (component->DirtyMask() == 0) continue;
            delta.WriteByte(static_cast<std::uint8_t>(i));
            component->TakeDeltaState(delta);
            ++entries;
        }
        if (entries == 0 || !delta.Ok()) continue;
        delta.PatchByte(countAt, entries);
        const std::span<const std::uint8_t> bytes = delta.Bytes();
        std::uint64_t copies = 0;
        // Spawned to nobody since the last cleanup: no observer was just
        // sent it whole, and their spawn lists need not be read.
        const bool shown = object->_shownAt == _cleanups;
        for (ConnectionId id : object->_observers) {
            Connection* observer = FindConnection(id);
            if (observer == nullptr || (shown && observer->spawnedThisStep.contains(netId)))
                continue;
            Ready(observer->batch).Append(bytes);
            Touch(*observer);
            ++copies;
        }
        _tally.Changed(object->TemplateName(), copies);
    }
    dirty.clear();

    // Remote calls of this step, in call order.
    // (Moving calls queues none, so the list is walked in place.)
    for (std::size_t i = 0; i < _callsPending.size(); ++i) {
        if (i + 2 < _callsPending.size()) PrefetchConnection(_callsPending[i + 2]);
        const ConnectionId id = _callsPending[i];
        Connection* pending = FindConnection(id);
        if (pending == nullptr) continue;
        Connection& connection = *pending;
        if (connection.calls.Empty()) continue;
        Ready(connection.batch).Splice(connection.calls);
        Recycle(connection.calls);
    }
    _callsPending.clear();
}

void NetworkServer::FlushCleanup() {
    bool sent = false;
    // A step touches thousands of records, most of them long out of the
    // cache by now: each is asked for a few records ahead.
    for (std::size_t i = 0; i < 2 && i < _touched.size(); ++i) PrefetchConnection(_touched[i]);
    for (std::size_t i = 0; i < _touched.size(); ++i) {
        if (i + 2 < _touched.size()) PrefetchConnection(_touched[i + 2]);
        const ConnectionId id = _touched[i];
        Connection* touched = FindConnection(id);
        if (touched == nullptr) continue;
        Connection& connection = *touched;
        connection.touched = false;
        // Calls sent after the replication of this step (deferred actions).
        if (!connection.calls.Empty()) {
            Ready(connection.batch).Splice(connection.calls);
            Recycle(connection.calls);
        }
        _tally.Destroyed(connection.pendingDestroys.size());
        for (NetId gone : connection.pendingDestroys) {
            NetWriter& w = Ready(connection.batch).Begin(MessageKind::Destroy);
            w.WriteUInt32(gone);
            connection.batch.End();
        }
        // Spawns and destroys come in bursts (a game's start and end, a
        // join): their lists let their storage go instead of keeping a
        // burst's room for the connection's life.
        if (!connection.pendingDestroys.empty())
            std::vector<NetId>().swap(connection.pendingDestroys);
        if (!connection.spawnedThisStep.empty()) connection.spawnedThisStep.release();
        connection.messagesThisStep = 0;
        if (!connection.batch.Empty()) {
            _stats.messagesOut += connection.batch.Count();
            _stats.bytesOut += connection.batch.Bytes().size();
            _transport->SendCopy(id, connection.batch.Bytes());
            Recycle(connection.batch);
            sent = true;
            // A client that does not read what it is sent must not grow the server.
            if (const std::size_t backlog = Backlog(id); backlog > _limits.backlogHardBytes) {
                Kick(id, fmt::format("{} bytes sent to it are not acknowledged", backlog),
                     "backlog", CloseReason::TooFarBehind);
            }
        }
    }
    _touched.clear();
    // Every spawn list was emptied above: what was shown before is not
    // shown since the cleanup.
    ++_cleanups;
    // Every connection with calls was touched, so its calls went into its batch above.
    _callsPending.clear();
    // The transport's own upkeep (acknowledgements, pings, resends) runs when
    // it is polled; a flush is only needed for what was queued here.
    if (sent) _transport->Flush();
}

}  // namespace engine
