#pragma once

// Remote calls, declared once per networked component class in a table:
//
//   const engine::CallTable* RemoteCalls() const override {
//       static const engine::CallTable table("GamePlayer", {
//           engine::Command("CmdMoveSelector", &GamePlayer::CmdMoveSelector),
//           engine::TargetCall("TurnChange", &GamePlayer::TurnChange),
//           engine::ClientCall("RpcLeftRoom", &RoomPlayer::RpcLeftRoom),
//       });
//       return &table;
//   }
//
// The member function named in an entry is the handler: it runs on the side
// that receives the call. To send, call `Send(&GamePlayer::CmdMoveSelector,
// i, j)` on the component (usually from a forwarding operation such as
// `MoveSelector`). Arguments are converted to the handler's parameter types
// and written and read by the typed byte forms of bytes.h; nothing is encoded
// by hand per call.
//
// Kinds: a command goes from the owning client to the server (refused from a
// connection that does not own the object); a target call from the server to
// the one client that owns the object; a client call from the server to every
// client that sees the object. A call that arrives on the wrong side is
// logged ("Command CmdX called on client.", "TargetRPC X called on server.",
// "RPC X called on server.") and ignored.
//
// Call id: the 32-bit FNV-1a hash of the UTF-8 signature
// "Class.Name(type1,type2,...)", the types named by NetTypeName (for example
// "GamePlayer.CmdMoveSelector(int32,int32)"). Both ends compute it alike.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "engine/net/bytes.h"
#include "engine/net/net_type_name.h"
#include "engine/net/net_types.h"

namespace engine {

enum class CallKind : std::uint8_t { Command, Target, Client };

// 32-bit FNV-1a of the bytes of text.
[[nodiscard]] constexpr std::uint32_t StableHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

struct CallInfo {
    CallKind kind = CallKind::Command;
    std::string name;        // e.g. "CmdMoveSelector"
    std::string signature;   // e.g. "GamePlayer.CmdMoveSelector(int32,int32)"; set by the table
    std::string parameters;  // e.g. "int32,int32"
    std::uint32_t id = 0;    // StableHash(signature)
    // Reads the arguments (the whole rest of the message) and runs the
    // handler on the component; false, without running it, when the bytes
    // are refused.
    std::function<bool(NetComponent&, NetReader&)> invoke;
    // Tells whether a member function pointer names this call's handler.
    std::type_index handlerType = typeid(void);
    std::function<bool(const void*)> isHandler;

    // The text logged when the call arrives on the wrong side.
    [[nodiscard]] std::string WrongSideText() const;
};

// The remote calls of one component class.
class CallTable {
public:
    CallTable(std::string_view className, std::initializer_list<CallInfo> calls);

    [[nodiscard]] const std::string& ClassName() const { return _className; }
    [[nodiscard]] const std::vector<CallInfo>& Calls() const { return _calls; }
    [[nodiscard]] const CallInfo* FindById(std::uint32_t id) const;
    template <class C, class... Params>
    [[nodiscard]] const CallInfo* FindHandler(void (C::*handler)(Params...)) const {
        const std::type_index type = typeid(handler);
        // Every send looks its call up here. The same type's records are
        // almost always one object with one name, so the names' addresses
        // find it without comparing the names of the table's other handler
        // types as text; the full comparison is only the fallback (a type
        // whose record was not merged across shared objects).
        for (const CallInfo& call : _calls) {
            if (call.handlerType.name() == type.name() && call.isHandler(&handler)) return &call;
        }
        for (const CallInfo& call : _calls) {
            if (call.handlerType.name() != type.name() && call.handlerType == type &&
                call.isHandler(&handler)) {
                return &call;
            }
        }
        return nullptr;
    }

private:
    std::string _className;
    std::vector<CallInfo> _calls;
};

namespace detail {

template <class C, class... Params>
CallInfo MakeCall(CallKind kind, std::string_view name, void (C::*handler)(Params...)) {
    static_assert(std::is_base_of_v<NetComponent, C>,
                  "remote calls belong to networked components");
    CallInfo call;
    call.kind = kind;
    call.name = std::string(name);
    std::vector<std::string> types{NetTypeName<Params>()...};
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i != 0) call.parameters += ",";
        call.parameters += types[i];
    }
    call.invoke = [handler](NetComponent& component, NetReader& reader) {
        std::tuple<std::remove_cvref_t<Params>...> arguments{};
        const bool read = std::apply(
            [&reader](auto&... values) { return (reader.Read(values) && ...); }, arguments);
        if (!read || !reader.AtEnd()) return false;
        std::apply([&](auto&... values) { (static_cast<C&>(component).*handler)(values...); },
                   arguments);
        return true;
    };
    call.handlerType = typeid(handler);
    call.isHandler = [handler](const void* other) {
        return *static_cast<void (C::*const*)(Params...)>(other) == handler;
    };
    return call;
}

// Converts implicitly only (no narrowing casts hidden in a send). An
// argument of the parameter's own type is written where it is, not copied:
// a fall's course or a player list would otherwise be copied, with every
// block it holds, for each member it goes to.
template <class To, class From>
decltype(auto) Implicit(From&& value) {
    if constexpr (std::is_same_v<std::remove_cvref_t<From>, To>) {
        return static_cast<const To&>(value);
    } else {
        To converted = std::forward<From>(value);
        return converted;
    }
}

}  // namespace detail

// A call from the owning client to the server.
template <class C, class... Params>
CallInfo Command(std::string_view name, void (C::*handler)(Params...)) {
    return detail::MakeCall(CallKind::Command, name, handler);
}
// A call from the server to the client that owns the object.
template <class C, class... Params>
CallInfo TargetCall(std::string_view name, void (C::*handler)(Params...)) {
    return detail::MakeCall(CallKind::Target, name, handler);
}
// A call from the server to every client that sees the object.
template <class C, class... Params>
CallInfo ClientCall(std::string_view name, void (C::*handler)(Params...)) {
    return detail::MakeCall(CallKind::Client, name, handler);
}

}  // namespace engine
