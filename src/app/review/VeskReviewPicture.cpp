#include "app/review/VeskReviewPicture.h"

namespace quillfen::vesk
{

VeskReviewPictureResult writeVeskReviewPicture (juce::Component& component, juce::Rectangle<int> area,
                                                const juce::File& file)
{
    VeskReviewPictureResult result;
    auto stream = file.createOutputStream (32768);
    if (stream == nullptr || ! stream->openedOk())
        return result;
    result.opened = true;
    if (! stream->setPosition (0) || ! stream->truncate().wasOk())
        return result;
    // JUCE 7's snapshot takes no image type: it draws into the platform's native image already.
    const auto image = component.createComponentSnapshot (area, true, 1.0f);
    juce::PNGImageFormat png;
    result.written = image.isValid() && png.writeImageToStream (image, *stream);
    stream->flush();
    result.written = result.written && stream->getStatus().wasOk();
    return result;
}

} // namespace quillfen::vesk
