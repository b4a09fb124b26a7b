/*
 * Converts identifiers to and from their dashed text form. Both directions walk the same sixteen
 * text positions through one order table and one dash rule, so what ToString writes, Parse reads
 * back to the same bytes.
 */
#include "engine/net/guid.h"

namespace engine {

namespace {

// Byte index for each of the 16 byte positions in the text form.
constexpr std::array<std::size_t, Guid::Size> TextOrder = {3, 2, 1,  0,  5,  4,  7,  6,
                                                           8, 9, 10, 11, 12, 13, 14, 15};

// Number of bytes written before each dash.
constexpr bool DashAfter(std::size_t position) {
    return position == 3 || position == 5 || position == 7 || position == 9;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string Guid::ToString() const {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t position = 0; position < Size; ++position) {
        std::uint8_t b = bytes[TextOrder[position]];
        text.push_back(Digits[b >> 4]);
        text.push_back(Digits[b & 0x0f]);
        if (DashAfter(position)) text.push_back('-');
    }
    return text;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
    // Sixteen pairs of digits and four dashes make exactly 36 characters, so after this check no
    // index in the loop can run past the end.
    if (text.size() != 36) return std::nullopt;
    Guid guid;
    std::size_t at = 0;
    for (std::size_t position = 0; position < Size; ++position) {
        int high = HexValue(text[at]);
        int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // HexValue gives 0 to 15, so the sum fits a byte: "a7" becomes 10 * 16 + 7 = 167.
        guid.bytes[TextOrder[position]] = static_cast<std::uint8_t>(high * 16 + low);
        at += 2;
        if (DashAfter(position)) {
            if (text[at] != '-') return std::nullopt;
            ++at;
        }
    }
    return guid;
}

}  // namespace engine
