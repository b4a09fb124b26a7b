#pragma once

#include <cstdint>

namespace engine {

// Network id of a spawned object; 0 is no object.
using NetId = std::uint32_t;
// A transport connection; 0 is no connection (a spawned object with no owner).
using ConnectionId = std::uint32_t;

class NetComponent;
class NetworkObject;
class CallTable;
struct CallInfo;

}  // namespace engine
