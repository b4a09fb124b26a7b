#pragma once

#include <functional>

#include "engine/clock.h"

namespace engine {

class World;
class NetworkServer;

// The frame loop of a headless server. Steps the world whenever a message
// may have arrived or a routine is due, and sleeps in between: no busy loop,
// and a routine's wait (down to 0.01 s) is kept to the millisecond. Returns
// once stopRequested says so (checked at least every 0.1 s), after stopping
// the server, which runs every connection's departure.
//
// Under steady traffic the loop steps at most once per `minStepInterval`
// (real time): the messages that arrive meanwhile are handled together, so
// the step's fixed cost (every connection's batch, the transport's service
// of every peer) is paid once for all of them instead of once per datagram.
// The price is at most that long of added wait for a message.
//
// `afterStep`, when given, runs after every step with the step's duration
// (real time): the operator's metrics and the drain hang off it.
void RunServerLoop(World& world, NetworkServer& server, const std::function<bool()>& stopRequested,
                   Micros minStepInterval = 0,
                   const std::function<void(Micros stepMicros)>& afterStep = {});

}  // namespace engine
