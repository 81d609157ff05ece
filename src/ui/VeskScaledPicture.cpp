#include "ui/VeskScaledPicture.h"

#include <algorithm>

namespace quillfen::vesk
{

void VeskScaledPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, const std::string& key, bool opaque,
                              const std::function<void (juce::Graphics&, juce::Rectangle<int>)>& render)
{
    if (area.isEmpty())
        return;

    // Made at the context's pixel scale, so a 2x screen gets as many pixels as a direct draw would.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const juce::Point<int> size (area.getWidth(), area.getHeight());
    const auto format = opaque ? juce::Image::RGB : juce::Image::ARGB;
    if (! kept.isValid() || key != keptKey || size != keptSize || scale != keptScale || kept.getFormat() != format)
    {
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
        kept = image;
        keptKey = key;
        keptSize = size;
        keptScale = scale;
    }

    // One image pixel per screen pixel: a copy, without resampling.
    g.drawImageTransformed (
        kept, juce::AffineTransform::scale (static_cast<float> (size.x) / static_cast<float> (kept.getWidth()),
                                            static_cast<float> (size.y) / static_cast<float> (kept.getHeight()))
                  .translated (static_cast<float> (area.getX()), static_cast<float> (area.getY())));
}

void VeskScaledPicture::reset()
{
    kept = {};
    keptKey.clear();
    keptSize = {};
    keptScale = 0.0f;
}

} // namespace quillfen::vesk
