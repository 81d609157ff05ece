// The entry point, the application object and the main window. Everything here runs on the message
// thread. The command line either names a review, which then runs without a window and ends the
// program with its result, or opens the window.
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include <juce_gui_basics/juce_gui_basics.h>

#include "VeskBuildSettings.h"
#include "account/JuceServiceHttpTransport.h"
#include "account/MacVeskCredentialStore.h"
#include "account/VeskBrowserAuthorizer.h"
#include "app/QuillfenVeskComponent.h"
#include "app/VeskOpeningSize.h"
#include "app/VeskReviewOptions.h"
#include "model/VeskViewModel.h"
#include "platform/BrokenPipe.h"
#include "platform/Keychain.h"
#include "ui/VeskShellViews.h"
#include "ui/VeskTheme.h"
#include "updates/VeskRelease.h"
#include "updates/VeskUpdatePlatform.h"
#include "updates/VeskUpdater.h"

namespace quillfen::vesk
{
inline constexpr std::string_view kVeskApplicationName = "QuillFen Audio VESK";
} // namespace quillfen::vesk

namespace
{
using namespace quillfen::vesk;

juce::String veskName()
{
    return juce::String::fromUTF8 (kVeskApplicationName.data(), (int)kVeskApplicationName.size());
}

juce::String veskWindowTitle()
{
    return juce::String::fromUTF8 (kVeskWindowTitle.data(), (int)kVeskWindowTitle.size());
}

std::shared_ptr<VeskCredentialStore> makeNativeVeskCredentialStore()
{
    return std::make_shared<MacVeskCredentialStore> (quillfen::platform::makeSecretServiceKeychain(),
                                                     quillfen::platform::kVeskKeychainService);
}

//==============================================================================
class QuillfenVeskWindow final : public juce::DocumentWindow
{
public:
    QuillfenVeskWindow()
        : juce::DocumentWindow (veskWindowTitle(), theme::palette::ink, juce::DocumentWindow::allButtons, false)
    {
        // Put on the desktop only once fully set up: JUCE makes a new native window for each change of
        // title bar or resizability after that, and shows each one at once (a small window flashing at
        // the screen's corner before the real one).
        setUsingNativeTitleBar (true);

        VeskAccountConfig config;
        config.origin = build::kAccountOrigin;
        std::shared_ptr<quillfen::transport::ServiceHttpTransport> transport =
            std::make_shared<quillfen::transport::JuceServiceHttpTransport>();
        setContentOwned (new QuillfenVeskComponent (
                             config, std::move (transport), defaultVeskUpdatePaths(), makeNativeVeskUpdatePlatform(),
                             [] { return configuredVeskReleaseKeys(); }, makeNativeVeskCredentialStore()),
                         true);

        setResizable (true, false);
        setResizeLimits (kVeskWindowMinimumWidth, kVeskWindowMinimumHeight, kVeskWindowWidth, kVeskWindowHeight);
        getConstrainer()->setFixedAspectRatio ((double)kVeskWindowWidth / (double)kVeskWindowHeight);

        std::optional<juce::Rectangle<int>> userArea;
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            userArea = display->userArea;
        const auto size = veskOpeningWindowSize (userArea);
        centreWithSize (size.width, size.height);
        addToDesktop();
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillfenVeskWindow)
};

//==============================================================================
class QuillfenVeskApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return veskName(); }

    const juce::String getApplicationVersion() override { return "0.1.0"; }

    /** Only a review may run beside a running instance; a plain second start gives way to it. */
    bool moreThanOneInstanceAllowed() override
    {
        return veskReviewAllowsAnotherInstance (makeVeskArgumentList (getCommandLineParameters()));
    }

    void initialise (const juce::String& commandLine) override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        const auto options =
            parseVeskReviewOptions (makeVeskArgumentList (commandLine), juce::File::getCurrentWorkingDirectory());
        if (options.kind != VeskReviewKind::none)
        {
            runReview (options);
            quit();
            return;
        }

        // Without an X display JUCE can make no window (creating one would crash), so say so and stop.
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        if (display == nullptr)
        {
            std::fputs ("QuillFen Audio VESK needs an X display to open its window (set DISPLAY).\n", stderr);
            setApplicationReturnValue (1);
            quit();
            return;
        }

        // The first paint then only copies the backdrop, made at the size the window opens with.
        auto jobs = homeViewPictureJobs();
        const auto size = veskOpeningWindowSize (display->userArea);
        jobs.emplace_back ([size, scale = static_cast<float> (display->scale)]
                           { theme::backdropPicture (size.width, size.height, scale); });
        pictures.emplace (std::move (jobs));

        window = std::make_unique<QuillfenVeskWindow>();
    }

    /** Also called on a second instance that gave way, which never ran initialise: the window may
        be empty. */
    void shutdown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pictures.reset();
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void systemRequestedQuit() override { quit(); }

private:
    void runReview (const VeskReviewOptions& options)
    {
        switch (options.kind)
        {
            case VeskReviewKind::browserAuth:
                setApplicationReturnValue (JuceVeskBrowserAuthorizer::runReview() ? 0 : 1);
                return;
            case VeskReviewKind::lifetime:
                setApplicationReturnValue (QuillfenVeskComponent::runLifetimeReview() ? 0 : 1);
                return;
            case VeskReviewKind::shell: QuillfenVeskComponent::renderShellReview (options.folder); return;
            case VeskReviewKind::account:
                setApplicationReturnValue (QuillfenVeskComponent::renderAccountReview (options.folder) ? 0 : 1);
                return;
            case VeskReviewKind::updater:
                setApplicationReturnValue (
                    QuillfenVeskComponent::renderUpdaterReview (options.folder, options.fixtures) ? 0 : 1);
                return;
            case VeskReviewKind::none: return;
        }
    }

    theme::VeskLookAndFeel lookAndFeel;
    std::optional<theme::PictureWarmup> pictures; // started before the window so its first paint finds them made
    std::unique_ptr<QuillfenVeskWindow> window;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QuillfenVeskApplication();
}

int main (int argc, char* argv[])
{
    quillfen::platform::ignoreBrokenPipeSignals();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**)argv);
}
