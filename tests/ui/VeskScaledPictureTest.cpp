// A picture kept scaled for its area: made once, used while the picture, the area's size and the
// pixel scale stay, and made again when one of them changes; drawn where the area is.
#include "VeskKeptControls.h"
#include "VeskUiTestSupport.h"

#include "ui/VeskScaledPicture.h"

#include <gtest/gtest.h>

namespace quillfen::vesk
{
namespace
{

TEST (VeskScaledPicture, IsMadeAgainOnlyWhenThePictureTheSizeOrThePixelScaleChanges)
{
    VeskScaledPicture picture;
    int made = 0;
    const auto render = [&made] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        ++made;
        g.setColour (juce::Colours::orange);
        g.fillRect (area.removeFromLeft (area.getWidth() / 2));
    };
    const auto drawAt = [&] (juce::Rectangle<int> area, const std::string& key, float scale = 1.0f)
    {
        return test::renderDrawing (200, 100,
                                    [&] (juce::Graphics& g)
                                    {
                                        g.addTransform (juce::AffineTransform::scale (scale));
                                        picture.draw (g, area, key, true, render);
                                    });
    };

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
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto image = drawAt (step.area, step.key, step.scale);
        EXPECT_EQ (made, step.madeAfter);

        // The kept picture lands where the area is now, at its size: orange in its left half only.
        const auto shown = step.area * step.scale;
        const auto left = shown.withWidth (shown.getWidth() / 2).reduced (1);
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (left.getX(), left.getY()), juce::Colours::orange));
        EXPECT_TRUE (
            test::coloursNear (image.getPixelAt (left.getRight() - 1, left.getBottom() - 1), juce::Colours::orange));
        EXPECT_EQ (
            test::pixelsDifferentFrom (image, shown.withTrimmedLeft (shown.getWidth() / 2 + 1), juce::Colours::black),
            0);
        EXPECT_FALSE (test::coloursNear (image.getPixelAt (shown.getX() - 2, shown.getY()), juce::Colours::orange));
    }

    picture.reset();
    drawAt ({ 30, 20, 64, 30 }, "b");
    EXPECT_EQ (made, 6) << "a reset forgets the kept picture";
}

} // namespace
} // namespace quillfen::vesk
