// A picture drawn scaled into an area, kept as an image of that area at the screen's pixel scale so
// that a repaint copies pixels instead of resampling a large source every time. The kept image is
// made again when what it shows, the area's size or the pixel scale changes. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace quillfen::vesk
{

class VeskScaledPicture
{
public:
    /** Draws the picture into `area`. `key` names what `render` draws (the source and anything else
        it depends on besides the size); `render` draws it into the given area of a fresh image, and
        is called only when the kept image cannot be used. When `opaque`, `render` covers the whole
        area with opaque pixels: the kept image then has no alpha channel, so that it blends exactly
        as the opaque source would have. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const std::string& key, bool opaque,
               const std::function<void (juce::Graphics&, juce::Rectangle<int>)>& render);

    /** Forgets the kept image. */
    void reset();

    /** True while an image is kept (for tests). */
    bool isKept() const { return kept.isValid(); }

private:
    juce::Image kept;
    std::string keptKey;
    juce::Point<int> keptSize;
    float keptScale = 0.0f;
};

} // namespace quillfen::vesk
