/*
 * Completes a table's entries while the table is built: the class name, call name and parameter
 * list give each entry its signature, and the signature its id. The ids are then compared with one
 * another, since lookup by id stops at the first match.
 */
#include "engine/net/remote_call.h"

#include <cassert>

#include "engine/log.h"

namespace engine {

std::string CallInfo::WrongSideText() const {
    switch (kind) {
        case CallKind::Command:
            return "Command " + name + " called on client.";
        case CallKind::Target:
            return "TargetRPC " + name + " called on server.";
        case CallKind::Client:
            return "RPC " + name + " called on server.";
    }
    return name;
}

CallTable::CallTable(std::string_view className, std::initializer_list<CallInfo> calls)
    : _className(className), _calls(calls) {
    for (CallInfo& call : _calls) {
        call.signature = _className + "." + call.name + "(" + call.parameters + ")";
        call.id = StableHash(call.signature);
    }
    // Each pair is compared once. With NDEBUG defined the assert vanishes, leaving only the log
    // line, and FindById returns the earlier of the two.
    for (std::size_t i = 0; i < _calls.size(); ++i) {
        for (std::size_t j = i + 1; j < _calls.size(); ++j) {
            if (_calls[i].id == _calls[j].id) {
                Log::Error("Remote calls {} and {} have the same id.", _calls[i].signature,
                           _calls[j].signature);
                assert(false && "remote call ids collide");
            }
        }
    }
}

const CallInfo* CallTable::FindById(std::uint32_t id) const {
    for (const CallInfo& call : _calls) {
        if (call.id == id) return &call;
    }
    return nullptr;
}

}  // namespace engine
