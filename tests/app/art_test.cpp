/*
 * Checks the game's sprites and palette by reading pixels, so art that becomes hard to tell apart
 * or to read fails as a number. The fixture fills its own atlas before each test. The tests then
 * fetch images by name and sample one point, average the opaque area or scan a region. Coarse
 * checks use a plain sum of channel differences, while the later ones use DeltaE under several
 * kinds of colour vision, or ContrastRatio where a label or symbol must be read.
 */
#include "app/art.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/ui/color_math.h"

namespace ballfall::art {
namespace {

using engine::ui::Color;
using engine::ui::RgbaImage;
using engine::ui::SpriteAtlas;

class ArtTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterArt(atlas); }
    // A missing name is recorded as a failure but does not stop the test: the caller gets a shared
    // empty image and goes on. Otherwise the reference points into the fixture's atlas, so it must
    // not outlive the test.
    const RgbaImage& Pixels(std::string_view name) {
        const auto* sprite = atlas.Find(name);
        EXPECT_NE(sprite, nullptr) << name;
        static const RgbaImage none;
        return sprite ? sprite->pixels : none;
    }
    static Color Centre(const RgbaImage& image) {
        return image.PixelAt(image.width / 2, image.height / 2);
    }
    // Turns a position given as fractions into a pixel, so the checks don't depend on the sprite's
    // size. The cast truncates: 0.3 of a 64 pixel width is 19.2, which reads column 19. Fractions
    // must stay below 1, because 1 gives the column just past the last.
    static Color At(const RgbaImage& image, engine::Vec2 fraction) {
        return image.PixelAt(static_cast<int>(fraction.x * static_cast<float>(image.width)),
                             static_cast<int>(fraction.y * static_cast<float>(image.height)));
    }
    // The mean colour of the opaque pixels: how a small tile reads from afar.
    static Color Mean(const RgbaImage& image) {
        long sum[3] = {0, 0, 0};
        long count = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const Color pixel = image.PixelAt(x, y);
                // Partly transparent pixels, such as softened edges, are left out so that they
                // don't pull the mean away from the body colour.
                if (pixel.a < 255) continue;
                sum[0] += pixel.r;
                sum[1] += pixel.g;
                sum[2] += pixel.b;
                ++count;
            }
        }
        // Avoids dividing by zero when no pixel is fully opaque. The result is then transparent
        // black, whereas a real mean has alpha 255.
        if (count == 0) return Color{0, 0, 0, 0};
        return Color{static_cast<std::uint8_t>(sum[0] / count),
                     static_cast<std::uint8_t>(sum[1] / count),
                     static_cast<std::uint8_t>(sum[2] / count), 255};
    }
    SpriteAtlas atlas;
};

// Sums the absolute differences of red, green and blue, from 0 for equal colours to 765 for black
// against white. Alpha is ignored. Pure red against pure blue gives 255 + 0 + 255 = 510.
int Distance(Color a, Color b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST_F(ArtTest, RegistersExactlyTheNamedSprites) {
    std::vector<std::string> expected(AllSprites.begin(), AllSprites.end());
    // The vectors are compared element by element, so the expected names must be in the sorted
    // order that Names() is held to. A missing, extra or repeated name also fails.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(atlas.Names(), expected);
    for (std::string_view name : AllSprites) EXPECT_FALSE(Pixels(name).Empty()) << name;
}

TEST_F(ArtTest, PlayerColoursAreFarApartOnBallsAndBadges) {
    for (int a = 0; a < PlayerColorCount; ++a) {
        EXPECT_EQ(PlayerColor(a), PlayerColors[static_cast<std::size_t>(a)]);
        // Starting at a + 1 visits each pair once and never compares a colour with itself, which
        // would give a distance of 0.
        for (int b = a + 1; b < PlayerColorCount; ++b) {
            EXPECT_GT(Distance(PlayerColor(a), PlayerColor(b)), 150) << a << " vs " << b;
            const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
            EXPECT_GT(Distance(At(Pixels(BallSprites[ia]), BallBodyPoint),
                               At(Pixels(BallSprites[ib]), BallBodyPoint)),
                      150);
            EXPECT_GT(Distance(At(Pixels(BadgeSprites[ia]), BadgeBodyPoint),
                               At(Pixels(BadgeSprites[ib]), BadgeBodyPoint)),
                      150);
        }
    }
    EXPECT_EQ(PlayerColor(4), PlayerColor(-1));  // None and nonsense both fall back to one grey
}

TEST_F(ArtTest, BallsAreRoundAndOpaqueInTheMiddle) {
    for (std::string_view name : BallSprites) {
        const RgbaImage& ball = Pixels(name);
        EXPECT_EQ(Centre(ball).a, 255) << name;
        // Opposite corners must be fully transparent while the centre is opaque, which a sprite
        // filled to its edges would fail.
        EXPECT_EQ(ball.PixelAt(0, 0).a, 0) << name;
        EXPECT_EQ(ball.PixelAt(ball.width - 1, ball.height - 1).a, 0) << name;
    }
}

TEST_F(ArtTest, ScoreLabelsContrastWithTheirBall) {
    for (int colour = 0; colour < PlayerColorCount; ++colour) {
        const Color ball = Centre(Pixels(BallSprites[static_cast<std::size_t>(colour)]));
        EXPECT_GT(Distance(LabelColorOn(colour), ball), 250) << colour;
    }
}

TEST_F(ArtTest, SelectorIsGreyscaleSoItTakesAnyTint) {
    const RgbaImage& selector = Pixels(Selector);
    int opaque = 0;
    for (int y = 0; y < selector.height; ++y) {
        for (int x = 0; x < selector.width; ++x) {
            const Color pixel = selector.PixelAt(x, y);
            if (pixel.a == 0) continue;
            ++opaque;
            EXPECT_EQ(pixel.r, pixel.g);
            EXPECT_EQ(pixel.g, pixel.b);
            // The two checks above make the channels equal, so a bound on red alone keeps all
            // three bright.
            EXPECT_GE(pixel.r, 200);
        }
    }
    // The loop checks nothing on a fully transparent image, so this requires more than a fifth of
    // the area to be visible.
    EXPECT_GT(opaque, selector.width * selector.height / 5);
}

TEST_F(ArtTest, RotateArrowPointsUpAtZeroDegrees) {
    const RgbaImage& arrow = Pixels(RotateArrow);
    const int w = arrow.width, h = arrow.height;
    // Counts the pixels in one row that are more than about half opaque, which measures the
    // arrow's width at that height.
    auto rowCoverage = [&](int y) {
        int count = 0;
        for (int x = 0; x < w; ++x) count += arrow.PixelAt(x, y).a > 128 ? 1 : 0;
        return count;
    };
    // The head is widest near its base, in the upper half; the shaft below is narrower.
    EXPECT_GT(rowCoverage(h * 45 / 100), rowCoverage(h * 80 / 100));
    // The row at 18% must be narrower than the one at 45%, so the head widens downwards from its
    // tip. An arrow turned upside down would not fit this together with the narrower shaft below.
    // The multiplication comes before the division to keep integer precision: for h = 64 the rows
    // are 11 and 28.
    EXPECT_LT(rowCoverage(h * 18 / 100), rowCoverage(h * 45 / 100));
    EXPECT_GT(arrow.PixelAt(w / 2, h * 16 / 100).a, 128);  // the tip, at the top middle
}

TEST_F(ArtTest, CellsAndBoxesReadApart) {
    const Color plain = Mean(Pixels(CellDefault));
    for (std::string_view other : {CellObstacle, CellRotate0, CellRotate1, CellPortal}) {
        EXPECT_GT(Distance(plain, Mean(Pixels(other))), 40) << other;
    }
    // The rotate cell's two looks share one hue: only their texture differs.
    EXPECT_LT(Distance(Mean(Pixels(CellRotate0)), Mean(Pixels(CellRotate1))), 12);
    // The means may be almost equal, but the pixel data must still differ, or the two looks would
    // be one picture.
    EXPECT_NE(Pixels(CellRotate0).rgba, Pixels(CellRotate1).rgba);
    EXPECT_GT(atlas.Find(Button)->sliceBorder, 0);
    EXPECT_GT(atlas.Find(Panel)->sliceBorder, 0);
    const Color backdrop = Centre(Pixels(PopupBackdrop));
    // The bounds keep the backdrop translucent: strong enough to dim what lies behind it, yet not
    // hiding it completely.
    EXPECT_GT(backdrop.a, 60);
    EXPECT_LT(backdrop.a, 230);
}

using engine::ui::color::AllVisions;
using engine::ui::color::ContrastRatio;
using engine::ui::color::DeltaE;
using engine::ui::color::VisionName;

// CIE76 ΔE below about 10 reads as "nearly the same" at a glance; the
// colours must stay well apart for typical vision and each dichromacy.
constexpr double MinPlayerColourDeltaE = 30.0;
constexpr double MinTextContrast = 4.5;  // WCAG AA for normal text

TEST_F(ArtTest, PlayerColoursStayApartForEveryColourVision) {
    for (auto vision : AllVisions) {
        for (int a = 0; a < PlayerColorCount; ++a) {
            for (int b = a + 1; b < PlayerColorCount; ++b) {
                EXPECT_GE(DeltaE(PlayerColor(a), PlayerColor(b), vision), MinPlayerColourDeltaE)
                    << a << " vs " << b << ", " << VisionName(vision);
            }
        }
    }
}

TEST_F(ArtTest, PortalsAndRotateCellsLookLikeNoPlayerColour) {
    for (std::string_view cell : {CellPortal, CellRotate0, CellRotate1}) {
        for (auto vision : AllVisions) {
            for (int colour = 0; colour < PlayerColorCount; ++colour) {
                // The cell is judged by its mean colour, and the bound is lower than the 30
                // required between two player colours.
                EXPECT_GE(DeltaE(Mean(Pixels(cell)), PlayerColor(colour), vision), 20.0)
                    << cell << " vs " << colour << ", " << VisionName(vision);
            }
        }
    }
}

TEST_F(ArtTest, BallLabelsReadOnEveryPixelBehindThem) {
    // The box a score label of up to three digits covers, as sprite fractions.
    constexpr float Left = 0.17f, Right = 0.83f, Top = 0.3f, Bottom = 0.7f;
    for (int colour = 0; colour < PlayerColorCount; ++colour) {
        const RgbaImage& ball = Pixels(BallSprites[static_cast<std::size_t>(colour)]);
        // 21 is the highest possible contrast ratio, black against white, so the first opaque
        // pixel can only keep or lower it. The test then judges the worst pixel, not an average
        // that could hide an unreadable spot.
        double worst = 21.0;
        // For a sprite 100 pixels on each side this scans rows 30 to 69 and columns 17 to 82.
        for (int y = static_cast<int>(Top * ball.height); y < Bottom * ball.height; ++y) {
            for (int x = static_cast<int>(Left * ball.width); x < Right * ball.width; ++x) {
                const Color pixel = ball.PixelAt(x, y);
                if (pixel.a == 255)
                    worst = std::min(worst, ContrastRatio(pixel, LabelColorOn(colour)));
            }
        }
        EXPECT_GE(worst, MinTextContrast) << "colour " << colour;
    }
}

TEST_F(ArtTest, EachColourHasItsOwnSymbolOnBallsAndBadges) {
    // The symbols differ in shape: no two cover the same pixels.
    for (int a = 0; a < PlayerColorCount; ++a) {
        for (int b = a + 1; b < PlayerColorCount; ++b) {
            const RgbaImage& first = Pixels(SymbolSprites[static_cast<std::size_t>(a)]);
            const RgbaImage& second = Pixels(SymbolSprites[static_cast<std::size_t>(b)]);
            int differing = 0;
            for (int y = 0; y < first.height; ++y) {
                for (int x = 0; x < first.width; ++x) {
                    // Adds 1 where exactly one of the two symbols covers the pixel. Both images
                    // are read at the first one's coordinates, so the symbol sprites need equal
                    // sizes.
                    differing += (first.PixelAt(x, y).a > 128) != (second.PixelAt(x, y).a > 128);
                }
            }
            EXPECT_GT(differing, first.width * first.height / 12) << a << " vs " << b;
        }
    }
    // A badge's symbol stands out from its colour as a label would.
    for (int colour = 0; colour < PlayerColorCount; ++colour) {
        const auto index = static_cast<std::size_t>(colour);
        const RgbaImage& badge = Pixels(BadgeSprites[index]);
        int symbol = 0;
        // Only the middle half in each direction is scanned, a quarter of the badge. For 100 by
        // 100 pixels that is 2500 pixels, of which more than 400 must contrast with the player
        // colour.
        for (int y = badge.height / 4; y < badge.height * 3 / 4; ++y) {
            for (int x = badge.width / 4; x < badge.width * 3 / 4; ++x) {
                symbol +=
                    ContrastRatio(badge.PixelAt(x, y), PlayerColor(colour)) >= MinTextContrast;
            }
        }
        EXPECT_GT(symbol, badge.width * badge.height / 25) << colour;
        // Exact equality: the badge's body must carry the player colour itself, without shading at
        // this point.
        EXPECT_EQ(At(badge, BadgeBodyPoint), PlayerColor(colour));
    }
}

TEST_F(ArtTest, LabelsOnTintsPickTheColourThatReads) {
    for (int colour = 0; colour < PlayerColorCount; ++colour) {
        EXPECT_GE(ContrastRatio(PlayerColor(colour), LabelColorOn(colour)), MinTextContrast)
            << colour;
    }
    // One very light and one very dark tint, so both possible label colours are seen to be chosen.
    EXPECT_EQ(LabelColorOnTint(Color::White()), DarkLabel);
    EXPECT_EQ(LabelColorOnTint(Color{20, 20, 60, 255}), LightLabel);
}

}  // namespace
}  // namespace ballfall::art
