#pragma once

#include <string>

namespace ballfall {

// The client's connection to the server as the pages see it. The pages poll
// it each frame; a connection that was up and is not any more is a lost
// connection. It stays true while the seat resumer reconnects by itself.
[[nodiscard]] bool ServerConnected();

// Starts a fresh connection to the server unless one is up or under way;
// false when there is no networking or the client cannot start.
bool ReconnectToServer();

// The lines that tell of a dropped connection, the same on every page:
// this client's own ("Reconnecting…") and the rival's, with the whole
// seconds its seat is still held ("Rival reconnecting… 12 s").
inline constexpr const char* ReconnectingText = "Reconnecting\u2026";
[[nodiscard]] std::string RivalReconnectingText(double secondsLeft);

}  // namespace ballfall
