#pragma once

#include <string>
#include <string_view>

namespace ballfall {

// The short message a player reads for an error code of the server's
// refusal (a CatchError): what went wrong, in the lobby's words. A code this
// client does not know reads as "Request refused" with the code.
[[nodiscard]] std::string RefusalText(std::string_view errorCode);

}  // namespace ballfall
