/*
 * Scales the design size by the smaller of the width and height ratios, capped at 1, so the ratio
 * holds.
 */
#include "app/VeskOpeningSize.h"

#include <algorithm>

namespace quillfen::vesk
{

namespace
{
constexpr int kScreenMargin = 40;
} // namespace

VeskWindowSize veskOpeningWindowSize (const std::optional<juce::Rectangle<int>>& primaryUserArea)
{
    if (! primaryUserArea.has_value())
        return {};

    const int availableWidth = std::max (kVeskWindowMinimumWidth, primaryUserArea->getWidth() - kScreenMargin);
    const int availableHeight = std::max (kVeskWindowMinimumHeight, primaryUserArea->getHeight() - kScreenMargin);
    // A 1440 x 900 user area leaves 1400 x 860, scale 0.778, giving 1400 x 731; a 1280 x 720 area
    // counts as 1280 x 680, giving 1280 x 668.
    float scale =
        std::min ((float)availableWidth / (float)kVeskWindowWidth, (float)availableHeight / (float)kVeskWindowHeight);
    scale = std::min (1.0f, scale);
    return { juce::roundToInt ((float)kVeskWindowWidth * scale), juce::roundToInt ((float)kVeskWindowHeight * scale) };
}

} // namespace quillfen::vesk
