#pragma once

namespace ballfall {

// The client's connection to the server as the pages see it. The pages poll
// it each frame; a connection that was up and is not any more is a lost
// connection. It stays true while the seat resumer reconnects by itself.
[[nodiscard]] bool ServerConnected();

// Starts a fresh connection to the server unless one is up or under way;
// false when there is no networking or the client cannot start.
bool ReconnectToServer();

}  // namespace ballfall
