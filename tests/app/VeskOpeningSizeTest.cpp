// The opening size of the main window for the screens it meets: large ones (never scaled up), small
// ones (the minimum space), the usual laptop user areas, and no display at all.
#include <gtest/gtest.h>

#include "app/VeskOpeningSize.h"

using namespace quillfen::vesk;

TEST (VeskOpeningSize, FitsTheUserAreaLessAMarginKeepingTheAspectRatioWithinTheLimits)
{
    struct Case
    {
        std::optional<juce::Rectangle<int>> userArea;
        int width, height;
    };
    const Case cases[] = {
        { juce::Rectangle<int> (0, 25, 1920, 1055), 1800, 940 },
        { juce::Rectangle<int> (0, 25, 1440, 875), 1400, 731 },
        { juce::Rectangle<int> (0, 38, 1512, 944), 1472, 769 },
        { juce::Rectangle<int> (0, 25, 1024, 743), 1280, 668 },
        // Where the user area sits does not matter (a second screen, a menu bar).
        { juce::Rectangle<int> (1920, 300, 1440, 875), 1400, 731 },
        // Larger screens never scale the window up; the full design size fits exactly with the margin.
        { juce::Rectangle<int> (0, 0, 3840, 2160), 1800, 940 },
        { juce::Rectangle<int> (0, 0, 1840, 980), 1800, 940 },
        // The tighter of the two sides decides.
        { juce::Rectangle<int> (0, 0, 2560, 800), 1455, 760 },
        // Smaller than the minimum: the space counts as the minimum, whose height is the tighter
        // side at the design ratio, so the width rounds to one pixel under the minimum width (the
        // window's size limits take over from there).
        { juce::Rectangle<int> (0, 0, 800, 600), 1279, 668 },
        { juce::Rectangle<int>(), 1279, 668 },
        // No primary display: the design size.
        { std::nullopt, 1800, 940 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.userArea ? c.userArea->toString().toStdString() : std::string ("no display"));
        const auto size = veskOpeningWindowSize (c.userArea);
        EXPECT_EQ (size.width, c.width);
        EXPECT_EQ (size.height, c.height);
        EXPECT_LE (size.width, kVeskWindowWidth);
        EXPECT_GE (size.height, kVeskWindowMinimumHeight);
    }
}
