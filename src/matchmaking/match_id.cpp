#include "matchmaking/match_id.h"

#if defined(__EMSCRIPTEN__)
#include "engine/md5.h"
#else
#include <openssl/evp.h>
#endif

#include <cassert>

#include "engine/world.h"

namespace ballfall {

std::string Utils::GenerateRandomMatchId(engine::Random& random) {
    constexpr std::int32_t LetterCount = 26;
    std::string matchId;
    matchId.reserve(MatchIdLength);
    for (int i = 0; i < MatchIdLength; ++i) {
        const std::int32_t r = random.Range(0, MatchIdSymbolCount);
        matchId.push_back(r < LetterCount ? static_cast<char>('A' + r)
                                          : static_cast<char>('0' + (r - LetterCount)));
    }
    return matchId;
}

std::string Utils::GenerateRandomMatchId() {
    return GenerateRandomMatchId(engine::World::Current().Rng());
}

Utils::Md5Digest Utils::Md5(std::string_view bytes) {
#if defined(__EMSCRIPTEN__)
    // The browser build has no OpenSSL; engine::Md5 gives the same digest.
    return engine::Md5(bytes);
#else
    Md5Digest digest{};
    unsigned int size = 0;
    // Fetched once: EVP_md5() makes OpenSSL look the algorithm up again on
    // every digest, which costs more than hashing a room's identifier.
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    const EVP_MD* const md5 = fetched != nullptr ? fetched : EVP_md5();
    // EVP_Digest with the built-in MD5 fails only when the library cannot
    // allocate; there is nothing sensible to return then.
    [[maybe_unused]] const int ok =
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, md5, nullptr);
    assert(ok == 1 && size == digest.size());
    return digest;
#endif
}

engine::Guid Utils::ToGuid(std::string_view value) { return engine::Guid(Md5(value)); }

}  // namespace ballfall
