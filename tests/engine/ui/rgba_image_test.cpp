/*
 * Checks picture files by writing generated images to disk and looking at what comes back. BMP
 * files are read again and compared byte for byte, while PNG files are checked through their raw
 * bytes at fixed offsets. The fixture supplies a temporary folder for each test and removes it
 * afterwards.
 */
#include "engine/ui/rgba_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace engine::ui {
namespace {

// Red follows x and green follows y, so flipped rows or swapped channels show up in a comparison.
// The casts wrap above 255: at x = 7 red is 280 - 256 = 24.
RgbaImage Sample(int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.SetPixel(
                x, y,
                Color{static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 50),
                      static_cast<std::uint8_t>(x + y), 255});
        }
    }
    return image;
}

class RgbaImageFiles : public ::testing::Test {
protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("ballfall_rgba_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }
};

TEST_F(RgbaImageFiles, BmpRoundTripsEveryPixelWithRowPadding) {
    const RgbaImage image = Sample(5, 3);  // 15-byte rows pad to 16
    ASSERT_TRUE(WriteBmp(image, Path("frame.bmp")));
    const auto read = ReadBmp(Path("frame.bmp"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, 5);
    EXPECT_EQ(read->height, 3);
    // Three bytes a pixel leave no room for alpha, so this holds only because the sample is opaque
    // and the reader fills in 255.
    EXPECT_EQ(read->rgba, image.rgba);
}

TEST_F(RgbaImageFiles, ReadBmpRefusesWhatItCannotRead) {
    EXPECT_FALSE(ReadBmp(Path("missing.bmp")).has_value());
    ASSERT_TRUE(WriteBmp(Sample(8, 8), Path("whole.bmp")));
    std::ifstream in(Path("whole.bmp"), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The header stays whole and still promises 8 rows of 24 bytes, but only 182 of those 192
    // bytes are left. The temporary stream closes at the end of the statement, before the file is
    // read.
    std::ofstream(Path("short.bmp"), std::ios::binary) << bytes.substr(0, bytes.size() - 10);
    EXPECT_FALSE(ReadBmp(Path("short.bmp")).has_value());
    std::ofstream(Path("text.bmp"), std::ios::binary) << "not a picture at all, only some words";
    EXPECT_FALSE(ReadBmp(Path("text.bmp")).has_value());
    EXPECT_FALSE(WriteBmp(RgbaImage{}, Path("empty.bmp")));
}

TEST_F(RgbaImageFiles, PngHasItsSignatureSizeAndEnd) {
    ASSERT_TRUE(WritePng(Sample(300, 300), Path("frame.png")));  // more than one stored block
    std::ifstream in(Path("frame.png"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Stored blocks are not compressed, so the file is larger than its 360000 bytes of pixels. One
    // such block holds at most 65535 bytes.
    ASSERT_GT(bytes.size(), 300u * 300u * 4u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    // The width is big-endian at offsets 16 to 19. 300 is 256 + 44, so the last two bytes are 1
    // and 44.
    EXPECT_EQ(static_cast<unsigned char>(bytes[18]), 300 >> 8);
    EXPECT_EQ(static_cast<unsigned char>(bytes[19]), 300 & 0xFF);
    // The closing chunk ends with its four-letter type and a four-byte checksum.
    EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
}

}  // namespace
}  // namespace engine::ui
