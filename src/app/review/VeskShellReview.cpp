// The shell review: renders the navigation pages, the sign-in card in each account state and the
// main component (plain and with its account menu open) into PNG files, so their look can be checked
// without an account, a network or a window on screen. It checks nothing and always ends with 0.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/QuillfenVeskComponent.h"
#include "model/VeskViewModel.h"
#include "ui/VeskShellViews.h"
#include "ui/VeskTheme.h"
#include "updates/VeskRelease.h"
#include "updates/VeskUpdatePlatform.h"
#include "updates/VeskUpdater.h"

namespace quillfen::vesk
{
namespace
{
// Email shown on the signed-in card; other states carry no email.
constexpr std::string_view kReviewEmail = "reviewer@example.com";

void writePng (const juce::Image& image, const juce::File& file)
{
    // Deleting first makes the new stream start from an empty file. Write errors go unchecked and
    // the path is printed either way, as this review checks nothing.
    file.deleteFile();
    if (auto stream = file.createOutputStream (32768))
    {
        juce::PNGImageFormat png;
        (void)png.writeImageToStream (image, *stream);
    }
    std::printf ("rendered %s\n", file.getFullPathName().toRawUTF8());
    std::fflush (stdout);
}

/** Canned inputs; the installed formats are fixed texts, nothing on disk is looked at. */
VeskViewInputs reviewInputs (VeskAccountState state, bool configured, VeskSignInOutcome outcome, bool withInstalled)
{
    VeskViewInputs inputs;
    inputs.account.state = state;
    inputs.account.outcome = outcome;
    if (state == VeskAccountState::signedIn)
        inputs.account.email = std::string (kReviewEmail);
    inputs.accountsConfigured = configured;
    inputs.accountWorkFinishing = false;

    // The first three products get Audio Unit and VST3 entries, the first two also a standalone
    // one, so the pictures show rows with three, two and no formats.
    std::size_t index = 0;
    for (const auto& product : allVeskProducts())
    {
        VeskInstalledProduct row;
        row.product = product;
        if (withInstalled && index < 3)
        {
            const auto add = [&row] (VeskPluginFormat format, const char* path) {
                row.formats.push_back ({ format, path, "0.1.6", false });
            };
            add (VeskPluginFormat::audioUnit, "/Library/Audio/Plug-Ins/Components/x");
            add (VeskPluginFormat::vst3, "/Library/Audio/Plug-Ins/VST3/x");
            if (index < 2)
                add (VeskPluginFormat::standalone, "/Applications/x.app");
        }
        inputs.installed.push_back (std::move (row));
        ++index;
    }
    return inputs;
}

/** Paints a view with its top left at `origin`, clipped to its bounds: some views fill all they are
    given. */
void paintViewAt (juce::Graphics& g, juce::Component& view, juce::Point<int> origin)
{
    // The saved state restores origin and clip for the next view painted into the same image.
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (origin);
    g.reduceClipRegion (view.getLocalBounds());
    view.paintEntireComponent (g, true);
}

void renderPages (const juce::File& dir)
{
    // Home, plugins and the first product's page, each pairing a file name with its navigation
    // selection text.
    const std::string firstCode (allVeskProducts().front().code);
    const std::vector<std::pair<std::string, std::string>> pages{
        { "page-home", "family" },
        { "page-plugins", "plugins" },
        { "page-product-" + firstCode, "product:" + firstCode },
    };
    // One set of inputs, signed out with accounts not configured and installed rows present,
    // serves every page.
    const auto inputs = reviewInputs (VeskAccountState::signedOut, false, VeskSignInOutcome::none, true);

    for (const auto& [name, selection] : pages)
    {
        VeskSidebar sidebar;
        VeskProductPage productPage;
        VeskHomePanel homePanel;

        sidebar.setItems (buildVeskNavigation (inputs, selection), 1);
        // The home selection paints the home panel; every other selection paints the product page.
        const bool home = selection == defaultVeskNavSelection();
        productPage.setContent (toJuce (veskPageTitleFor (selection)),
                                veskProductRowsFor (buildVeskProductRows (inputs), selection),
                                toJuce (veskEmptyDetailFor (selection)), 40);
        sidebar.setSize (1064, sidebar.preferredHeight());
        // Sizes are in the 1120x800 logical frame; the product page gets at least 200 in height.
        productPage.setSize (1050, std::max (200, productPage.preferredHeight()));
        if (home)
        {
            homePanel.setContent (buildVeskHomeSummary (inputs), 40);
            homePanel.setSize (1050, homePanel.preferredHeight());
        }

        // The image is twice the 1120x800 frame and the transform doubles everything, so drawing
        // uses logical coordinates at double resolution.
        juce::Image image (juce::Image::ARGB, 2240, 1600, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        theme::drawBackdrop (g, { 0.0f, 0.0f, 1120.0f, 800.0f });
        theme::drawBrandLockup (g, { 28.0f, 20.0f, 348.0f, 52.0f });
        paintViewAt (g, sidebar, { 28, 92 });
        // The page starts 28 below the sidebar, whose height came from its preferred height.
        const juce::Point<int> pageOrigin{ 28, 92 + sidebar.getHeight() + 28 };
        if (home)
            paintViewAt (g, homePanel, pageOrigin);
        else
            paintViewAt (g, productPage, pageOrigin);
        writePng (image, dir.getChildFile (juce::String (name) + ".png"));
    }
}

void renderSignInCards (const juce::File& dir)
{
    struct CardCase
    {
        const char* name;
        VeskAccountState state;
        bool configured;
        VeskSignInOutcome outcome;
    };
    // One case per account state the card can show, including rejected and offline outcomes; each
    // becomes its own file.
    const CardCase cards[] = {
        { "signin-signed-out", VeskAccountState::signedOut, false, VeskSignInOutcome::none },
        { "signin-configured", VeskAccountState::signedOut, true, VeskSignInOutcome::none },
        { "signin-rejected", VeskAccountState::signedOut, true, VeskSignInOutcome::rejected },
        { "signin-signing-in", VeskAccountState::signingIn, true, VeskSignInOutcome::none },
        { "signin-offline", VeskAccountState::offline, true, VeskSignInOutcome::offline },
        { "signin-signed-in", VeskAccountState::signedIn, true, VeskSignInOutcome::signedIn },
    };
    for (const auto& card : cards)
    {
        VeskSignInCard view;
        view.setRows (buildVeskView (reviewInputs (card.state, card.configured, card.outcome, true)).rows, 1);
        view.setSize (460, view.preferredHeight());
        const int h = view.getHeight();

        // 1080 is twice 460 plus 40 each side; the height adds 40 above and below, so a card 300
        // high gives a 760-pixel image.
        juce::Image image (juce::Image::ARGB, 1080, (h + 80) * 2, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.fillAll (juce::Colour (0xff1b211d));
        paintViewAt (g, view, { 40, 40 });
        writePng (image, dir.getChildFile (juce::String (card.name) + ".png"));
    }
}

// Scale 2 matches the doubled page and card pictures.
juce::Image snapshotAtScale2 (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 2.0f);
}

} // namespace

void QuillfenVeskComponent::renderShellReview (const juce::File& dir)
{
    (void)dir.createDirectory();
    renderPages (dir);
    renderSignInCards (dir);

    // No origin: accounts are not configured and nothing goes to the network.
    VeskAccountConfig config;
    // A null transport with no origin lets the main component render without any service.
    auto component = std::make_unique<QuillfenVeskComponent> (
        config, nullptr, defaultVeskUpdatePaths(), makeNativeVeskUpdatePlatform(),
        [] { return configuredVeskReleaseKeys(); }, nullptr);
    for (const auto& [width, height] : { std::pair{ 1800, 940 }, std::pair{ 1440, 752 } })
    {
        component->setSize (width, height);
        writePng (snapshotAtScale2 (*component), dir.getChildFile ("machine-home-" + juce::String (width) + ".png"));
    }

    juce::PopupMenu finder;
    finder.addItem (3, "Installed copy");
    juce::PopupMenu menu;
    menu.addItem (1, toJuce (kNavAccount));
    menu.addSeparator();
    menu.addSubMenu ("Show in Finder", finder);
    menu.addItem (2, toJuce (kAccountSignOutAction));
    // Opens the account menu over the component with item 1 highlighted; the callback ignores the
    // result because no item is ever chosen here.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withParentComponent (component.get())
                            .withTargetScreenArea ({ 600, 80, 200, 30 })
                            .withInitiallySelectedItem (1)
                            .withStandardItemHeight (34),
                        [] (int) {});
    // Taken while the menu is open with the component as its parent.
    writePng (snapshotAtScale2 (*component), dir.getChildFile ("native-popup.png"));

    // Menus are dismissed and emptied before the component is destroyed, so no open menu is left
    // on a deleted parent.
    juce::PopupMenu::dismissAllActiveMenus();
    finder = {};
    menu = {};
    component.reset();
}

} // namespace quillfen::vesk
