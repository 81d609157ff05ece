/*
 * Draws a picture through a caller's render function into an image at the target's physical pixel
 * scale, keeps it, and draws it again from memory on later calls. Images are kept for one area
 * size and scale at a time, each under a key and a pixel format, with the most recently used last.
 * When the capacity is full, the least recently used goes first.
 */
#include "ui/VeskScaledPicture.h"

#include <algorithm>

namespace quillfen::vesk
{

// A capacity of zero counts as one, so a newly drawn image always has a place.
VeskScaledPicture::VeskScaledPicture (std::size_t pictures)
    : capacity (std::max<std::size_t> (1, pictures))
{
}

void VeskScaledPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, const std::string& key, bool opaque,
                              const std::function<void (juce::Graphics&, juce::Rectangle<int>)>& render)
{
    if (area.isEmpty())
        return;

    // Made at the context's pixel scale, so a 2x screen gets as many pixels as a direct draw would.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Point<int> size (area.getWidth(), area.getHeight());
    const auto format = opaque ? juce::Image::RGB : juce::Image::ARGB;
    if (size != keptSize || scale != keptScale)
    {
        // Images of another size or scale are of no use here any more.
        kept.clear();
        keptSize = size;
        keptScale = scale;
    }

    auto found = std::find_if (kept.begin(), kept.end(),
                               [&] (const Kept& k) { return k.key == key && k.image.getFormat() == format; });
    if (found == kept.end())
    {
        // For example, a 300x200 area at scale 1.5 gives a 450x300 image, and the transform lets
        // `render` draw in 300x200 units.
        const auto width = std::max (1, juce::roundToInt (static_cast<float> (size.x) * scale));
        const auto height = std::max (1, juce::roundToInt (static_cast<float> (size.y) * scale));
        juce::Image image (format, width, height, true);
        {
            juce::Graphics picture (image);
            picture.addTransform (
                juce::AffineTransform::scale (static_cast<float> (width) / static_cast<float> (size.x),
                                              static_cast<float> (height) / static_cast<float> (size.y)));
            render (picture, { size.x, size.y });
        }
        // A key already kept in the other format is dropped, so each key holds one image.
        kept.erase (std::remove_if (kept.begin(), kept.end(), [&] (const Kept& k) { return k.key == key; }),
                    kept.end());
        if (kept.size() >= capacity)
            kept.erase (kept.begin());
        kept.push_back ({ image, key });
    }
    else if (found != kept.end() - 1)
    {
        // Moves the found image to the back, where the draw below reads it as most recently used.
        std::rotate (found, found + 1, kept.end());
    }

    // One image pixel per screen pixel: a copy, without resampling.
    const auto& image = kept.back().image;
    g.drawImageTransformed (
        image, juce::AffineTransform::scale (static_cast<float> (size.x) / static_cast<float> (image.getWidth()),
                                             static_cast<float> (size.y) / static_cast<float> (image.getHeight()))
                   .translated (static_cast<float> (area.getX()), static_cast<float> (area.getY())));
}

void VeskScaledPicture::reset()
{
    kept.clear();
    keptSize = {};
    keptScale = 0.0f;
}

} // namespace quillfen::vesk
