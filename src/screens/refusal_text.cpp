#include "screens/refusal_text.h"

#include <array>
#include <utility>

namespace ballfall {

std::string RefusalText(std::string_view errorCode) {
    // The codes are the match maker's; the join refusal of an unknown room
    // carries the identifier after "MatchMaker_RoomNotFound ".
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> Texts = {{
        {"MatchMaker_DuplicatedMatchId", "That room exists already: host again"},
        {"MatchMaker_RoomNotFound", "That room no longer exists"},
        {"MatchMaker_MatchIdNotFound", "That room no longer exists"},
        {"MatchMaker_PlayerAlreadyExistInRoom", "You are in that room already"},
        {"MatchMaker_RoomIsFull", "That room is full"},
        {"MatchMaker_GameHasAllReadyPlaying", "That game has already started"},
        {"MatchMaker_GameAlreadyStarted", "The game has already started"},
        {"MatchMaker_RoomIsNotReady", "Waiting for a second player"},
        {"MatchMaker_SomePlayerNotSelectColor", "Both players must pick a colour first"},
        {"MatchMaker_NoAvailableRoomFound", "No rooms yet — host one"},
        {"MatchMaker_RoomCreateProblem", "Room name too long (32 characters at most)"},
        {"MatchMaker_TooManyRoomsHosted", "Too many rooms hosted: try again in a minute"},
        {"MatchMaker_ServerShuttingDown", "The server is shutting down"},
    }};
    std::string_view code = errorCode;
    if (const auto space = code.find(' '); space != std::string_view::npos)
        code = code.substr(0, space);
    for (const auto& [known, text] : Texts) {
        if (known == code) return std::string(text);
    }
    return "Request refused (" + std::string(errorCode) + ")";
}

}  // namespace ballfall
