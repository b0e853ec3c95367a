// The view helpers: frame accessors, colours from packed hex values, fill
// colours per button state and image bar items.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "sdk/NetWoring/NSString+URLEncode.h"
#include "sdk/view/UIBarButtonItem+Extension.h"
#include "sdk/view/UIButton+FillColor.h"
#include "sdk/view/UIColor+QBExtention.h"
#include "sdk/view/UIView+Extension.h"
#include "tests/support/TestBundle.h"
#include "tests/ui/UiFixture.h"

namespace {

// ---- frame accessors --------------------------------------------------------

struct SetterCase {
    const char* name;
    // Applies one setter to the view it is given. The expected frame is what this makes of a view
    // at 0, 0 that is 100 wide and 50 high.
    std::function<void(ui::View&)> set;
    ui::Rect expected;
};

TEST(FrameAccessors, EachSetterReplacesOnePartAndKeepsTheRest) {
    // The centre setters move the view without resizing it: centre x 100 at width 100 gives x =
    // 100 - 50 = 50, and centre y 0 at height 50 gives y = -25. Negative origins, fractions and a
    // zero height are taken as they are.
    const std::vector<SetterCase> cases = {
        {"setX", [](ui::View& v) { setX(v, 10); }, {10, 0, 100, 50}},
        {"setY", [](ui::View& v) { setY(v, 7); }, {0, 7, 100, 50}},
        {"setCenterX", [](ui::View& v) { setCenterX(v, 100); }, {50, 0, 100, 50}},
        {"setCenterY", [](ui::View& v) { setCenterY(v, 0); }, {0, -25, 100, 50}},
        {"setWidth", [](ui::View& v) { setWidth(v, 30); }, {0, 0, 30, 50}},
        {"setHeight", [](ui::View& v) { setHeight(v, 80); }, {0, 0, 100, 80}},
        {"setSize", [](ui::View& v) { setSize(v, {44, 0}); }, {0, 0, 44, 0}},
        {"setOrigin", [](ui::View& v) { setOrigin(v, {-3, 4.5}); }, {-3, 4.5, 100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so that one setter's change does not carry over into the next
        // expectation.
        auto view = ui::View::create({0, 0, 100, 50});
        c.set(*view);
        EXPECT_EQ(view->frame(), c.expected);
    }
}

TEST(FrameAccessors, GettersReadTheCurrentFrameAndCentre) {
    auto view = ui::View::create({10, 20, 100, 50});
    EXPECT_EQ(x(*view), 10);
    EXPECT_EQ(y(*view), 20);
    EXPECT_EQ(width(*view), 100);
    EXPECT_EQ(height(*view), 50);
    // The centre is in the parent's coordinates: 10 + 100 / 2 = 60, and below it 20 + 50 / 2 = 45.
    EXPECT_EQ(centerX(*view), 60);
    EXPECT_EQ(centerY(*view), 45);
    EXPECT_EQ(size(*view), (ui::Size{100, 50}));
    EXPECT_EQ(origin(*view), (ui::Point{10, 20}));

    // After a frame change through another setter the getters follow.
    setWidth(*view, 40);
    // The width setter keeps the left edge, so the centre moves: 10 + 40 / 2 = 30.
    EXPECT_EQ(centerX(*view), 30);
}

// ---- colours ----------------------------------------------------------------

struct ColourCase {
    const char* name;
    ui::Color colour;
    // The expected components, each from 0 to 1.
    double red, green, blue, alpha;
};

TEST(HexColours, ComponentsFromPackedValues) {
    // The lowest 32 bits are read as alpha, red, green and blue bytes: 0x0FFF7F66 gives alpha 15,
    // red 255, green 127 and blue 102, each divided by 255. An alpha byte of 0 counts as opaque,
    // so 0xC72F23 needs no alpha and a packed value cannot ask for full transparency; that takes
    // the separate alpha argument. The short form has one hex digit per component, divided by 15:
    // 0xF80 gives 1, 8/15 and 0.
    const std::vector<ColourCase> cases = {
        {"opaque rgb", fromHexValue(0xC72F23), 199 / 255.0, 47 / 255.0, 35 / 255.0, 1.0},
        {"alpha byte", fromHexValue(0x0FFF7F66), 1.0, 127 / 255.0, 102 / 255.0, 15 / 255.0},
        {"alpha 255 black", fromHexValue(0xFF000000), 0, 0, 0, 1.0},
        {"zero is opaque black", fromHexValue(0), 0, 0, 0, 1.0},
        {"bits above 32 ignored", fromHexValue(0x12300C72F23ull), 199 / 255.0, 47 / 255.0, 35 / 255.0, 1.0},
        {"given alpha wins over alpha byte", fromHexValue(0x80FFFFFF, 0.25), 1, 1, 1, 0.25},
        {"short", fromShortHexValue(0xF80), 1.0, 8 / 15.0, 0, 1.0},
        {"short with alpha", fromShortHexValue(0x0F3, 0.5), 0, 1.0, 3 / 15.0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Divisions are single precision, so compare to float accuracy.
        EXPECT_NEAR(c.colour.red, c.red, 1e-6);
        EXPECT_NEAR(c.colour.green, c.green, 1e-6);
        EXPECT_NEAR(c.colour.blue, c.blue, 1e-6);
        EXPECT_NEAR(c.colour.alpha, c.alpha, 1e-6);
    }
}

// ---- fill colours -------------------------------------------------------------

TEST(FillColour, OnePointImageOfTheColourWithItsTransparency) {
    auto image = imageWithColor(ui::Color::rgba(1, 0, 0, 0.5));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size{1, 1}));
    // With scale 1 a point is a pixel, so the image of one point holds exactly one pixel.
    EXPECT_EQ(image->scale(), 1);
    ASSERT_EQ(image->pixelWidth(), 1);
    ASSERT_EQ(image->pixelHeight(), 1);
    auto pixel = image->pixelColor(0, 0);
    // Red reads back as 1 and not 0.5, so the pixel's colour is given without the alpha multiplied
    // in. The tolerance is one step of an 8-bit channel: 0.5 * 255 = 127.5 cannot be stored
    // exactly.
    EXPECT_NEAR(pixel.red, 1, 1 / 255.0);
    EXPECT_NEAR(pixel.green, 0, 1 / 255.0);
    EXPECT_NEAR(pixel.alpha, 0.5, 1 / 255.0);
}

TEST(FillColour, BackgroundImagePerState) {
    auto button = ui::Button::create();
    setBackgroundColor(*button, fromHexValue(0xC72F23), ui::ControlStateSelected);
    // Setting the selected state leaves the normal one empty, so one state's colour does not stand
    // in for another's.
    EXPECT_FALSE(button->backgroundImageForState(ui::ControlStateNormal));
    auto selected = button->backgroundImageForState(ui::ControlStateSelected);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->size(), (ui::Size{1, 1}));
    EXPECT_NEAR(selected->pixelColor(0, 0).red, 199 / 255.0, 1 / 255.0);
}

// ---- image bar items -----------------------------------------------------------

class BarItems : public uitest::UiTest {
protected:
    testsupport::TestBundle bundle_;
};

// A width of 0 drops the whole given size, the height of 30 included, and the button takes both
// measures from the normal image.
TEST_F(BarItems, ZeroSizeTakesTheNormalImageSize) {
    auto path = getImagePath("pay_morebtn_background");
    auto expected = ui::Image::named(path);
    ASSERT_TRUE(expected);
    // Declared before the item because the action refers to it and must not outlive it.
    int taps = 0;
    auto item = itemWithTarget(nullptr, [&] { ++taps; }, path, std::nullopt, {0, 30});
    auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), ui::Rect({0, 0}, expected->size()));
    EXPECT_TRUE(button->backgroundImageForState(ui::ControlStateNormal));
    // No highlighted image of its own: the normal one shows.
    EXPECT_EQ(button->backgroundImageForState(ui::ControlStateHighlighted),
              button->backgroundImageForState(ui::ControlStateNormal));

    // Only the release inside the button runs the action; the touch down after it must not add a
    // second tap.
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    button->sendActionsForControlEvents(ui::ControlEventTouchDown);
    EXPECT_EQ(taps, 1);
}

// A height of 0 with a width of 44 is kept, so a zero height alone does not bring in the image's
// size. The two images are looked up separately: an unknown normal name leaves that state empty
// while the highlighted one is still set.
TEST_F(BarItems, GivenSizeIsUsedAsIsAndUnknownNamesGiveNoImage) {
    auto item = itemWithTarget(nullptr, {}, std::string("no_such_image"), getImagePath("HUD_error"), {44, 0});
    auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), (ui::Rect{0, 0, 44, 0}));
    EXPECT_FALSE(button->backgroundImageForState(ui::ControlStateNormal));
    EXPECT_TRUE(button->backgroundImageForState(ui::ControlStateHighlighted));
    // A missing action is skipped.
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
}

}  // namespace
