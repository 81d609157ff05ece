// Writing a component's picture for the command-line reviews of the account and updater screens.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillfen::vesk
{

/** Whether the file could be opened for writing at all, and whether the picture was written. */
struct VeskReviewPictureResult
{
    bool opened = false;
    bool written = false;
};

/** Draws `area` of the component at scale 1 into a PNG file, replacing any earlier file of that
    name from its start (a stream opened on an existing file would append to it otherwise). */
VeskReviewPictureResult writeVeskReviewPicture (juce::Component& component, juce::Rectangle<int> area,
                                                const juce::File& file);

} // namespace quillfen::vesk
