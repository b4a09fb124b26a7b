#pragma once

#include <string>
#include <string_view>

#include "engine/net/close_reason.h"

namespace ballfall {

// The client's connection to the server as the pages see it. The pages poll
// it each frame; a connection that was up and is not any more is a lost
// connection. It stays true while the seat resumer reconnects by itself.
[[nodiscard]] bool ServerConnected();

// Starts a fresh connection to the server unless one is up or under way;
// false when there is no networking or the client cannot start.
bool ReconnectToServer();

// Why the server closed this client's last connection on purpose; None
// when it did not (lost, never made, or up again).
[[nodiscard]] engine::CloseReason ServerCloseReason();

// What the player is told when the server closed the connection on purpose,
// in the words of a player ("You were idle too long and left the lobby");
// empty for None, a lost link, which the pages tell in their own words.
[[nodiscard]] std::string_view ClosedByServerText(engine::CloseReason reason);

// The lines that tell of a dropped connection, the same on every page:
// this client's own ("Reconnecting…") and the rival's, with the whole
// seconds its seat is still held ("Rival reconnecting… 12 s").
inline constexpr const char* ReconnectingText = "Reconnecting\u2026";
[[nodiscard]] std::string RivalReconnectingText(double secondsLeft);

}  // namespace ballfall
