/*
 * Renders the theme's look-and-feel and drawing functions off screen and checks single pixels or
 * pixel counts against the palette colours. It covers button fills and outlines per state, the
 * button font size, pills, the progress bar, cards and the focus ring, and the icon and shape
 * functions. It also covers the shared backdrop picture under concurrent requests, the rotary
 * slider, popup menu items, and the brand pictures. Expected colours are often built with over,
 * which lays a colour with its alpha onto a ground. The tests assume ink is the ground
 * renderComponent and renderDrawing leave where nothing is drawn. coloursNear allows a small
 * per-channel tolerance, given as its third argument where it matters.
 */
#include "VeskUiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace quillfen::vesk
{
namespace
{

using namespace theme::palette;
using test::coloursNear;
using test::over;

//==============================================================================
// Buttons

enum class Look
{
    // Disabled and hovered together is kept as its own case, to show that hover does not change a
    // disabled button.
    rest,
    hover,
    down,
    disabled,
    disabledHover,
};

// One row per button colour and state. Expected is the fill at the sampled point after blending
// onto the ink ground.
struct ButtonCase
{
    const char* name;
    juce::Colour background;
    Look look;
    juce::Colour expected;
};

TEST (VeskThemeButtons, FillEachKindOfButtonByItsStateAtARestingPoint)
{
    // A transparent button colour stands for the ghost kind, so at rest the sample shows the ink
    // ground.
    const auto ghost = juce::Colours::transparentBlack;
    const ButtonCase cases[] = {
        { "ghost at rest", ghost, Look::rest, ink },
        { "ghost hovered", ghost, Look::hover, hover },
        { "ghost down", ghost, Look::down, hover },
        { "ghost disabled", ghost, Look::disabled, ink },
        { "ghost disabled and hovered", ghost, Look::disabledHover, ink },
        { "primary at rest", primary, Look::rest, over (ink, primary.withAlpha (0.94f)) },
        { "primary hovered", primary, Look::hover, primary },
        { "primary down", primary, Look::down, primary.darker (0.18f) },
        { "primary disabled", primary, Look::disabled, hover },
        { "secondary at rest", card, Look::rest, card },
        { "secondary hovered", card, Look::hover, hover },
        { "secondary down", card, Look::down, hover.darker (0.12f) },
        { "secondary disabled", card, Look::disabled, over (ink, card.withAlpha (0.55f)) },
        { "secondary disabled and hovered", card, Look::disabledHover, over (ink, card.withAlpha (0.55f)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new button per row, so no state is left over from an earlier row.
        juce::TextButton button ("Go");
        button.setColour (juce::TextButton::buttonColourId, c.background);
        button.setBounds (0, 0, 120, 36);
        // Disabling is done before setting the hover state, so the disabled-and-hovered rows get
        // both.
        if (c.look == Look::disabled || c.look == Look::disabledHover)
            button.setEnabled (false);
        if (c.look == Look::hover || c.look == Look::disabledHover)
            button.setState (juce::Button::buttonOver);
        if (c.look == Look::down)
            button.setState (juce::Button::buttonDown);

        const auto image = test::renderComponent (button);
        // Inside the pill, left of the centred text and clear of the outline.
        EXPECT_TRUE (coloursNear (image.getPixelAt (10, 18), c.expected));
    }
}

TEST (VeskThemeButtons, OutlineSecondaryButtonsByState)
{
    struct Case
    {
        const char* name;
        Look look;
        juce::Colour expected;
    } const cases[] = {
        { "at rest", Look::rest, over (card, outline) },
        { "hovered", Look::hover, over (hover, focus) },
        { "disabled and hovered", Look::disabledHover, over (ink, outline.withAlpha (0.55f)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button ("Go");
        button.setBounds (0, 0, 120, 36);
        if (c.look == Look::disabledHover)
            button.setEnabled (false);
        // Every state other than rest in this table is a hover, including the disabled one.
        if (c.look != Look::rest)
            button.setState (juce::Button::buttonOver);

        const auto image = test::renderComponent (button);
        // The top edge at the middle: the 1-pixel outline centred on y = 0.5 covers pixel row 0.
        EXPECT_TRUE (coloursNear (image.getPixelAt (60, 0), c.expected, 6));
    }
}

TEST (VeskThemeButtons, AButtonTooSmallForItsInsetDrawsNothing)
{
    juce::TextButton button;
    button.setColour (juce::TextButton::buttonColourId, primary);
    // At 1 by 1 pixel the button has no room inside its inset, so the pixel must be exactly ink,
    // with zero tolerance.
    button.setBounds (0, 0, 1, 1);
    const auto image = test::renderComponent (button);
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 0), ink, 0));
}

TEST (VeskThemeButtons, ButtonFontGrowsWithHeightBetweenTwelveAndFifteenPoints)
{
    struct Case
    {
        int buttonHeight;
        float fontHeight;
    } const cases[] = { { 10, 12.0f }, { 28, 12.0f }, { 30, 12.6f }, { 34, 14.28f }, { 36, 15.0f }, { 80, 15.0f } };

    // The look-and-feel is not attached to the button; the font is asked for directly, with the
    // height passed in.
    theme::VeskLookAndFeel lookAndFeel;
    juce::TextButton button;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.buttonHeight);
        const auto f = lookAndFeel.getTextButtonFont (button, c.buttonHeight);
        EXPECT_NEAR (f.getHeight(), c.fontHeight, 0.001f);
        EXPECT_TRUE (f.isBold());
        EXPECT_EQ (f.getTypefaceName(), theme::fontFamily());
    }
}

//==============================================================================
// Shapes

TEST (VeskThemeShapes, AnEmptyPillIsAsWideAsItsEndCaps)
{
    // With no text, the pill at height 20 is only its two end caps, 25 wide.
    EXPECT_FLOAT_EQ (theme::pillWidth ("", 20.0f), 25.0f);
    // Text adds its measured width, extra kerning included.
    const auto text = juce::String ("Not installed");
    EXPECT_NEAR (theme::pillWidth (text, 20.0f), 25.0f + theme::capsFont (10.4f).getStringWidthFloat (text), 0.01f);
    // The caps font must measure wider than the plain bold font at the same size, which shows its
    // extra kerning is counted.
    EXPECT_GT (theme::capsFont (10.4f).getStringWidthFloat (text),
               theme::font (10.4f, true).getStringWidthFloat (text));
}

TEST (VeskThemeShapes, ProgressBarFillsClampsAndMovesItsSegmentAcrossTheTrack)
{
    const auto draw = [] (float progress, float phase)
    {
        return test::renderDrawing (200, 10,
                                    [=] (juce::Graphics& g) {
                                        theme::drawProgressBar (g, { 0.0f, 0.0f, 200.0f, 10.0f }, progress, phase);
                                    });
    };
    // Checks row y 5 over x in [from, to) and reports the first x whose colour is off, with the
    // coloursNear message.
    const auto rowIs = [] (const juce::Image& image, int from, int to, juce::Colour colour)
    {
        for (int x = from; x < to; ++x)
            if (! coloursNear (image.getPixelAt (x, 5), colour))
                return ::testing::AssertionFailure()
                       << "x " << x << ": " << coloursNear (image.getPixelAt (x, 5), colour).message();
        return ::testing::AssertionSuccess();
    };

    // Progress is clamped, so 1.7 fills like 1. Checks stop 6 pixels short of each end to skip the
    // rounded caps.
    EXPECT_TRUE (rowIs (draw (1.7f, 0.0f), 6, 194, success)) << "more than 1 fills the whole track";
    EXPECT_TRUE (rowIs (draw (0.0f, 0.0f), 6, 194, outline)) << "0 shows the track alone";
    EXPECT_TRUE (rowIs (draw (0.004f, 0.0f), 6, 194, outline)) << "a fill under a pixel is not drawn";

    // Half of 200 puts the fill edge near x 100; the 98 to 102 band is skipped for the blended
    // edge pixels.
    const auto half = draw (0.5f, 0.0f);
    EXPECT_TRUE (rowIs (half, 6, 98, success));
    EXPECT_TRUE (rowIs (half, 102, 194, outline));

    // Phases 0 and 1 put the moving segment just left of the track, clipped away entirely.
    EXPECT_TRUE (rowIs (draw (-1.0f, 0.0f), 1, 199, outline));
    // A negative progress draws the moving segment, placed by the phase, instead of a fill.
    EXPECT_TRUE (rowIs (draw (-1.0f, 1.0f), 1, 199, outline));
    const auto moving = draw (-1.0f, 0.5f); // segment 64 wide from x = 68
    // The checks stay several pixels clear of the segment's edges at 68 and 132, and skip the
    // blended pixels there.
    EXPECT_TRUE (rowIs (moving, 72, 128, success));
    EXPECT_TRUE (rowIs (moving, 6, 64, outline));
    EXPECT_TRUE (rowIs (moving, 136, 194, outline));
}

TEST (VeskThemeShapes, FocusRingAndCardOutlineUseTheirPaletteColours)
{
    const juce::Rectangle<float> area{ 0.0f, 0.0f, 100.0f, 60.0f };
    const auto cardImage =
        test::renderDrawing (100, 60, [&] (juce::Graphics& g) { theme::drawCard (g, area, card, true); });
    EXPECT_TRUE (coloursNear (cardImage.getPixelAt (50, 30), card)) << "card fill";
    // The top row is the outline blended over the card fill, so a tolerance of 6 absorbs the
    // anti-aliasing.
    EXPECT_TRUE (coloursNear (cardImage.getPixelAt (50, 0), over (card, outline), 6)) << "card outline";

    const auto plainCard =
        test::renderDrawing (100, 60, [&] (juce::Graphics& g) { theme::drawCard (g, area, card, false); });
    // With the outline flag off, the top row is plain card.
    EXPECT_TRUE (coloursNear (plainCard.getPixelAt (50, 0), card, 6)) << "no outline";

    const auto ringImage = test::renderDrawing (100, 60, [&] (juce::Graphics& g) { theme::drawFocusRing (g, area); });
    // The ring (thickness 1.6 on the rectangle reduced by 1) is centred on pixel row 1 at the top edge.
    const auto ring = ringImage.getPixelAt (50, 1);
    EXPECT_GT (ring.getBrightness(), 0.6f) << ring.toDisplayString (false);
    // Five rows down the ground is still exactly ink, so the ring is drawn as a stroke and not
    // filled.
    EXPECT_TRUE (coloursNear (ringImage.getPixelAt (50, 5), ink, 0)) << "a line, not a fill";
}

TEST (VeskThemeShapes, EveryDrawingFunctionDrawsInsideItsBox)
{
    using Draw = std::function<void (juce::Graphics&, juce::Rectangle<float>)>;
    const struct
    {
        const char* name;
        Draw draw;
    } cases[] = {
        { "product mark", [] (auto& g, auto r) { theme::drawIconProduct (g, r, text); } },
        { "account icon", [] (auto& g, auto r) { theme::drawIconAccount (g, r, text); } },
        { "refresh icon", [] (auto& g, auto r) { theme::drawIconRefresh (g, r, text); } },
        { "chevron", [] (auto& g, auto r) { theme::drawIconChevron (g, r, text); } },
        { "overflow", [] (auto& g, auto r) { theme::drawIconOverflow (g, r, text); } },
        { "footer website mark", [] (auto& g, auto r) { theme::drawFooterWebsiteMark (g, r); } },
        { "thumbnail", [] (auto& g, auto r) { theme::drawProductThumbnail (g, r, 3, false); } },
        { "status dot", [] (auto& g, auto r) { theme::drawStatusDot (g, r.getCentre(), 6.0f, success); } },
        { "pill", [] (auto& g, auto r)
          { theme::drawPill (g, r.withSizeKeepingCentre (56.0f, 17.0f), "new", hover, secondaryText); } },
        { "row background", [] (auto& g, auto r) { theme::drawRowBackground (g, r, false, true); } },
        { "backdrop", [] (auto& g, auto r) { theme::drawBackdrop (g, r); } },
        { "divider", [] (auto& g, auto r) { theme::drawDivider (g, r.withTrimmedTop (30.0f)); } },
        { "aura card", [] (auto& g, auto r) { theme::drawAuraCard (g, r.reduced (6.0f), card, accent, 0.25f); } },
        { "lever switch",
          [] (auto& g, auto r) { theme::drawTactileLeverSwitch (g, r.reduced (16.0f, 4.0f), true, 0.0f); } },
        { "tree elbow", [] (auto& g, auto r) { theme::drawTreeElbow (g, r, false); } },
    };

    // One sheet with a 64 x 64 cell per function, so the whole set can be looked at.
    const int cell = 64;
    const int count = static_cast<int> (std::size (cases));
    const auto sheet = test::renderDrawing (cell * count, cell,
                                            [&] (juce::Graphics& g)
                                            {
                                                for (int i = 0; i < count; ++i)
                                                {
                                                    // Saving the state per cell means each clip applies
                                                    // to one cell only and is undone before the next.
                                                    juce::Graphics::ScopedSaveState state (g);
                                                    const auto box = juce::Rectangle<float> ((float)(i * cell), 0.0f,
                                                                                             (float)cell, (float)cell);
                                                    // The clip cuts anything drawn past the cell, so a
                                                    // cell's count only includes pixels its own function
                                                    // drew inside the cell.
                                                    g.reduceClipRegion (box.toNearestInt());
                                                    // A 4-pixel margin inside the 64-pixel cell leaves a
                                                    // 56-pixel box.
                                                    cases[i].draw (g, box.reduced (4.0f));
                                                }
                                            });
    test::keepRenderIfAsked (sheet, "theme-drawing-functions");

    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE (cases[i].name);
        // At least 20 pixels in each cell must differ from ink, so a function that draws nothing,
        // or draws only outside its box, fails.
        EXPECT_GE (test::pixelsDifferentFrom (sheet, { i * cell, 0, cell, cell }, ink), 20);
    }
}

TEST (VeskThemeShapes, TheBackdropPictureIsMadeOnceForThreadsAskingTogetherAndLooksLikeTheGradient)
{
    // Both sizes give the same 640 by 334 picture: 320 × 2 = 640 and 167 × 2 = 334.
    for (const auto& [width, height, scale] : { std::tuple (640, 334, 1.0f), std::tuple (320, 167, 2.0f) })
    {
        SCOPED_TRACE (std::to_string (width) + " at " + std::to_string (scale));
        std::vector<juce::Image> pictures (4);
        {
            std::vector<std::thread> askers;
            for (auto& picture : pictures)
                askers.emplace_back ([&picture, w = width, h = height, s = scale]
                                     { picture = theme::backdropPicture (w, h, s); });
            for (auto& asker : askers)
                asker.join();
        }
        for (const auto& picture : pictures)
            EXPECT_EQ (picture.getPixelData(), pictures.front().getPixelData());

        const auto& picture = pictures.front();
        ASSERT_EQ (picture.getWidth(), juce::roundToInt (static_cast<float> (width) * scale));
        ASSERT_EQ (picture.getHeight(), juce::roundToInt (static_cast<float> (height) * scale));
        // The reference is drawBackdrop under the same scale, drawn into a fresh image of the
        // picture's size.
        const auto expected = test::renderDrawing (picture.getWidth(), picture.getHeight(),
                                                   [&] (juce::Graphics& g)
                                                   {
                                                       g.addTransform (juce::AffineTransform::scale (scale));
                                                       theme::drawBackdrop (
                                                           g, { 0.0f, 0.0f, static_cast<float> (width),
                                                                static_cast<float> (height) });
                                                   });
        int differing = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                differing += picture.getPixelAt (x, y) == expected.getPixelAt (x, y) ? 0 : 1;
        // Every pixel must match exactly; no tolerance is allowed.
        EXPECT_EQ (differing, 0);
    }
    // A zero width yields an invalid image rather than an empty picture.
    EXPECT_FALSE (theme::backdropPicture (0, 100, 1.0f).isValid());
}

TEST (VeskThemeShapes, RotarySliderDrawsNothingWhenTinyAndOnlyItsBodyWhenSmall)
{
    const struct
    {
        int size;
        bool body;
        bool arc;
    } cases[] = { { 10, false, false }, { 18, true, false }, { 19, true, true }, { 60, true, true } };

    theme::VeskLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.size);
        const auto image =
            test::renderDrawing (c.size, c.size,
                                 [&] (juce::Graphics& g) {
                                     // Slider position 0.6, between start and end angles of -2.4
                                     // and 2.4 radians.
                                     lookAndFeel.drawRotarySlider (g, 0, 0, c.size, c.size, 0.6f, -2.4f, 2.4f, slider);
                                 });
        int bodyPixels = 0;
        int accentPixels = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // Body pixels are those within 3 of deep. Arc pixels are counted by a blue channel
                // above 120.
                bodyPixels += coloursNear (pixel, deep, 3) ? 1 : 0;
                accentPixels += pixel.getBlue() > 120 ? 1 : 0;
            }
        EXPECT_EQ (bodyPixels > 0, c.body);
        EXPECT_EQ (accentPixels > 0, c.arc);
    }
}

TEST (VeskThemeShapes, OnlyAnActiveHighlightedMenuItemIsFilled)
{
    const struct
    {
        const char* name;
        bool active;
        bool highlighted;
        juce::Colour fill;
        juce::Colour textColour;
    } cases[] = {
        { "highlighted", true, true, primary, ink },
        { "highlighted but inactive", false, true, card, text },
        { "plain", true, false, card, text },
    };

    theme::VeskLookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = test::renderDrawing (200, 28,
                                                [&] (juce::Graphics& g)
                                                {
                                                    // The card fill goes down first, so an unfilled item
                                                    // shows card at the sampled point.
                                                    g.fillAll (card);
                                                    lookAndFeel.drawPopupMenuItem (
                                                        g, { 0, 0, 200, 28 }, false, c.active, c.highlighted, false,
                                                        false, "Marrow Compressor", {}, nullptr, nullptr);
                                                });
        // x 190 lies right of the item text, so it samples the fill alone.
        EXPECT_TRUE (coloursNear (image.getPixelAt (190, 14), c.fill));
        // Dark text on the light fill, light text (dimmed when inactive) on the card.
        const auto darkText = c.textColour == ink;
        int textPixels = 0;
        for (int x = 0; x < 160; ++x)
        {
            const auto difference = image.getPixelAt (x, 14).getBrightness() - c.fill.getBrightness();
            // Dark text lowers brightness against the fill and light text raises it, so the sign
            // is flipped for dark text before the 0.15 threshold.
            textPixels += (darkText ? -difference : difference) > 0.15f ? 1 : 0;
        }
        EXPECT_GT (textPixels, 0);
    }
}

//==============================================================================
// Brand pictures

TEST (VeskThemePictures, TransparentBlackFadesAlphaWithBrightness)
{
    // An RGB source has no alpha of its own, so every alpha in the result comes from the
    // conversion.
    juce::Image source (juce::Image::RGB, 3, 1, true);
    source.setPixelAt (0, 0, juce::Colour (12, 12, 12));
    source.setPixelAt (1, 0, juce::Colour (48, 0, 0));
    source.setPixelAt (2, 0, juce::Colour (30, 30, 30));

    const auto result = theme::withTransparentBlack (source);
    ASSERT_TRUE (result.isValid());
    EXPECT_EQ (result.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (result.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (result.getPixelAt (1, 0).getAlpha(), 255);
    EXPECT_NEAR (result.getPixelAt (1, 0).getRed(), 48, 1);
    // The three pixels pin the ramp: a brightest channel of 12 gives alpha 0, 48 gives full alpha,
    // and 30, midway, gives about half.
    EXPECT_NEAR (result.getPixelAt (2, 0).getAlpha(), 128, 1);

    // An invalid input gives an invalid result rather than an empty image.
    EXPECT_FALSE (theme::withTransparentBlack (juce::Image()).isValid());
}

TEST (VeskThemePictures, HeaderMarkIsCutFromTheIconWithItsGroundRemoved)
{
    const auto mark = theme::transparentHeaderMark();
    ASSERT_TRUE (mark.isValid());
    EXPECT_EQ (mark.getWidth(), 1004);
    EXPECT_EQ (mark.getHeight(), 994);
    // The corner's ground is removed, while the centre of the mark stays fully opaque.
    EXPECT_EQ (mark.getPixelAt (2, 2).getAlpha(), 0) << "corner";
    EXPECT_EQ (mark.getPixelAt (502, 497).getAlpha(), 255) << "centre";

    const auto wordmark = theme::officialWordmark();
    ASSERT_TRUE (wordmark.isValid());
    EXPECT_EQ (wordmark.getWidth(), 995);
    EXPECT_EQ (wordmark.getHeight(), 100);
    EXPECT_TRUE (test::areaHasDetail (wordmark, wordmark.getBounds(), 500)) << "the wordmark lies inside the strip";

    // Made once: the same pixels every time.
    EXPECT_EQ (theme::transparentHeaderMark().getPixelData(), mark.getPixelData());
}

TEST (VeskThemePictures, BrandLockupDrawsMarkAndWordmarkOverTheCard)
{
    const auto image = test::renderDrawing (420, 34,
                                            [] (juce::Graphics& g)
                                            {
                                                g.fillAll (card);
                                                theme::drawBrandLockup (g, { 0.0f, 0.0f, 420.0f, 34.0f });
                                            });
    test::keepRenderIfAsked (image, "theme-brand-lockup");
    // Mark square (8..38), then the wordmark; the black ground is cut away, so the card shows around them.
    EXPECT_TRUE (coloursNear (image.getPixelAt (2, 2), card, 0));
    EXPECT_TRUE (test::areaHasDetail (image, { 8, 2, 30, 30 }));
    EXPECT_TRUE (test::areaHasDetail (image, { 46, 2, 360, 30 }));
    // Every one of the 420 × 34 pixels differs from pure black, so none of the source's black
    // ground is left.
    EXPECT_EQ (test::pixelsDifferentFrom (image, image.getBounds(), juce::Colours::black), 420 * 34)
        << "no black ground";
}

} // namespace
} // namespace quillfen::vesk
