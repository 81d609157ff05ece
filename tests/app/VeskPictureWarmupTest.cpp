// The application starts the home view's picture warm-up beside its message thread, which may paint
// (and so decode) the same pictures at once. Run under ThreadSanitizer too: a decoder that shares
// unguarded state between threads shows there.
#include "ui/VeskShellViews.h"
#include "ui/VeskTheme.h"
#include "ui/VeskUiTestSupport.h"

#include "model/VeskProducts.h"

#include <VeskCatalogMedia.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillfen::vesk
{
namespace
{

struct Plate
{
    std::string code;
    const char* data = nullptr;
    int size = 0;
};

std::vector<Plate> publishedPlates()
{
    std::vector<Plate> plates;
    for (const auto& product : allVeskProducts())
    {
        if (! product.published)
            continue;
        Plate plate { std::string (product.code) };
        plate.data = VeskCatalogMedia::getNamedResource (test::plateResourceName (plate.code).c_str(), plate.size);
        plates.push_back (std::move (plate));
    }
    return plates;
}

TEST (VeskPictureWarmup, ThreadsAndAPaintDecodingTogetherKeepOnePictureEach)
{
    const auto plates = publishedPlates();
    ASSERT_FALSE (plates.empty());

    std::vector<juce::Image> painted;
    {
        theme::PictureWarmup warmup (homeViewPictureJobs());
        // What a first paint would ask for while the threads run, then the same jobs once more.
        for (const auto& plate : plates)
            painted.push_back (theme::embeddedPicture (plate.data, plate.size));
        for (auto& job : homeViewPictureJobs())
            job();
    }

    for (std::size_t i = 0; i < plates.size(); ++i)
    {
        SCOPED_TRACE (plates[i].code);
        ASSERT_TRUE (painted[i].isValid());
        // Whichever thread decoded first, every caller holds the one picture kept for the run.
        EXPECT_EQ (theme::embeddedPicture (plates[i].data, plates[i].size).getPixelData(), painted[i].getPixelData());
    }
    EXPECT_TRUE (theme::officialIcon().isValid());
}

TEST (VeskPictureWarmup, TheBackdropMadeByAThreadBesideAFirstPaintIsOnePictureOfTheGradient)
{
    // As the application starts: a warm-up thread makes the backdrop at the opening size while
    // the first paint asks for the same picture.
    constexpr int width = 640, height = 360;
    juce::Image painted (juce::Image::RGB, width, height, true);
    juce::Image madeByThread;
    {
        theme::PictureWarmup warmup ({ [&madeByThread] { madeByThread = theme::backdropPicture (width, height, 1.0f); } });
        theme::CachedBackdrop backdrop;
        juce::Graphics g (painted);
        backdrop.draw (g, { 0, 0, width, height });
    }

    ASSERT_TRUE (madeByThread.isValid());
    EXPECT_EQ (theme::backdropPicture (width, height, 1.0f).getPixelData(), madeByThread.getPixelData());
    juce::Image gradient (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (gradient);
        theme::drawBackdrop (g, { 0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height) });
    }
    for (const auto& [x, y] : { std::pair (0, 0), std::pair (width / 2, height / 2), std::pair (width - 1, height - 1) })
        EXPECT_EQ (painted.getPixelAt (x, y), gradient.getPixelAt (x, y)) << x << ", " << y;
}

} // namespace
} // namespace quillfen::vesk
