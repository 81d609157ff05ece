// The main component's format chooser and menus, which are real windows: run under a display.
#include <gtest/gtest.h>

#include "QuillfenVeskComponentTestKit.h"
#include "support/VeskUpdaterTestKit.h"
#include "ui/VeskUiChildren.h"
#include "ui/VeskUiTestSupport.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
namespace fs = std::filesystem;

// Xlib's own error handler ends the process. JUCE replaces it only inside a JUCE application, and
// with no window manager running some window-manager atoms do not exist, so JUCE's window calls
// draw harmless errors here. Declared by hand: Xlib's header defines macros that clash with JUCE's.
extern "C" void* XSetErrorHandler (int (*handler) (void* display, void* event));

namespace
{

// Runs during static initialisation, before any test opens a window. The handler returns 0, so
// each Xlib error is ignored instead of ending the process. The value is kept only so the call
// happens.
[[maybe_unused]] const auto xErrorsIgnored = XSetErrorHandler ([] (void*, void*) { return 0; });

// Treats modal component 0 as the chooser. It returns null when nothing is modal or when that
// component is not an AlertWindow, so the tests compare with null to tell whether the chooser is
// open.
juce::AlertWindow* openChooser()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    return manager->getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0))
                                                : nullptr;
}

// The toggles must sit in the alert's single custom component. With any other count it returns an
// empty list, and the callers' size assertions report that.
std::vector<juce::ToggleButton*> togglesOf (juce::AlertWindow& alert)
{
    if (alert.getNumCustomComponents() != 1)
        return {};
    return childrenOfType<juce::ToggleButton> (*alert.getCustomComponent (0));
}

// Null when no child has that name or the child is not a button; callers assert against null
// before clicking.
juce::Button* alertButtonNamed (juce::AlertWindow& alert, const juce::String& name)
{
    return dynamic_cast<juce::Button*> (childNamed (alert, name));
}

/** A signed-in world whose check left an offer for the first product, with bundles of `installed`
    formats in place that the updater did not install (so the account installer owns them). */
struct ChooserWorld
{
    // The bundles are placed before sign-in and the check, so the check finds them already
    // installed; the tests then assert that the offer lists exactly these formats as the account
    // installer's.
    explicit ChooserWorld (const std::vector<VeskPluginFormat>& installed)
    {
        world.webLinkGate.release();
        const auto paths = updaterPathsUnder (world.home.root());
        const std::string name (allVeskProducts()[0].bundleName);
        for (const auto format : installed)
        {
            // Audio Unit bundles go to the user components folder, VST3 to the user VST3 folder,
            // and any other format, here standalone, to the user applications folder.
            const auto folder = format == VeskPluginFormat::audioUnit ? paths.roots.userComponents
                                : format == VeskPluginFormat::vst3    ? paths.roots.userVst3
                                                                      : paths.roots.userApplications;
            makeVersionedBundle (folder / (name + updaterformats::extension (format)), kOldVersion, "old");
        }
        world.signInAndTick();
        world.checkForOffer();
        // openProduct acts on this row: the first product with the chooseFormats action, which
        // opens the format chooser.
        row.product = allVeskProducts()[0];
        row.action = VeskProductAction::chooseFormats;
    }

    // Closes a chooser the test left open and pumps messages, so the next case, which builds a new
    // world, starts with nothing modal.
    ~ChooserWorld()
    {
        if (auto* alert = openChooser())
            alert->exitModalState (0);
        pumpMessages();
    }

    QuillfenVeskComponentTestAccess access() { return world.access(); }

    ComponentWorld world;
    VeskProductRow row;
};

} // namespace

TEST (QuillfenVeskComponentDisplay, TheChooserTicksEveryFormatTheAccountInstallerDoesNotOwn)
{
    const juce::String au = "Audio Unit (AU) - Logic Pro, GarageBand";
    const juce::String vst3 = "VST3 - compatible DAWs";
    const juce::String standalone = "Standalone - run without a DAW";
    const juce::String installer = " (use account installer)";
    struct Case
    {
        const char* name;
        std::vector<VeskPluginFormat> installerFormats;
        std::vector<juce::String> texts;
        std::vector<bool> ticked; // enabled exactly when ticked
        bool installEnabled;
    };
    // With no format owned by the account installer, all three are ticked and Install is enabled;
    // with all three owned, none is ticked and Install is disabled.
    const Case cases[] = {
        { "none", {}, { au, vst3, standalone }, { true, true, true }, true },
        { "Audio Unit",
          { VeskPluginFormat::audioUnit },
          { au + installer, vst3, standalone },
          { false, true, true },
          true },
        { "all three",
          { VeskPluginFormat::audioUnit, VeskPluginFormat::vst3, VeskPluginFormat::standalone },
          { au + installer, vst3 + installer, standalone + installer },
          { false, false, false },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChooserWorld chooser (c.installerFormats);
        const auto offer = chooser.access().updater().snapshot().offers.front();
        ASSERT_EQ (offer.accountInstallerFormats, c.installerFormats);

        chooser.access().openProduct (chooser.row);
        auto* alert = openChooser();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Choose plug-in formats");
        const auto toggles = togglesOf (*alert);
        ASSERT_EQ (toggles.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (toggles[i]->getButtonText(), c.texts[i]);
            EXPECT_EQ (toggles[i]->getToggleState(), c.ticked[i]) << i;
            EXPECT_EQ (toggles[i]->isEnabled(), c.ticked[i]) << i;
            // The toggles are stacked 34 pixels high and 440 wide, so the third one (i = 2) starts
            // at y = 68.
            EXPECT_EQ (toggles[i]->getBounds(), juce::Rectangle<int> (0, 34 * static_cast<int> (i), 440, 34));
        }
        auto* install = alertButtonNamed (*alert, "Install selected");
        ASSERT_NE (install, nullptr);
        EXPECT_EQ (install->isEnabled(), c.installEnabled);

        const auto snapshot = alert->createComponentSnapshot (alert->getLocalBounds());
        EXPECT_TRUE (areaHasDetail (snapshot, snapshot.getBounds()));
        keepRenderIfAsked (snapshot, juce::String ("format-chooser-") + c.name);
    }
}

TEST (QuillfenVeskComponentDisplay, UntickingEveryFormatDisablesInstallAndTickingOneEnablesIt)
{
    ChooserWorld chooser ({});
    chooser.access().openProduct (chooser.row);
    auto* alert = openChooser();
    ASSERT_NE (alert, nullptr);
    const auto toggles = togglesOf (*alert);
    ASSERT_EQ (toggles.size(), 3u);
    auto* install = alertButtonNamed (*alert, "Install selected");
    ASSERT_NE (install, nullptr);

    // Each click unticks one toggle. Install stays enabled until the third and last is unticked;
    // ticking the second again then enables it once more.
    for (auto* toggle : toggles)
    {
        toggle->triggerClick();
        pumpMessages();
        EXPECT_EQ (install->isEnabled(), toggle != toggles.back());
    }
    toggles[1]->triggerClick();
    pumpMessages();
    EXPECT_TRUE (install->isEnabled());
}

TEST (QuillfenVeskComponentDisplay, ReturnOnAFocusedToggleInstallsTheChoiceAsShownAndSpaceTogglesIt)
{
    ChooserWorld chooser ({});
    auto access = chooser.access();
    access.openProduct (chooser.row);
    auto* alert = openChooser();
    ASSERT_NE (alert, nullptr);
    auto* peer = alert->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto toggles = togglesOf (*alert);
    ASSERT_EQ (toggles.size(), 3u);

    // Space on the focused Standalone toggle unticks it, as on a check box.
    toggles[2]->grabKeyboardFocus();
    pumpMessages();
    ASSERT_TRUE (toggles[2]->hasKeyboardFocus (false));
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey)));
    pumpMessages();
    EXPECT_FALSE (toggles[2]->getToggleState());
    EXPECT_NE (openChooser(), nullptr);

    // Return, still on that toggle, is "Install selected": it installs what the chooser shows.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessages();
    // Only the Standalone toggle was unticked, so the install must bring in just the AU and VST3
    // bundles.
    EXPECT_EQ (openChooser(), nullptr); // gone, and its toggles with it
    ASSERT_TRUE (access.updateBusy());
    // settle runs the started install to its end before the bundles on disk are checked.
    chooser.world.settle();
    ASSERT_EQ (access.updater().snapshot().phase, VeskUpdatePhase::installed);
    const auto paths = updaterPathsUnder (chooser.world.home.root());
    const std::string name (allVeskProducts()[0].bundleName);
    EXPECT_TRUE (fs::is_directory (paths.roots.userComponents / (name + ".component")));
    EXPECT_TRUE (fs::is_directory (paths.roots.userVst3 / (name + ".vst3")));
    EXPECT_FALSE (fs::exists (paths.roots.userApplications / (name + ".app"))) << "the unticked format";
}

TEST (QuillfenVeskComponentDisplay, InstallSelectedInstallsOnlyForTheSessionAndOfferItWasOpenedFor)
{
    struct Case
    {
        const char* name;
        const char* button;
        bool signOutFirst;
        bool recheck;
        bool destroy;
        bool installs;
    };
    // In the sign-out case the chooser stays open for the earlier session while a new session gets
    // a fresh offer, so Install must do nothing. In the destroyed-component case the chooser must
    // still close.
    const Case cases[] = {
        { "install", "Install selected", false, false, false, true },
        { "cancel", "Cancel", false, false, false, false },
        { "signed out and in again", "Install selected", true, false, false, false },
        { "component gone", "Install selected", false, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChooserWorld chooser ({});
        auto access = chooser.access();
        access.openProduct (chooser.row);
        auto* alert = openChooser();
        ASSERT_NE (alert, nullptr);
        if (c.signOutFirst)
        {
            access.invoke (VeskActionId::signOut);
            chooser.world.settle();
            chooser.world.signIn();
            chooser.world.checkForOffer();
        }
        if (c.destroy)
            chooser.world.component.reset();

        auto* button = alertButtonNamed (*alert, c.button);
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        pumpMessages();
        // Whatever the case, the click must close the chooser.
        EXPECT_EQ (openChooser(), nullptr);
        // The remaining checks go through access into the component, which is gone in this case,
        // so they are skipped.
        if (c.destroy)
            continue;
        // Right after the click the updater is busy only for an install that goes ahead; settle
        // then shows whether it ended installed.
        EXPECT_EQ (access.updateBusy(), c.installs);
        chooser.world.settle();
        EXPECT_EQ (access.updater().snapshot().phase == VeskUpdatePhase::installed, c.installs);
    }
}

TEST (QuillfenVeskComponentDisplay, TheHeaderMenusOpenAndADismissedMenuDoesNothing)
{
    ComponentWorld world;
    world.signInAndTick();
    auto access = world.access();

    for (juce::Button* button :
         { static_cast<juce::Button*> (&access.accountButton()), static_cast<juce::Button*> (&access.moreButton()) })
    {
        SCOPED_TRACE (button->getTitle());
        button->onClick();
        pumpMessages();
        // Returns true only when a menu was open, which shows that onClick really opened one.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        pumpMessages();
        // A dismissed menu must change nothing: the selection stays "family", the session stays
        // signed in, and no web link is queued or in progress.
        EXPECT_EQ (access.selection(), "family");
        EXPECT_TRUE (access.session().snapshot().signedIn());
        EXPECT_TRUE (access.webLinkQueue().empty());
        EXPECT_FALSE (access.webLinkBusy());
    }

    // A menu left open when the component goes calls back into nothing.
    access.accountButton().onClick();
    pumpMessages();
    // Dismissal happens after the component is destroyed; beyond the menu having been open, the
    // only check is that the process runs on.
    world.component.reset();
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages();
}
