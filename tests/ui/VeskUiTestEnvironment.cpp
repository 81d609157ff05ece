// JUCE's GUI state and the theme's look-and-feel for the whole view test program. The look-and-feel
// is the default before any view exists, as in the application: JUCE resolves the fonts of editors,
// toggles and links through the default look-and-feel, never the component's own.
#include "ui/VeskTheme.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class VeskUiEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<quillfen::vesk::theme::VeskLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        gui.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<quillfen::vesk::theme::VeskLookAndFeel> lookAndFeel;
};

// Registered before main runs; GoogleTest owns and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment (new VeskUiEnvironment());

} // namespace
