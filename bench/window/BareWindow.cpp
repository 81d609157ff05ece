// The yardstick for the application's first frame: a plain JUCE window from the same GUI library,
// the same size, whose content draws one line of text in the theme's family (the first text pays
// the font scan the application pays too; a flat window would never count as painted).
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/BrokenPipe.h"
#include "ui/VeskTheme.h"

namespace
{
class TextLine final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff1b211d));
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (quillfen::vesk::theme::fontFamily(), 24.0f, juce::Font::plain));
        g.drawText ("QuillFen Audio VESK", getLocalBounds().reduced (40), juce::Justification::topLeft);
    }
};

class BareWindow final : public juce::DocumentWindow
{
public:
    BareWindow()
        : juce::DocumentWindow ("Bare window", juce::Colours::black, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new TextLine(), false);
        centreWithSize (1800, 940);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class BareApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "VeskBareWindow"; }
    const juce::String getApplicationVersion() override { return "0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override { window = std::make_unique<BareWindow>(); }
    void shutdown() override { window.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<BareWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new BareApplication();
}

int main (int argc, char* argv[])
{
    quillfen::platform::ignoreBrokenPipeSignals();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**)argv);
}
