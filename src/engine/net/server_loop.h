#pragma once

#include <functional>

namespace engine {

class World;
class NetworkServer;

// The frame loop of a headless server. Steps the world whenever a message
// may have arrived or a routine is due, and sleeps in between: no busy loop,
// and a routine's wait (down to 0.01 s) is kept to the millisecond. Returns
// once stopRequested says so (checked at least every 0.1 s), after stopping
// the server, which runs every connection's departure.
void RunServerLoop(World& world, NetworkServer& server, const std::function<bool()>& stopRequested);

}  // namespace engine
