// Helpers for the view tests: headless rendering over the window colour, PNG output for looking at
// a view, the message pump, and colour comparisons that allow for rounding in JUCE's blending.
#pragma once

#include "ui/VeskTheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace juce
{
// JUCE's own message pump step (used by MessageManager::runDispatchLoop); not in a public header.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace quillfen::vesk::test
{

/** The component painted with its children into an ARGB image filled first with the window colour. */
inline juce::Image renderComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    g.fillAll (theme::palette::ink);
    component.paintEntireComponent (g, true);
    return image;
}

/** An image of the given size filled with the window colour, with `draw` run on it. */
template <typename Draw>
juce::Image renderDrawing (int width, int height, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (theme::palette::ink);
    draw (g);
    return image;
}

inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** Writes the image as <name>.png into the folder named by VESK_UI_RENDER_DIR, when that is set, so
    that a person can look at what a test rendered. */
inline void keepRenderIfAsked (const juce::Image& image, const juce::String& name)
{
    if (const char* folder = std::getenv ("VESK_UI_RENDER_DIR"); folder != nullptr && *folder != 0)
    {
        const juce::File dir (folder);
        dir.createDirectory();
        writePng (image, dir.getChildFile (name + ".png"));
    }
}

/** Runs every message that is already waiting (async clicks, callAsync), without blocking. */
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs messages for `milliseconds`, letting timers and X events arrive. */
inline void pumpFor (int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < until)
    {
        pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

/** Runs messages until `done` holds or `milliseconds` pass; whether it held. */
inline bool pumpUntil (const std::function<bool()>& done, int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

/** Makes the window of `c` (on the desktop) the active one, as a click on it would: JUCE shows
    tips and gives the keyboard focus only while its program is in front. */
inline void activate (juce::Component& c)
{
    c.toFront (true);
    EXPECT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 2000))
        << "the window never became active";
}

/** `overlay` blended over `base` as JUCE composites it. */
inline juce::Colour over (juce::Colour base, juce::Colour overlay)
{
    return base.overlaidWith (overlay);
}

/** Channels within `tolerance` levels of each other (alpha ignored: renders are over an opaque fill). */
inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (false) << " is not "
                                         << expected.toDisplayString (false);
}

/** The number of pixels in `area` that differ from `background` by more than a few levels. */
inline int pixelsDifferentFrom (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    area = area.getIntersection (image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! coloursNear (image.getPixelAt (x, y), background, 8))
                ++count;
    return count;
}

/** True when the area holds drawn detail (text, icons) and not one flat colour: at least `minimum`
    pixels differ from the area's top-left pixel. */
inline bool areaHasDetail (const juce::Image& image, juce::Rectangle<int> area, int minimum = 20)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return false;
    return pixelsDifferentFrom (image, area, image.getPixelAt (area.getX(), area.getY())) >= minimum;
}

/** The embedded resource that holds a product's plate: "plate", its code without hyphens, "_jpg". */
inline std::string plateResourceName (std::string_view productCode)
{
    std::string resource = "plate";
    for (const char c : productCode)
        if (c != '-')
            resource += c;
    return resource + "_jpg";
}

} // namespace quillfen::vesk::test
