// The size the main window opens at: its design size, shrunk at the design ratio to fit the screen's
// user area less a margin (that space counted as at least the window's minimum), never scaled up.
// A pure function of the primary display's user area, so every screen can be checked without one.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace quillfen::vesk
{

/** The window's design size, which is also its largest, and its smallest size. */
inline constexpr int kVeskWindowWidth = 1800;
inline constexpr int kVeskWindowHeight = 940;
inline constexpr int kVeskWindowMinimumWidth = 1280;
inline constexpr int kVeskWindowMinimumHeight = 668;

struct VeskWindowSize
{
    int width = kVeskWindowWidth;
    int height = kVeskWindowHeight;

    bool operator== (const VeskWindowSize&) const = default;
};

/** The opening size for the primary display's user area (the part the menu bar and dock leave);
    without a primary display, the design size. */
VeskWindowSize veskOpeningWindowSize (const std::optional<juce::Rectangle<int>>& primaryUserArea);

} // namespace quillfen::vesk
