// A picture kept scaled for its area: made once, used while the picture, the area's size and the
// pixel scale stay, and made again when one of them changes; drawn where the area is.
#include "VeskKeptControls.h"
#include "VeskUiTestSupport.h"

#include "ui/VeskScaledPicture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quillfen::vesk
{
namespace
{

TEST (VeskScaledPicture, IsMadeAgainOnlyWhenThePictureTheSizeOrThePixelScaleChanges)
{
    VeskScaledPicture picture;
    int made = 0;
    // Counts every time the picture is really made, and fills only the left half of the area it is
    // given, so the checks below can tell both where the kept picture lands and what size it is.
    const auto render = [&made] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        ++made;
        g.setColour (juce::Colours::orange);
        g.fillRect (area.removeFromLeft (area.getWidth() / 2));
    };
    // Renders into a 200 by 100 image under a uniform scale transform, so the area and scale a
    // step gives reach draw together, as a real screen's pixel scale would.
    const auto drawAt = [&] (juce::Rectangle<int> area, const std::string& key, float scale = 1.0f)
    {
        return test::renderDrawing (200, 100,
                                    [&] (juce::Graphics& g)
                                    {
                                        g.addTransform (juce::AffineTransform::scale (scale));
                                        picture.draw (g, area, key, true, render);
                                    });
    };

    // madeAfter is the running total of real makes, not a per-step count: moving the area leaves
    // it at 1, while a new size, a new key, 2x and a return to 1x each add one, reaching 5.
    const struct
    {
        const char* name;
        juce::Rectangle<int> area;
        const char* key;
        float scale;
        int madeAfter;
    } steps[] = {
        { "first paint", { 10, 10, 60, 40 }, "a", 1.0f, 1 },     { "the same again", { 10, 10, 60, 40 }, "a", 1.0f, 1 },
        { "moved only", { 30, 20, 60, 40 }, "a", 1.0f, 1 },      { "resized", { 30, 20, 64, 30 }, "a", 1.0f, 2 },
        { "another picture", { 30, 20, 64, 30 }, "b", 1.0f, 3 }, { "a 2x screen", { 30, 20, 64, 30 }, "b", 2.0f, 4 },
        { "back at 1x", { 30, 20, 64, 30 }, "b", 1.0f, 5 },
    };
    // Steps run in order on one shared picture, so each row's expectation depends on what the rows
    // before it left kept.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto image = drawAt (step.area, step.key, step.scale);
        EXPECT_EQ (made, step.madeAfter);

        // The kept picture lands where the area is now, at its size: orange in its left half only.
        const auto shown = step.area * step.scale;
        // Trimming one pixel keeps the probes off blended edges. At 2x, {30,20,64,30} shows as
        // {60,40,128,60}, and its left half trims to {61,41,62,58}.
        const auto left = shown.withWidth (shown.getWidth() / 2).reduced (1);
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (left.getX(), left.getY()), juce::Colours::orange));
        EXPECT_TRUE (
            test::coloursNear (image.getPixelAt (left.getRight() - 1, left.getBottom() - 1), juce::Colours::orange));
        // Everything from one pixel past the midpoint rightwards must still be the black
        // background, which proves the kept picture was not stretched or offset.
        EXPECT_EQ (
            test::pixelsDifferentFrom (image, shown.withTrimmedLeft (shown.getWidth() / 2 + 1), juce::Colours::black),
            0);
        // Two pixels left of the shown area there must be no orange, so the picture is not drawn
        // at an earlier position.
        EXPECT_FALSE (test::coloursNear (image.getPixelAt (shown.getX() - 2, shown.getY()), juce::Colours::orange));
    }

    // After the reset, the same area, key and scale that was kept a moment ago must cost a sixth
    // make.
    picture.reset();
    drawAt ({ 30, 20, 64, 30 }, "b");
    EXPECT_EQ (made, 6) << "a reset forgets the kept picture";
}

TEST (VeskScaledPicture, KeepsTheLastFewPicturesOfOneAreaSoThatGoingRoundMakesNoneAgain)
{
    // Keeps up to three pictures for one area; the steps below check that count through keptCount.
    VeskScaledPicture picture (3);
    std::map<std::string, int> made;
    const std::map<std::string, juce::Colour> colours{
        { "a", juce::Colours::orange },
        { "b", juce::Colours::teal },
        { "c", juce::Colours::pink },
        { "d", juce::Colours::gold },
    };
    const auto drawAt = [&] (juce::Rectangle<int> area, const std::string& key, float scale)
    {
        return test::renderDrawing (200, 100,
                                    [&] (juce::Graphics& g)
                                    {
                                        g.addTransform (juce::AffineTransform::scale (scale));
                                        picture.draw (g, area, key, true,
                                                      [&] (juce::Graphics& r, juce::Rectangle<int> a)
                                                      {
                                                          // key is the one passed to this drawAt call, so the
                                                          // make is counted under the picture actually asked
                                                          // for.
                                                          ++made[key];
                                                          r.setColour (colours.at (key));
                                                          r.fillRect (a);
                                                      });
                                    });
    };

    const juce::Rectangle<int> card{ 10, 10, 60, 40 };
    const struct
    {
        const char* name;
        const char* key;
        juce::Rectangle<int> area;
        float scale;
        int madeOfKey; // times this key's picture has been made after the step
        // Expected keptCount after the step. A new size or scale drops every other kept picture,
        // bringing it back to 1.
        std::size_t kept;
    } steps[] = {
        { "first turn: a", "a", card, 1.0f, 1, 1 },
        { "first turn: b", "b", card, 1.0f, 1, 2 },
        { "first turn: c", "c", card, 1.0f, 1, 3 },
        { "second turn: a, kept", "a", card, 1.0f, 1, 3 },
        { "second turn: b, kept", "b", card, 1.0f, 1, 3 },
        { "a fourth picture pushes out the least recent (c)", "d", card, 1.0f, 1, 3 },
        { "c again is made again", "c", card, 1.0f, 2, 3 },
        { "b was drawn after a, so it stayed", "b", card, 1.0f, 1, 3 },
        { "a resize keeps only the new size", "b", card.withWidth (64), 1.0f, 2, 1 },
        { "another scale keeps only the new scale", "b", card.withWidth (64), 2.0f, 3, 1 },
    };
    // Recency trace: after a, b, c, a, b the least recent is c. Then d drops c, and c returning
    // drops a, so b stays kept.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto image = drawAt (step.area, step.key, step.scale);
        EXPECT_EQ (made[step.key], step.madeOfKey);
        EXPECT_EQ (picture.keptCount(), step.kept);
        // The picture drawn is the one asked for, wherever it came from.
        const auto centre = (step.area * step.scale).getCentre();
        // The centre's colour shows the right key's picture was drawn, whether it was just made or
        // came from those kept.
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (centre.x, centre.y), colours.at (step.key)));
    }
}

} // namespace
} // namespace quillfen::vesk
