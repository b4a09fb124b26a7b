/*
 * Keeps RGBA pixels in memory and moves them to and from image files. The writers build the whole
 * file as a byte vector with little helpers for byte order, then hand it to WriteFile in one go;
 * ReadBmp goes the other way, checking the header before it touches a pixel. BMP numbers go out
 * low byte first, PNG numbers high byte first, apart from the lengths inside the deflate blocks.
 * PNG output needs no compression library, since the pixel data is stored as it is and the
 * checksums are worked out here.
 */
#include "engine/ui/rgba_image.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace engine::ui {

namespace {

// Byte index of a pixel's red value; green, blue and alpha follow it. In an image 10 wide, (3, 2)
// gives (2 * 10 + 3) * 4 = 92. The widening to size_t comes before the multiplication, so large
// images do not overflow int. The bounds are checked by assert alone, so callers must pass a point
// inside.
std::size_t Offset(const RgbaImage& image, int x, int y) {
    assert(x >= 0 && y >= 0 && x < image.width && y < image.height);
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
            static_cast<std::size_t>(x)) *
           4;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutBe(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Reads without a bounds check: the caller makes sure that at + bytes lies within the data.
std::uint32_t GetLe(const std::vector<std::uint8_t>& in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

// Replaces an existing file. The stream's state after the write decides the result, so a write
// error seen by then gives false.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// The table-driven CRC-32 that PNG asks for, lowest bit first. The value is inverted on entry and
// on return, so a former result passed as crc carries the sum on over further data; 0 starts a new
// one.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
              const std::vector<std::uint8_t>& data) {
    PutBe(out, static_cast<std::uint32_t>(data.size()));
    // The type array has five chars because of the literal's closing null; only four are written.
    // The CRC covers type and data but not the length, hence the joined copy.
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBe(out, Crc32(body.data(), body.size()));
}

}  // namespace

Color RgbaImage::PixelAt(int x, int y) const {
    const std::size_t at = Offset(*this, x, y);
    return Color{rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

void RgbaImage::SetPixel(int x, int y, Color color) {
    const std::size_t at = Offset(*this, x, y);
    rgba[at] = color.r;
    rgba[at + 1] = color.g;
    rgba[at + 2] = color.b;
    rgba[at + 3] = color.a;
}

bool WriteBmp(const RgbaImage& image, const std::string& path) {
    if (image.Empty()) return false;
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, so the stride is
    // (15 + 3) / 4 * 4 = 16 and one zero byte ends each row.
    const auto stride = static_cast<std::uint32_t>((image.width * 3 + 3) / 4 * 4);
    const std::uint32_t pixelBytes = stride * static_cast<std::uint32_t>(image.height);
    std::vector<std::uint8_t> out;
    out.reserve(54 + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    // The file size: 54 bytes of headers, 14 for the file and 40 for the info block, and then the
    // pixels.
    PutLe(out, 54 + pixelBytes, 4);
    PutLe(out, 0, 4);
    PutLe(out, 54, 4);
    PutLe(out, 40, 4);  // BITMAPINFOHEADER
    PutLe(out, static_cast<std::uint32_t>(image.width), 4);
    PutLe(out, static_cast<std::uint32_t>(image.height), 4);  // positive: bottom-up rows
    PutLe(out, 1, 2);
    PutLe(out, 24, 2);
    PutLe(out, 0, 4);  // no compression
    PutLe(out, pixelBytes, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 2835, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    for (int y = image.height - 1; y >= 0; --y) {
        std::size_t written = 0;
        for (int x = 0; x < image.width; ++x) {
            const Color color = image.PixelAt(x, y);
            out.push_back(color.b);
            out.push_back(color.g);
            out.push_back(color.r);
            written += 3;
        }
        for (; written < stride; ++written) out.push_back(0);
    }
    return WriteFile(path, out);
}

std::optional<RgbaImage> ReadBmp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::vector<std::uint8_t> in{std::istreambuf_iterator<char>(file),
                                       std::istreambuf_iterator<char>()};
    // With 54 bytes present, the fixed header reads below, which end at byte 34, stay in range.
    if (in.size() < 54 || in[0] != 'B' || in[1] != 'M') return std::nullopt;
    const std::uint32_t dataOffset = GetLe(in, 10, 4);
    const auto width = static_cast<std::int32_t>(GetLe(in, 18, 4));
    const auto rawHeight = static_cast<std::int32_t>(GetLe(in, 22, 4));
    const std::uint32_t bitsPerPixel = GetLe(in, 28, 2);
    const std::uint32_t compression = GetLe(in, 30, 4);
    // 24-bit plain, or 32-bit plain / with the usual BGRA masks.
    const bool supported = (bitsPerPixel == 24 && compression == 0) ||
                           (bitsPerPixel == 32 && (compression == 0 || compression == 3));
    // A negative height marks rows stored from the top. The smallest int32 is turned away because
    // its absolute value does not fit the type.
    if (!supported || width <= 0 || rawHeight == 0 ||
        rawHeight == std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    const bool topDown = rawHeight < 0;
    const std::int32_t height = std::abs(rawHeight);
    if (width > 1 << 15 || height > 1 << 15) return std::nullopt;
    const std::size_t bytesPerPixel = bitsPerPixel / 8;
    const std::size_t stride = (static_cast<std::size_t>(width) * bytesPerPixel + 3) / 4 * 4;
    // Dividing what is left by the stride avoids a product that could overflow. The offset test
    // must come first, or the unsigned subtraction would wrap. For 5 by 3 pixels at 24 bits, at
    // least 48 bytes must follow the offset.
    if (dataOffset > in.size() ||
        (in.size() - dataOffset) / stride < static_cast<std::size_t>(height)) {
        return std::nullopt;
    }
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : height - 1 - row;
        const std::size_t base = dataOffset + static_cast<std::size_t>(row) * stride;
        for (int x = 0; x < width; ++x) {
            const std::size_t at = base + static_cast<std::size_t>(x) * bytesPerPixel;
            // A 32-bit file's fourth byte is often left zero: treat every pixel as opaque.
            image.SetPixel(x, y, Color{in[at + 2], in[at + 1], in[at], 255});
        }
    }
    return image;
}

bool WritePng(const RgbaImage& image, const std::string& path) {
    if (image.Empty()) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // Every PNG row starts with a filter byte, so a row takes rowBytes + 1 bytes.
        raw.push_back(0);  // no filter
        const auto begin = image.rgba.begin() +
                           static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes);
        raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(rowBytes));
    }
    // A zlib stream of stored deflate blocks.
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    constexpr std::size_t MaxBlock = 65535;
    // A stored block's length has 16 bits, so the data is cut up: 70000 bytes become blocks of
    // 65535 and 4465, and only the second has the final flag set.
    for (std::size_t at = 0; at < raw.size(); at += MaxBlock) {
        const std::size_t length = std::min(MaxBlock, raw.size() - at);
        zlib.push_back(at + length >= raw.size() ? 1 : 0);
        PutLe(zlib, static_cast<std::uint32_t>(length), 2);
        // The format wants the length's complement after it, as a check for the decoder.
        PutLe(zlib, static_cast<std::uint32_t>(~length & 0xFFFFu), 2);
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    // Adler-32 over the unpacked bytes, not over the blocks. Reducing at every step keeps both
    // sums below 65521, so b fits the upper 16 bits of the result.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    PutBe(zlib, (b << 16) | a);

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBe(header, static_cast<std::uint32_t>(image.width));
    PutBe(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", zlib);
    PutChunk(out, "IEND", {});
    return WriteFile(path, out);
}

}  // namespace engine::ui
