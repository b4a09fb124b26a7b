#include "online/seat_keeper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/online_limits.h"
#include "online/player_manager.h"
#include "online/turn_manager.h"

namespace ballfall {

namespace {

// The running game of the room a player is a member of, or null.
TurnManager* RunningGameOf(const PlayerManager& player) {
    MatchMaker* matchMaker = MatchMaker::Singleton();
    if (matchMaker == nullptr || player.roomPlayer == nullptr) return nullptr;
    RoomPtr room = matchMaker->FindRoom(player.roomPlayer->matchId.Get());
    if (!room || room->roomStatus != RoomStatus::Playing) return nullptr;
    TurnManager* manager = room->turnManager.Get();
    return manager != nullptr && !manager->IsFinished() ? manager : nullptr;
}

// Whether the player is still a member of a registered room: a held seat
// is worth returning to only then.
bool HasRoom(const PlayerManager& player) {
    MatchMaker* matchMaker = MatchMaker::Singleton();
    if (matchMaker == nullptr || player.roomPlayer == nullptr) return false;
    RoomPtr room = matchMaker->FindRoom(player.roomPlayer->matchId.Get());
    return room && room->HasMember(player.roomPlayer);
}

}  // namespace

OnlineLimits* OnlineLimits::Current() {
    engine::World* world = engine::World::TryCurrent();
    return world ? world->FindService<OnlineLimits>() : nullptr;
}

OnlineLimits& EnableOnlineLimits(engine::World& world, const OnlineLimits& limits) {
    OnlineLimits* current = world.FindService<OnlineLimits>();
    if (current == nullptr) current = &world.EmplaceService<OnlineLimits>();
    const OnlineLimits::Counters counters = current->counters;
    *current = limits;
    current->counters = counters;
    engine::World::Scope scope(world);
    auto* net = world.FindService<engine::NetworkManager>();
    if (net != nullptr && net->Server() != nullptr && world.FindService<SeatKeeper>() == nullptr) {
        auto& keeper = world.EmplaceService<SeatKeeper>(world, *net->Server());
        net->Server()->SetSeatHolder(
            [&keeper](engine::NetworkObject& player) { return keeper.Hold(player); });
        // Players connected before the limits were set get their tokens now.
        for (engine::ConnectionId id : net->Server()->Connections()) {
            engine::NetworkObject* object = net->Server()->PlayerObject(id);
            if (auto* player = object ? object->GetComponent<PlayerManager>() : nullptr)
                player->SendToken();
        }
    }
    return *current;
}

SeatKeeper::SeatKeeper(engine::World& world, engine::NetworkServer& server)
    : _world(world), _server(server), _routines(world.Routines()) {}

SeatKeeper::~SeatKeeper() = default;

SeatKeeper* SeatKeeper::Current() {
    engine::World* world = engine::World::TryCurrent();
    return world ? world->FindService<SeatKeeper>() : nullptr;
}

double SeatKeeper::Grace() const {
    const auto* limits = _world.FindService<OnlineLimits>();
    return limits != nullptr ? limits->graceSeconds : 0.0;
}

std::string SeatKeeper::IssueToken(PlayerManager& player) {
    std::optional<ResumeToken> token = ResumeToken::Draw();
    if (!token) {
        engine::Log::Error("No resume token for player {}: the random source failed.",
                           player.Object().GetNetId());
        return {};
    }
    Forget(player);
    // Seat identifiers are random too; a clash is astronomically unlikely,
    // and then the player simply goes without one.
    if (_seats.contains(token->seat)) return {};
    Seat& seat = _seats[token->seat];
    seat.player = &player;
    seat.token = *token;
    _seatOf[&player] = token->seat;
    return token->Text();
}

void SeatKeeper::Forget(const PlayerManager& player) {
    auto it = _seatOf.find(&player);
    if (it == _seatOf.end()) return;
    if (auto seat = _seats.find(it->second); seat != _seats.end()) {
        seat->second.release.Stop();
        _seats.erase(seat);
    }
    _seatOf.erase(it);
}

bool SeatKeeper::Hold(engine::NetworkObject& object) {
    auto* player = object.GetComponent<PlayerManager>();
    const double grace = Grace();
    if (player == nullptr || player->roomPlayer == nullptr || grace <= 0.0) return false;
    auto it = _seatOf.find(player);
    if (it == _seatOf.end()) return false;
    // Only a seat in a room is worth keeping; a lobby player comes back as
    // a new one with nothing lost.
    if (!HasRoom(*player)) return false;
    Seat& seat = _seats[it->second];
    seat.held = true;
    seat.releaseAt = _world.Time() + grace;
    seat.release = _routines.Start(ReleaseLater(static_cast<float>(grace), this, it->second));
    if (auto* limits = _world.FindService<OnlineLimits>()) ++limits->counters.seatsHeld;
    engine::Log::Info("Seat of player {} held for {:.0f} s after its connection was lost.",
                      object.GetNetId(), grace);
    if (TurnManager* game = RunningGameOf(*player)) {
        game->PlayerAway(player->gamePlayer, grace);
    } else {
        // In the waiting room the other member is told too.
        player->roomPlayer->TellRoomAway(static_cast<std::int32_t>(std::ceil(grace)));
    }
    return true;
}

engine::Routine SeatKeeper::ReleaseLater(float seconds, SeatKeeper* keeper, std::uint64_t seat) {
    co_await engine::WaitSeconds{seconds};
    keeper->QueueRelease(seat);
}

void SeatKeeper::QueueRelease(std::uint64_t seat) {
    auto it = _seats.find(seat);
    if (it == _seats.end()) return;
    _due.push_back({seat, it->second.releaseAt});
    if (_releasing) return;
    _releasing = true;
    _routines.Start(ReleaseDue(this));
}

engine::Routine SeatKeeper::ReleaseDue(SeatKeeper* keeper) {
    while (!keeper->_due.empty()) {
        if (!keeper->TakeReleaseTurn()) {
            co_await engine::NextFrame{};
            continue;
        }
        const Due due = keeper->_due.front();
        keeper->_due.pop_front();
        // A seat resumed and held again since its grace ran out has a new
        // grace period, and its own release waiting.
        auto it = keeper->_seats.find(due.seat);
        if (it != keeper->_seats.end() && it->second.releaseAt == due.releaseAt)
            keeper->Release(due.seat);
    }
    keeper->_releasing = false;
}

bool SeatKeeper::TakeReleaseTurn() {
    const std::uint64_t frame = _world.FrameCount();
    if (frame != _releaseFrame) {
        _releaseFrame = frame;
        _releasedThisFrame = 0;
    }
    const auto* limits = _world.FindService<OnlineLimits>();
    const std::size_t budget =
        limits ? limits->seatReleasesPerStep : OnlineLimits::DefaultSeatReleasesPerStep;
    if (_releasedThisFrame >= std::max<std::size_t>(1, budget)) return false;
    ++_releasedThisFrame;
    return true;
}

void SeatKeeper::RoomFinished(PlayerManager& player) {
    auto it = _seatOf.find(&player);
    if (it != _seatOf.end()) Release(it->second, "its game is over");
}

void SeatKeeper::Release(std::uint64_t id, std::string_view why) {
    auto it = _seats.find(id);
    if (it == _seats.end() || !it->second.held) return;
    it->second.held = false;
    PlayerManager* player = it->second.player.Get();
    if (player == nullptr) return;
    if (auto* limits = _world.FindService<OnlineLimits>()) ++limits->counters.seatsReleased;
    it->second.release.Stop();
    engine::Log::Info("Seat of player {} released: {}.", player->Object().GetNetId(), why);
    // The departure (room, game) runs now; the object goes at the end of the step.
    _server.ReleaseSeat(player->Object());
}

SeatKeeper::AddressFailures& SeatKeeper::FailuresOf(const std::string& address) {
    const double now = _world.Time();
    auto over = [now](const AddressFailures& failures) {
        return now - failures.since >= FailedResumeWindowSeconds;
    };
    // Addresses whose window is over are forgotten, so that many addresses
    // cannot grow the map for good.
    if (_failuresByAddress.size() > 1024) {
        std::erase_if(_failuresByAddress, [&](const auto& entry) { return over(entry.second); });
    }
    AddressFailures& failures = _failuresByAddress[address];
    if (failures.count == 0 || over(failures)) failures = {0, now};
    return failures;
}

void SeatKeeper::CountFailure(PlayerManager& fresh, const std::string& address) {
    const int fromAddress = address.empty() ? 0 : ++FailuresOf(address).count;
    const bool connectionOver = ++fresh.failedResumes > MaxFailedResumesPerConnection;
    if (!connectionOver && fromAddress <= MaxFailedResumesPerAddress) return;
    // Past the address's budget every refusal costs its connection: a
    // prober pays a new connection per guess. A right token still resumes,
    // so honest players behind one shared address (a carrier's NAT) who
    // come back keep their seats.
    _server.Kick(fresh.Object().Owner(),
                 connectionOver ? "too many refused resume requests"
                                : fmt::format("too many refused resume requests from {}", address),
                 "resume_refusals");
}

PlayerManager* SeatKeeper::Claim(PlayerManager& fresh, const std::string& text) {
    const std::string address = _server.PeerAddress(fresh.Object().Owner());
    auto refuse = [&](std::string_view why) -> PlayerManager* {
        if (auto* limits = _world.FindService<OnlineLimits>()) ++limits->counters.resumesRefused;
        engine::Log::Info("Resume request of player {} refused: {}.", fresh.Object().GetNetId(),
                          why);
        CountFailure(fresh, address);
        return nullptr;
    };
    std::optional<ResumeToken> token = ResumeToken::Parse(text);
    if (!token) return refuse("not a token");
    auto it = _seats.find(token->seat);
    // The secret is checked even for a seat that is not held, so that the
    // answer takes as long whatever part of the token is wrong.
    const bool matches = it != _seats.end() && it->second.token.SecretMatches(*token);
    if (it == _seats.end() || !matches) return refuse("no such seat");
    Seat& seat = it->second;
    PlayerManager* held = seat.player.Get();
    // The client is back on a new connection before its old one timed out
    // here: the token proves it is the same client, so the old connection is
    // dead; it goes as a lost one, which holds the seat.
    if (held != nullptr && held != &fresh && !seat.held && held->Object().Owner() != 0 &&
        held->Object().Owner() != fresh.Object().Owner()) {
        _server.DropAsLost(held->Object().Owner(), "its client came back on a new connection");
    }
    if (!seat.held || held == nullptr || held == &fresh || !held->Object().IsHeld())
        return refuse("the seat is not held");
    if (fresh.roomPlayer == nullptr || !fresh.roomPlayer->matchId.Get().empty())
        return refuse("the new player is in a room");
    // The room went while the seat was held (closed for silence, say): there
    // is nothing to return to. The seat goes now, and the client, refused,
    // starts afresh in the lobby. An honest request: it costs no budget.
    if (!HasRoom(*held)) {
        if (auto* limits = _world.FindService<OnlineLimits>()) ++limits->counters.resumesRefused;
        engine::Log::Info("Resume request of player {} refused: its room is gone.",
                          fresh.Object().GetNetId());
        Release(it->first, "its room is gone");
        return nullptr;
    }
    seat.held = false;
    seat.release.Stop();
    if (auto* limits = _world.FindService<OnlineLimits>()) ++limits->counters.seatsResumed;
    engine::Log::Info("Seat of player {} resumed by connection {}.", held->Object().GetNetId(),
                      fresh.Object().Owner());
    return held;
}

std::size_t SeatKeeper::HeldCount() const {
    return static_cast<std::size_t>(std::count_if(
        _seats.begin(), _seats.end(), [](const auto& entry) { return entry.second.held; }));
}

double SeatKeeper::SecondsLeft(const PlayerManager& player) const {
    auto it = _seatOf.find(&player);
    if (it == _seatOf.end()) return 0.0;
    auto seat = _seats.find(it->second);
    if (seat == _seats.end() || !seat->second.held) return 0.0;
    return std::max(0.0, seat->second.releaseAt - _world.Time());
}

}  // namespace ballfall
