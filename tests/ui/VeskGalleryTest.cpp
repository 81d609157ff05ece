// The gallery: every view in its main states, painted at scale 2 over the window colour into PNG files
// in the build tree's gallery folder (emptied first), for a person to look at. Each file is read back:
// it must decode at its size and show drawn text where the view's title is, so a view that draws
// without text fails here even where no other test looks.
#include "VeskUiChildren.h"
#include "VeskUiFixtures.h"
#include "VeskUiTestSupport.h"

#include "ui/VeskAccountPanel.h"
#include "ui/VeskCatalogPanel.h"
#include "ui/VeskFeaturedPanel.h"
#include "ui/VeskPrivacyNotice.h"
#include "ui/VeskShellViews.h"
#include "ui/VeskSignupForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#ifndef VESK_UI_GALLERY_DIR
#error "VESK_UI_GALLERY_DIR names the folder the gallery is written to"
#endif

namespace quillfen::vesk
{
namespace
{

// Scale applied to every shot. An image is (view size + 2 * kMargin) * kScale, and the title area
// is scaled the same way, so the read-back checks the pixels the title was drawn into. For
// example, the 236-wide sidebar becomes (236 + 32) * 2 = 536 pixels wide.
constexpr int kScale = 2;
/** Window colour around each view, in the view's own pixels. */
constexpr int kMargin = 16;
/** The page width of a 1440-wide window (its sidebar and featured column taken off). */
constexpr int kPageWidth = 920;
// Address shown by the signed-in inputs and passed to every account panel, so those shots draw a
// real e-mail line.
constexpr const char* kFixtureEmail = "pat@example.com";

/** One file written: its name, the size it must decode at and the title's area in it. */
struct Shot
{
    // Base name without the extension. Gallery::file adds ".png" both when writing and when
    // reading back, so the two always name the same file.
    juce::String name;
    // Expected decoded size in image pixels, already including the margins and the scale.
    int width = 0;
    int height = 0;
    // Title rectangle in image pixels: it is offset by the margin and then scaled, so the test can
    // pass it straight to the detail check.
    juce::Rectangle<int> titleArea;
};

// Renders views into one folder and keeps a Shot for each file written. The test therefore reads
// back exactly what was added, in the order add was called. The folder is fixed at construction.
class Gallery
{
public:
    explicit Gallery (juce::File folderToUse)
        : folder (std::move (folderToUse))
    {
    }

    /** Paints the view as it is sized into <name>.png; `title` is in the view's own coordinates. */
    void add (const juce::String& name, juce::Component& view, juce::Rectangle<int> title)
    {
        // Whole image size in output pixels. A 460-wide card gives (460 + 32) * 2 = 984.
        const auto width = (view.getWidth() + 2 * kMargin) * kScale;
        const auto height = (view.getHeight() + 2 * kMargin) * kScale;
        const auto paint = [&view] (juce::Graphics& g)
        {
            // Scale first, then setOrigin, so the origin is given in the view's own pixels and the
            // view's top-left lands at (32, 32) in the image. The margin keeps renderDrawing's
            // background, which the test samples at (2, 2).
            g.addTransform (juce::AffineTransform::scale (kScale));
            g.setOrigin (kMargin, kMargin);
            // As a parent does: a view that fills all fills only its own bounds.
            g.reduceClipRegion (view.getLocalBounds());
            // Paints the view together with its children; true ignores the view's own alpha level,
            // so each shot is drawn opaque.
            view.paintEntireComponent (g, true);
        };
        const auto image = test::renderDrawing (width, height, paint);
        // A failed write is only an expectation failure. The shot is still recorded, so the
        // read-back also reports it when loading gives an invalid image.
        EXPECT_TRUE (test::writePng (image, file (name))) << name;
        // Title offset by the margin, then scaled. The sidebar's { 22, 112, 192, 18 } becomes {
        // 76, 256, 384, 36 }.
        shots.push_back ({ name, width, height, (title + juce::Point<int> (kMargin, kMargin)) * kScale });
    }

    // Single place the file name is formed, shared by add and by the test's read-back.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name + ".png"); }

    const juce::File folder;
    std::vector<Shot> shots;
};

/** The inputs the window would gather: one scan entry per product, the first three installed as a
    system-wide install would show them when `withInstalled`, and the fixture e-mail when signed in. */
VeskViewInputs cannedInputs (VeskAccountState state, bool configured, VeskSignInOutcome outcome, bool withInstalled)
{
    // Starts from default inputs; only the account state, outcome, e-mail and configured flag are
    // set before the product list is filled.
    VeskViewInputs inputs;
    inputs.account.state = state;
    inputs.account.outcome = outcome;
    // Only the signed-in state carries an e-mail; all other states leave it as the default.
    if (state == VeskAccountState::signedIn)
        inputs.account.email = kFixtureEmail;
    inputs.accountsConfigured = configured;

    // One entry per product with no formats, so every product reads as not installed unless the
    // block below fills it in.
    for (const auto& product : allVeskProducts())
        inputs.installed.push_back ({ product, {} });

    if (withInstalled)
    {
        const auto installed = [] (VeskPluginFormat format, const char* path) {
            return VeskInstalledFormat{ format, path, "0.1.6", false };
        };
        // The min guards against a product list shorter than three; only those first entries get
        // formats.
        for (std::size_t i = 0; i < std::min<std::size_t> (3, inputs.installed.size()); ++i)
        {
            auto& formats = inputs.installed[i].formats;
            formats = { installed (VeskPluginFormat::audioUnit, "/Library/Audio/Plug-Ins/Components/x"),
                        installed (VeskPluginFormat::vst3, "/Library/Audio/Plug-Ins/VST3/x") };
            // Only the first two also get a standalone app, so the third shows two formats and the
            // views draw a mix.
            if (i < 2)
                formats.push_back (installed (VeskPluginFormat::standalone, "/Applications/x.app"));
        }
    }
    return inputs;
}

// Signed out, accounts not configured, no sign-in outcome, with installed formats; the sidebar and
// the product pages share these inputs.
VeskViewInputs signedOutWithInstalled()
{
    return cannedInputs (VeskAccountState::signedOut, false, VeskSignInOutcome::none, true);
}

//==============================================================================
// The views, each in its main states

void addSidebar (Gallery& gallery)
{
    VeskSidebar sidebar;
    sidebar.setItems (buildVeskNavigation (signedOutWithInstalled(), defaultVeskNavSelection()), 1);
    // Height taken from preferredHeight so the whole list is drawn rather than clipped.
    sidebar.setSize (236, sidebar.preferredHeight());
    // The title strip is inset 22 pixels from each side: 236 - 44 = 192 wide.
    gallery.add ("sidebar", sidebar, { 22, 112, 236 - 44, 18 });
}

void addSignInCards (Gallery& gallery)
{
    using State = VeskAccountState;
    using Outcome = VeskSignInOutcome;
    // One card per sign-in state and outcome pair to be looked at; name becomes the file name.
    const struct
    {
        const char* name;
        State state;
        bool configured;
        Outcome outcome;
    } cards[] = {
        { "signin-signed-out", State::signedOut, false, Outcome::none },
        { "signin-configured", State::signedOut, true, Outcome::none },
        { "signin-rejected", State::signedOut, true, Outcome::rejected },
        { "signin-signing-in", State::signingIn, true, Outcome::none },
        { "signin-offline", State::offline, true, Outcome::offline },
        { "signin-signed-in", State::signedIn, true, Outcome::signedIn },
    };

    for (const auto& c : cards)
    {
        VeskSignInCard card;
        // Each card is fed the rows of the full view built for its inputs, all with installed
        // formats.
        card.setRows (buildVeskView (cannedInputs (c.state, c.configured, c.outcome, true)).rows, 1);
        card.setSize (460, card.preferredHeight());
        gallery.add (c.name, card, { 26, 78, 408, 26 });
    }
}

void addProductPages (Gallery& gallery)
{
    // The rows are built once and filtered per page. ASSERT_FALSE returns from this function only,
    // so an empty list skips every product page and the file-list comparison in the test then
    // fails.
    const auto rows = buildVeskProductRows (signedOutWithInstalled());
    ASSERT_FALSE (rows.empty());
    const std::string plugins (kPluginsId);
    // Selection id of the first product's own page: "product:" followed by its code.
    const auto oneProduct = "product:" + std::string (allVeskProducts().front().code);

    const struct
    {
        const char* name;
        std::string selection;
        // false passes an empty row list under the plugins selection, so the page draws its empty
        // state with veskEmptyDetailFor's text.
        bool withRows;
    } pages[] = {
        { "product-page-plugins", plugins, true },
        { "product-page-one-product", oneProduct, true },
        { "product-page-empty", plugins, false },
    };

    for (const auto& p : pages)
    {
        VeskProductPage page;
        page.setContent (toJuce (veskPageTitleFor (p.selection)),
                         p.withRows ? veskProductRowsFor (rows, p.selection) : std::vector<VeskProductRow>{},
                         toJuce (veskEmptyDetailFor (p.selection)), 40);
        // At least 200 high, so the empty page still has room even if preferredHeight is smaller.
        page.setSize (kPageWidth, std::max (200, page.preferredHeight()));
        gallery.add (p.name, page, { 0, 0, kPageWidth - 120, 40 });
    }
}

void addHomePanels (Gallery& gallery)
{
    const struct
    {
        const char* name;
        // The signed-out panel has no installed formats; the signed-in one has them, so the two
        // shots differ in both account and product state.
        VeskViewInputs inputs;
    } panels[] = {
        { "home-panel-signed-out", cannedInputs (VeskAccountState::signedOut, true, VeskSignInOutcome::none, false) },
        { "home-panel-signed-in", cannedInputs (VeskAccountState::signedIn, true, VeskSignInOutcome::signedIn, true) },
    };

    for (const auto& p : panels)
    {
        VeskHomePanel panel;
        panel.setContent (buildVeskHomeSummary (p.inputs), 40);
        panel.setSize (kPageWidth, panel.preferredHeight());
        gallery.add (p.name, panel, { 24, 18, kPageWidth - 48, 34 });
    }
}

void addAccountPanels (Gallery& gallery)
{
    const struct
    {
        const char* name;
        VeskCustomerInbox inbox;
    } panels[] = {
        { "account-panel-messages", test::twoMessages() },
        { "account-panel-empty", test::inboxOf ({}, 0) },
        { "account-panel-failed-fetch", test::failedInbox ("Messages currently unavailable.") },
    };

    for (const auto& p : panels)
    {
        VeskAccountPanel panel;
        // Every panel gets the same account content; only the inbox set next differs between
        // shots.
        panel.setContent (kFixtureEmail, false, "Your account is up to date.", 1);
        panel.setMessages (p.inbox);
        panel.setSize (kPageWidth, panel.preferredHeight());
        // Looked up after setSize so its bounds reflect the laid-out header. The bounds are
        // relative to the panel, as add expects. A missing header leaves this function through the
        // ASSERT.
        auto* header = panel.findChildWithID ("accountHeader");
        ASSERT_NE (header, nullptr);
        gallery.add (p.name, panel, header->getBounds());
    }
}

void addPrivacyNotice (Gallery& gallery)
{
    VeskPrivacyNotice notice;
    notice.setSize (390, 240);
    // The first Label child found stands for the title; its bounds are already in the notice's own
    // coordinates.
    const auto labels = test::childrenOfType<juce::Label> (notice);
    ASSERT_FALSE (labels.empty());
    gallery.add ("privacy-notice", notice, labels.front()->getBounds());
}

void addCatalogPanels (Gallery& gallery)
{
    VeskCatalog unavailable;
    // A catalogue with only a message set, for the unavailable state.
    unavailable.message = "Product catalogue is unavailable. Check your connection and try again.";

    const struct
    {
        const char* name;
        VeskCatalog catalog;
        const char* search;
    } panels[] = {
        { "catalog-panel-unavailable", unavailable, "" },
        { "catalog-panel-cards", test::sampleCatalog(), "" },
        { "catalog-panel-no-match", test::sampleCatalog(), "theremin" },
    };

    for (const auto& p : panels)
    {
        VeskCatalogPanel panel;
        // The same rows and arguments for every shot; only the catalogue and the search text
        // differ.
        panel.setContent (p.catalog, test::sampleRows(), 1, true, false);
        panel.setSearchText (p.search);
        panel.setSize (kPageWidth, panel.preferredHeight());
        // The tabs stand where a title would: the first tab's text, clear of its outline.
        auto* firstTab = test::buttonWithText (panel, "All plugins");
        ASSERT_NE (firstTab, nullptr);
        // Trims 40 pixels from each side and 12 from the top and bottom of the tab, keeping the
        // checked area inside its outline.
        gallery.add (p.name, panel, firstTab->getBounds().reduced (40, 12));
    }
}

void addCarousels (Gallery& gallery)
{
    // Wraps test::promo with "plugins" and a path under /assets/vesk/, then sets the title and
    // text the card draws.
    const auto promo = [] (std::string id, std::string image, std::string title, std::string text)
    {
        auto p = test::promo (id, "plugins", "/assets/vesk/" + image);
        p.title = std::move (title);
        p.text = std::move (text);
        return p;
    };
    const auto catalogOf = [] (std::vector<VeskCatalogPromo> promos)
    {
        auto catalog = test::catalogWith ({});
        catalog.promos = std::move (promos);
        return catalog;
    };
    const auto marrow =
        promo ("marrow", "quillfen-marrow-portrait.jpg", "Marrow Compressor", "Glue for busses, punch for drums.");
    const auto halden =
        promo ("halden", "quillfen-halden-poster.jpg", "Halden Reverb", "Halls and plates, coming this spring.");
    const auto lumen =
        promo ("lumen", "quillfen-lumen-banner.jpg", "Lumen Equalizer", "Four bands that never get in the way.");
    const auto sorrel =
        promo ("sorrel", "quillfen-sorrel-studio.jpg", "Sorrel Synth", "A studio's worth of analogue colour.");
    // Its picture path names no file, so this card exercises the drawing path without a picture.
    const auto missing = promo ("missing", "no-such-picture.jpg", "A promotion without its picture",
                                "The card falls back to its gradient.");

    const struct
    {
        const char* name;
        VeskCatalog catalog;
    } carousels[] = {
        { "carousel-none", catalogOf ({}) },
        { "carousel-one", catalogOf ({ sorrel }) },
        { "carousel-three", catalogOf ({ marrow, halden, lumen }) },
        { "carousel-missing-picture", catalogOf ({ missing, lumen }) },
    };

    for (const auto& c : carousels)
    {
        VeskFeaturedPanel panel;
        // Sized before setContent, unlike the other views; every carousel shot is 276 by 600.
        panel.setSize (276, 600);
        panel.setContent (c.catalog, 1);
        gallery.add (c.name, panel, { 14, 14, 90, 32 });
    }
}

void addSignupForms (Gallery& gallery)
{
    // The same password goes in both password fields, so the states differ only by e-mail,
    // pressing and what follows.
    const auto password = juce::String ("correct horse battery");
    const struct
    {
        const char* name;
        std::function<void (test::SignupFormFixture&)> prepare;
    } forms[] = {
        { "signup-entry", [] (test::SignupFormFixture&) {} },
        { "signup-failed-check",
          [&] (test::SignupFormFixture& f)
          {
              // An e-mail without "@", pressed, for the failed-check state.
              f.fill ("someone.example.test", password, password, true);
              test::SignupFormFixture::press (f.form.create);
          } },
        { "signup-busy",
          [&] (test::SignupFormFixture& f)
          {
              f.fill ("someone@example.test", password, password, true);
              test::SignupFormFixture::press (f.form.create);
              f.form.setBusy (true); // as the owner does while the request runs
          } },
        { "signup-pending",
          [&] (test::SignupFormFixture& f)
          {
              f.fill ("someone@example.test", password, password, true);
              test::SignupFormFixture::press (f.form.create);
              // Reports a positive result with the message the pending state shows.
              f.form.result (true, "Check your email and verify your address, then return here to sign in.");
          } },
    };

    for (const auto& c : forms)
    {
        test::SignupFormFixture f;
        c.prepare (f);
        // The form's title label bounds are relative to the form, as add expects.
        gallery.add (c.name, f.form, f.form.title.getBounds());
    }
}

//==============================================================================
TEST (VeskGallery, PaintsEveryViewInItsMainStatesWithItsTitleDrawn)
{
    const juce::File folder (VESK_UI_GALLERY_DIR);
    // Clears last run's gallery so the listing below sees only this run's files.
    ASSERT_TRUE (folder.deleteRecursively()) << "last run's gallery";
    ASSERT_TRUE (folder.createDirectory());

    Gallery gallery (folder);
    addSidebar (gallery);
    addSignInCards (gallery);
    addProductPages (gallery);
    addHomePanels (gallery);
    addAccountPanels (gallery);
    addPrivacyNotice (gallery);
    addCatalogPanels (gallery);
    addCarousels (gallery);
    addSignupForms (gallery);
    // Prints the folder so a person can find the images.
    std::cout << "gallery: " << folder.getFullPathName() << std::endl;

    // Kept in sorted order, because the listing is sorted before comparing.
    const std::vector<std::string> expected{
        "account-panel-empty.png",
        "account-panel-failed-fetch.png",
        "account-panel-messages.png",
        "carousel-missing-picture.png",
        "carousel-none.png",
        "carousel-one.png",
        "carousel-three.png",
        "catalog-panel-cards.png",
        "catalog-panel-no-match.png",
        "catalog-panel-unavailable.png",
        "home-panel-signed-in.png",
        "home-panel-signed-out.png",
        "privacy-notice.png",
        "product-page-empty.png",
        "product-page-one-product.png",
        "product-page-plugins.png",
        "sidebar.png",
        "signin-configured.png",
        "signin-offline.png",
        "signin-rejected.png",
        "signin-signed-in.png",
        "signin-signed-out.png",
        "signin-signing-in.png",
        "signup-busy.png",
        "signup-entry.png",
        "signup-failed-check.png",
        "signup-pending.png",
    };
    std::vector<std::string> written;
    // Lists files and directories, non-recursive, so a stray subfolder also breaks the comparison.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        written.push_back (file.getFileName().toStdString());
    std::sort (written.begin(), written.end());
    EXPECT_EQ (written, expected) << "the folder holds this run's files only";

    for (const auto& shot : gallery.shots)
    {
        // Each failure below is tagged with the shot's name.
        SCOPED_TRACE (shot.name);
        const auto image = juce::ImageFileFormat::loadFrom (gallery.file (shot.name));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), shot.width);
        EXPECT_EQ (image.getHeight(), shot.height);
        // (2, 2) lies inside the 32-pixel margin, so it must show the window colour rather than
        // the view.
        EXPECT_TRUE (test::coloursNear (image.getPixelAt (2, 2), theme::palette::ink)) << "window colour";
        // Drawn detail in the title rectangle stands for text; a view that paints without text
        // fails here.
        EXPECT_TRUE (test::areaHasDetail (image, shot.titleArea, 40)) << "title area " << shot.titleArea.toString();
    }
}

} // namespace
} // namespace quillfen::vesk
