#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/grid_utils.h"
#include "engine/net/guid.h"
#include "engine/random.h"

namespace ballfall {

namespace Utils {

// Number of symbols in a generated match identifier.
inline constexpr int MatchIdLength = 5;
// Symbols per position: 'A'..'Z' then '0'..'9'.
inline constexpr std::int32_t MatchIdSymbolCount = 36;

// A new room identifier of five symbols, each drawn uniformly from 'A'..'Z'
// and '0'..'9'. The overload without a source draws from the current world.
[[nodiscard]] std::string GenerateRandomMatchId(engine::Random& random);
[[nodiscard]] std::string GenerateRandomMatchId();

using Md5Digest = std::array<std::uint8_t, 16>;

// The MD5 digest (RFC 1321) of the given bytes.
[[nodiscard]] Md5Digest Md5(std::string_view bytes);

// The GUID form of a text match identifier: the MD5 digest of its UTF-8
// bytes, held byte for byte (so its text form reads the digest bytes in the
// order 3 2 1 0 - 5 4 - 7 6 - 8 9 - 10..15). Equal texts give equal GUIDs;
// the empty text gives the digest of zero bytes, not the empty GUID.
[[nodiscard]] engine::Guid ToGuid(std::string_view value);

}  // namespace Utils

}  // namespace ballfall
