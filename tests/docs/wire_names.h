/*
 * Turns recorded messages into readable lines by looking up the numeric ids they carry. Two tables
 * are filled once at construction, one from hashed template names and one from the call lists of
 * the two player components. Describe then reads the fields of a message in wire order and
 * resolves its ids through those tables, so an unlisted id still yields a line.
 */
#pragma once

// Names for the ids that travel on the wire (templates and remote calls), so
// that a recorded message can be told in words: "2 -> A Call 3.1
// RoomPlayer.TargetHostRoom(Room)".

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <string>

#include "../support/packet_log.h"
#include "engine/net/bytes.h"
#include "engine/net/remote_call.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"

namespace ballfall::test {

// Holds its own strings, so the components passed to the constructor need not outlive it.
class WireNames {
public:
    // The templates of the game and the calls of the player object's classes.
    WireNames(const RoomPlayer& roomPlayer, const GamePlayer& gamePlayer) {
        for (const char* name :
             {"Player", "TurnManager", "PlayerBallSelector", "PlayerBall.Purple",
              "PlayerBall.Yellow", "PlayerBall.Blue", "PlayerBall.Red", "MatchMaker"}) {
            // Only the hash travels, so the lookup key must come from the same StableHash.
            _templates[engine::StableHash(name)] = name;
        }
        // The casts give the braced list a single element type; two different pointer types would
        // not deduce.
        for (const engine::NetComponent* component :
             {static_cast<const engine::NetComponent*>(&roomPlayer),
              static_cast<const engine::NetComponent*>(&gamePlayer)}) {
            for (const engine::CallInfo& call : component->RemoteCalls()->Calls()) {
                _calls[call.id] = call.signature;
            }
        }
    }

    [[nodiscard]] std::string Call(std::uint32_t id) const { return Find(_calls, id); }
    [[nodiscard]] std::string Template(std::uint32_t id) const { return Find(_templates, id); }

    // One line: direction, kind, object and what the ids name.
    [[nodiscard]] std::string Describe(const engine::testing::LoggedMessage& message) const {
        const std::string way = message.toServer ? fmt::format("{} -> server", message.connection)
                                                 : fmt::format("server -> {}", message.connection);
        // Skips the first five bytes, so the message must hold at least that many; the net id
        // follows.
        engine::NetReader r(std::span(message.bytes).subspan(5));
        std::uint32_t netId = 0;
        (void)r.ReadUInt32(netId);
        switch (message.Kind()) {
            case engine::MessageKind::Spawn: {
                std::uint32_t templ = 0;
                (void)r.ReadUInt32(templ);
                return fmt::format("{} Spawn {} {}", way, netId, Template(templ));
            }
            case engine::MessageKind::Destroy:
                return fmt::format("{} Destroy {}", way, netId);
            case engine::MessageKind::State:
                return fmt::format("{} State {}", way, netId);
            case engine::MessageKind::Call: {
                std::uint8_t component = 0;
                std::uint32_t call = 0;
                (void)r.ReadByte(component);
                (void)r.ReadUInt32(call);
                // fmt prints an 8-bit unsigned integer as a number, not as a character.
                return fmt::format("{} Call {}.{} {}", way, netId, component, Call(call));
            }
        }
        // Reached for a kind that has no case above.
        return way + " ?";
    }

private:
    static std::string Find(const std::map<std::uint32_t, std::string>& names, std::uint32_t id) {
        auto it = names.find(id);
        // The width of ten includes the 0x prefix, so an unknown id 42 reads 0x0000002a.
        return it != names.end() ? it->second : fmt::format("{:#010x}", id);
    }

    std::map<std::uint32_t, std::string> _templates;
    std::map<std::uint32_t, std::string> _calls;
};

}  // namespace ballfall::test
