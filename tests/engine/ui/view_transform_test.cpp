/*
 * Checks the mapping between a fixed 540 by 960 layout and windows of other sizes. Fit derives one
 * scale and an offset that centres the layout, ToWindow applies them and ToLayout undoes them, for
 * mouse points and, through the window size, for touch fractions. FitWindowSize is the separate
 * step that picks a window of the same proportions for a display.
 */
#include "engine/ui/view_transform.h"

#include <gtest/gtest.h>

namespace engine::ui {
namespace {

constexpr Vec2 Layout{540.0f, 960.0f};

// A window and the transform expected for it. The scale is the smaller of window.x / 540 and
// window.y / 960, and each offset is half of the space left over: 1920 by 960 gives scale 1 and
// (1920 - 540) / 2 = 690 at the left.
struct FitCase {
    const char* name;
    Vec2 window;
    float scale;
    Vec2 offset;
};

class ViewTransformFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ViewTransformFit, ScalesUniformlyAndCentres) {
    const FitCase& c = GetParam();
    const ViewTransform transform = ViewTransform::Fit(Layout, c.window);
    EXPECT_FLOAT_EQ(transform.scale, c.scale);
    EXPECT_FLOAT_EQ(transform.offset.x, c.offset.x);
    EXPECT_FLOAT_EQ(transform.offset.y, c.offset.y);
    // The layout's corners land inside the window, touching two opposite sides.
    const Vec2 bottomRight = transform.ToWindow(Layout);
    EXPECT_LE(bottomRight.x, c.window.x + 1e-3f);
    EXPECT_LE(bottomRight.y, c.window.y + 1e-3f);
    // The far corner falls short of the window by the same amount as the near one is moved in, so
    // the bars are equal. For 270 by 600 it lands at y = 540, which is 60 short.
    EXPECT_FLOAT_EQ(bottomRight.x - c.window.x, -transform.offset.x);
    EXPECT_FLOAT_EQ(bottomRight.y - c.window.y, -transform.offset.y);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ViewTransformFit,
    ::testing::Values(FitCase{"same", {540.0f, 960.0f}, 1.0f, {0.0f, 0.0f}},
                      FitCase{"double", {1080.0f, 1920.0f}, 2.0f, {0.0f, 0.0f}},
                      FitCase{"wide_bars_left_right", {1920.0f, 960.0f}, 1.0f, {690.0f, 0.0f}},
                      FitCase{"tall_bars_top_bottom", {540.0f, 1200.0f}, 1.0f, {0.0f, 120.0f}},
                      FitCase{"small", {270.0f, 600.0f}, 0.5f, {0.0f, 60.0f}},
                      FitCase{"phone_720", {720.0f, 1280.0f}, 4.0f / 3.0f, {0.0f, 0.0f}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ViewTransform, WindowAndLayoutPointsRoundTrip) {
    // The height limits the scale to 1000 / 960, so the layout is 562.5 wide with bars of 218.75
    // at the left and right.
    const ViewTransform transform = ViewTransform::Fit(Layout, {1000.0f, 1000.0f});
    for (const Vec2 point :
         {Vec2{0.0f, 0.0f}, Vec2{270.0f, 480.0f}, Vec2{539.0f, 959.0f}, Vec2{-10.0f, 5.0f}}) {
        // The point with x = -10 must survive too, so neither direction may clamp to the layout.
        const Vec2 back = transform.ToLayout(transform.ToWindow(point));
        EXPECT_NEAR(back.x, point.x, 1e-3f);
        EXPECT_NEAR(back.y, point.y, 1e-3f);
    }
    // A click in the letterbox bar lies outside the layout.
    EXPECT_LT(transform.ToLayout({10.0f, 500.0f}).x, 0.0f);
    const Rect rect = transform.ToWindow(Rect{10.0f, 20.0f, 100.0f, 50.0f});
    EXPECT_FLOAT_EQ(rect.width, 100.0f * transform.scale);
    EXPECT_FLOAT_EQ(rect.x, transform.offset.x + 10.0f * transform.scale);
}

TEST(ViewTransform, TouchFractionsMapThroughTheWindowSize) {
    const Vec2 window{1080.0f, 1920.0f};
    const ViewTransform transform = ViewTransform::Fit(Layout, window);
    // Half the window is pixel (540, 960), and dividing by the scale of 2 gives (270, 480).
    const Vec2 centre = transform.NormalizedToLayout({0.5f, 0.5f}, window);
    EXPECT_FLOAT_EQ(centre.x, 270.0f);
    EXPECT_FLOAT_EQ(centre.y, 480.0f);
    const Vec2 corner = transform.NormalizedToLayout({1.0f, 1.0f}, window);
    EXPECT_FLOAT_EQ(corner.x, 540.0f);
    EXPECT_FLOAT_EQ(corner.y, 960.0f);
}

TEST(ViewTransform, DegenerateSizesKeepTheIdentity) {
    // One size that is not positive is enough to fall back, since a scale of zero could not be
    // inverted by ToLayout.
    for (const Vec2 window : {Vec2{0.0f, 0.0f}, Vec2{-5.0f, 100.0f}, Vec2{100.0f, 0.0f}}) {
        const ViewTransform transform = ViewTransform::Fit(Layout, window);
        EXPECT_FLOAT_EQ(transform.scale, 1.0f);
        EXPECT_FLOAT_EQ(transform.offset.x, 0.0f);
    }
}

TEST(ViewTransform, WindowSizeKeepsPhoneProportionsInsideTheDisplay) {
    // The height decides: 768 / 960 = 0.8, and 0.8 * 540 = 432.
    EXPECT_EQ(FitWindowSize(Layout, {1366.0f, 768.0f}), (Vec2{432.0f, 768.0f}));
    EXPECT_EQ(FitWindowSize(Layout, {3840.0f, 2160.0f}), Layout);  // never above the asked size
    // The last argument raises the limit to twice the asked size, which still fits the display's
    // height of 2160.
    EXPECT_EQ(FitWindowSize(Layout, {3840.0f, 2160.0f}, 2.0f), (Vec2{1080.0f, 1920.0f}));
    EXPECT_EQ(FitWindowSize(Layout, {0.0f, 0.0f}), Layout);  // display size unknown
}

}  // namespace
}  // namespace engine::ui
