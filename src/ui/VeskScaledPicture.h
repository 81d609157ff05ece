// A picture drawn scaled into an area, kept as an image of that area at the screen's pixel scale so
// that a repaint copies pixels instead of resampling a large source every time. The kept image is
// made again when what it shows, the area's size or the pixel scale changes. Where one area shows
// a few pictures in turn (a carousel's card), the last few stay kept, so going round costs no
// resampling after the first turn. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace quillfen::vesk
{

class VeskScaledPicture
{
public:
    /** Keeps the images of the `pictures` most recently drawn keys (at least one). */
    explicit VeskScaledPicture (std::size_t pictures = 1);

    /** Draws the picture into `area`. `key` names what `render` draws (the source and anything else
        it depends on besides the size); `render` draws it into the given area of a fresh image, and
        is called only when the kept image cannot be used. When `opaque`, `render` covers the whole
        area with opaque pixels: the kept image then has no alpha channel, so that it blends exactly
        as the opaque source would have. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const std::string& key, bool opaque,
               const std::function<void (juce::Graphics&, juce::Rectangle<int>)>& render);

    /** Forgets every kept image. */
    void reset();

    /** How many images are kept (for tests). */
    std::size_t keptCount() const { return kept.size(); }

private:
    struct Kept
    {
        juce::Image image;
        std::string key;
    };

    std::size_t capacity;
    std::vector<Kept> kept; // least recently drawn first; all of `keptSize` at `keptScale`
    juce::Point<int> keptSize;
    float keptScale = 0.0f;
};

} // namespace quillfen::vesk
