// The main component's layout as its children receive it, at the window's extreme sizes and at two
// sizes off the window's ratio, and its painting: backdrop, page title and progress bar.
#include <gtest/gtest.h>

#include "QuillfenVeskComponentTestKit.h"
#include "app/QuillfenVeskLayout.h"
#include "support/VeskSessionTestKit.h"
#include "ui/VeskUiTestSupport.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
using Box = juce::Rectangle<int>;

namespace
{

/** The states whose pages the tests lay out and render. */
struct PageState
{
    // Display name used in the scoped traces and, in the render test, in the name of a kept
    // render.
    const char* name;
    // When set, enter signs the world in before the page is rebuilt; the other fields keep their
    // defaults unless a state names them.
    bool signedIn = false;
    bool dismissed = false;
    // Default selection for states that name none; product pages use the "product:" prefix
    // followed by the product code.
    const char* selection = "family";
    bool signup = false;
};

// Eight states: the designated initializers must follow the field order of PageState, so a
// reordered field would stop these compiling.
const PageState kPageStates[] = {
    { .name = "welcome" },
    { .name = "home", .dismissed = true },
    { .name = "plugins", .dismissed = true, .selection = "plugins" },
    { .name = "product", .dismissed = true, .selection = "product:marrow-comp" },
    { .name = "account", .signedIn = true, .selection = "account" },
    { .name = "account-signed-out", .dismissed = true, .selection = "account" },
    { .name = "signup", .signup = true },
    { .name = "signup-after-welcome", .dismissed = true, .selection = "account", .signup = true },
};

// Puts a fresh world into `state`: sign-in first, then the three flags, then one rebuild so the
// page is built from all of them together.
void enter (ComponentWorld& world, const PageState& state)
{
    auto access = world.access();
    if (state.signedIn)
        world.signIn();
    access.welcomeDismissed() = state.dismissed;
    access.selection() = state.selection;
    access.signupRequested() = state.signup;
    // Without this rebuild the flags written above would not yet be reflected in the children.
    access.rebuild();
}

/** Every visible child of `parent` but `collapsed` lies inside it with a positive size. */
void expectVisibleChildrenInside (juce::Component& parent, const char* what, juce::Component* collapsed = nullptr)
{
    // Child bounds are relative to `parent`, so they are compared with its local bounds rather
    // than its position in its own parent.
    for (auto* child : parent.getChildren())
    {
        // Hidden children and the one allowed to collapse are skipped, because an empty rectangle
        // would fail the positive-size checks.
        if (! child->isVisible() || child == collapsed)
            continue;
        // The trace names the child by title, name and bounds, so a failure shows which child
        // broke the rule.
        SCOPED_TRACE (std::string (what) + ": " + child->getTitle().toStdString() + " " + child->getName().toStdString()
                      + " at " + child->getBounds().toString().toStdString());
        EXPECT_GT (child->getWidth(), 0);
        EXPECT_GT (child->getHeight(), 0);
        EXPECT_TRUE (parent.getLocalBounds().contains (child->getBounds()));
    }
}

// Calls only the component's own paint, not its children's, so the image holds just the backdrop,
// title and progress bar it draws itself.
juce::Image paintOnly (juce::Component& component)
{
    // The image starts cleared to transparent, so any colour in it came from the paint call.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paint (g);
    return image;
}

} // namespace

// Accounts are left unconfigured; the shell is checked at the window's largest and smallest size.
TEST (QuillfenVeskComponentLayout, TheShellPlacesItsChildrenAtBothEndsOfTheSizeRange)
{
    ComponentWorld world ({ .accountsConfigured = false });
    auto access = world.access();

    struct Case
    {
        int width, height;
        int sidebarWidth, featuredX, featuredWidth;
    };
    // Expected values per size: at 1800 x 940 the featured panel spans 1510 + 276 = 1786, leaving
    // 14 px to the right edge, the same as its 14 px top and bottom margins; at 1280 it spans 1047
    // + 219 = 1266.
    const Case cases[] = { { 1800, 940, 236, 1510, 276 }, { 1280, 668, 182, 1047, 219 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        world.component->setSize (c.width, c.height);
        // The 5 is the footer link count, matching the five footer buttons asserted below.
        const auto layout = layOutVeskShell (c.width, c.height, 5);

        EXPECT_EQ (access.sidebar().getBounds(), Box (0, 0, c.sidebarWidth, c.height));
        EXPECT_EQ (access.featuredPanel().getBounds(), Box (c.featuredX, 14, c.featuredWidth, c.height - 28));
        EXPECT_EQ (access.accountButton().getBounds(), layout.accountButton);
        EXPECT_EQ (access.managePlanButton().getBounds(), layout.managePlanButton);
        EXPECT_EQ (access.searchBox().getBounds(), layout.searchBox);
        EXPECT_EQ (access.checkUpdatesButton().getBounds(), layout.updateButton);
        // Both update buttons take the same rectangle, one standing in for the other in the update
        // row.
        EXPECT_EQ (access.cancelUpdateButton().getBounds(), layout.updateButton);
        EXPECT_EQ (access.updateStatus().getBounds(), layout.updateStatus);
        EXPECT_EQ (access.viewport().getBounds(), layout.viewport);
        ASSERT_EQ (access.footerButtons().size(), 5u);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ (access.footerButtons()[i]->getBounds(), layout.footerButtons[i]) << "link " << i;
        // In the shell the footer runs left to right from the first button; the welcome test
        // expects the opposite order.
        EXPECT_LT (access.footerButtons().front()->getX(), access.footerButtons().back()->getX());

        // The home panel fills the page; the page is at least the viewport's height.
        const auto page = veskPageContentSize (layout.viewport, access.homePanel().preferredHeight(),
                                               access.viewport().getScrollBarThickness());
        // The content size comes from the viewport, the home panel's preferred height and the
        // scrollbar thickness, so the page is never shorter than the viewport.
        EXPECT_EQ (access.content().getBounds(), Box (0, 0, page.x, page.y));
        EXPECT_EQ (access.homePanel().getBounds(), access.content().getLocalBounds());
        EXPECT_GE (access.content().getHeight(), access.viewport().getHeight());
    }
}

// A default world starts on the welcome; the layout is rebuilt for each size and compared with
// layOutVeskWelcome for the same card height.
TEST (QuillfenVeskComponentLayout, TheWelcomeCentresTheCardAndHidesTheUpdateRow)
{
    ComponentWorld world;
    auto access = world.access();
    for (const auto& [width, height] : { std::pair (1800, 940), std::pair (1280, 668) })
    {
        SCOPED_TRACE (std::to_string (width) + " x " + std::to_string (height));
        world.component->setSize (width, height);
        const auto layout = layOutVeskWelcome (width, height, 5, access.signInCard().preferredHeight(), false);
        EXPECT_EQ (access.viewport().getBounds(), layout.viewport);
        EXPECT_EQ (access.signInCard().getBounds(), layout.signInCard);
        EXPECT_EQ (access.createAccountButton().getBounds(), layout.createAccountButton);
        // Equal margins on both sides: for a content width of 1000 and a card 400 wide, the card
        // must sit at x = 300.
        EXPECT_EQ (access.signInCard().getX() * 2 + access.signInCard().getWidth(), access.content().getWidth());
        EXPECT_GT (access.footerButtons().front()->getX(), access.footerButtons().back()->getX());
        // The welcome gives the update status no bounds and hides the cancel button, so neither
        // shows.
        EXPECT_TRUE (access.updateStatus().getBounds().isEmpty());
        EXPECT_FALSE (access.cancelUpdateButton().isVisible());
    }
}

// Both sizes swap the extreme dimensions, 1280 wide with 940 high and 1800 wide with 668 high, so
// neither matches the window's ratio.
TEST (QuillfenVeskComponentLayout, EveryPageHoldsItsChildrenInsideAtSizesOffTheWindowRatio)
{
    for (const auto& state : kPageStates)
    {
        for (const auto& [width, height] : { std::pair (1280, 940), std::pair (1800, 668) })
        {
            SCOPED_TRACE (std::string (state.name) + " at " + std::to_string (width) + " x " + std::to_string (height));
            // A new world for each state and size, so nothing from an earlier case carries over.
            ComponentWorld world;
            enter (world, state);
            world.component->setSize (width, height);
            auto access = world.access();
            // The welcome leaves the update status label without bounds.
            expectVisibleChildrenInside (*world.component, "component",
                                         world.component->showingWelcome() ? &access.updateStatus() : nullptr);
            // The status label is excluded above only on the welcome, so its empty bounds are
            // confirmed separately here.
            if (world.component->showingWelcome())
            {
                EXPECT_TRUE (access.updateStatus().getBounds().isEmpty());
            }
            expectVisibleChildrenInside (access.content(), "page");
            // The page fills the viewport's height and never needs horizontal scrolling.
            EXPECT_GE (access.content().getHeight(), access.viewport().getHeight());
            EXPECT_LE (access.content().getWidth(), access.viewport().getWidth());
        }
    }
}

// Each case runs at width 1280 with a height low enough that the page must scroll vertically.
TEST (QuillfenVeskComponentLayout, LowWindowsScrollTheWelcomeCardAndKeepTheSignupPageAt490)
{
    struct Case
    {
        const char* name;
        bool dismissed;
        const char* selection;
        bool signup;
        int height;
    };
    const Case cases[] = {
        { "welcome card taller than the viewport", false, "family", false, 350 },
        { "sign-up form on the welcome", false, "family", true, 560 },
        { "sign-up form after the welcome", true, "account", true, 560 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        auto access = world.access();
        access.welcomeDismissed() = c.dismissed;
        access.selection() = c.selection;
        access.signupRequested() = c.signup;
        access.rebuild();
        // The size is set after the rebuild, so the layout is redone for the low height.
        world.component->setSize (1280, c.height);

        // Content taller than the viewport means the viewport scrolls instead of squeezing the
        // card or form.
        EXPECT_GT (access.content().getHeight(), access.viewport().getHeight());
        if (c.signup)
        {
            // The 478-high form plus margins keeps the page at 490 or more however low the window
            // is.
            EXPECT_GE (access.content().getHeight(), 490);
            EXPECT_TRUE (access.signupForm().isVisible());
            EXPECT_EQ (access.signupForm().getHeight(), 478);
            EXPECT_TRUE (access.content().getLocalBounds().contains (access.signupForm().getBounds()));
        }
        else
        {
            // The page is the card's preferred height plus 110: a card preferring 300 gives a
            // 410-high page.
            EXPECT_EQ (access.content().getHeight(), access.signInCard().preferredHeight() + 110);
            EXPECT_TRUE (access.content().getLocalBounds().contains (access.createAccountButton().getBounds()));
        }
    }
}

// Each case decides which bar the paint must show from the installation hold point, offer check
// and the two busy flags.
TEST (QuillfenVeskComponentPaint, TheProgressBarShowsDownloadProgressOtherWorkAsMovingAndNothingWhenIdle)
{
    enum class Bar
    {
        none,
        determinate,
        moving,
    };
    struct Case
    {
        const char* name;
        HoldPoint hold;
        bool checked;
        bool updateBusy;
        bool accountBusy;
        // none draws no bar; determinate fills from the left with download progress; moving draws
        // a segment whose place follows the animation phase.
        Bar expected;
    };
    const Case cases[] = {
        { "idle", HoldPoint::none, false, false, false, Bar::none },
        { "downloading", HoldPoint::download, false, true, false, Bar::determinate },
        { "downloading while account work runs", HoldPoint::download, false, true, true, Bar::determinate },
        { "update work in another phase", HoldPoint::none, true, true, false, Bar::moving },
        { "account work", HoldPoint::none, false, false, true, Bar::moving },
        { "an offer left, nothing running", HoldPoint::none, true, false, false, Bar::none },
    };

    const auto success = theme::palette::success;
    const auto track = theme::palette::outline;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        auto access = world.access();
        // Signed in so the shell, where the bar lives, is showing.
        world.signIn();
        // A held installation needs an offer first, so the check also runs whenever a hold point
        // is set.
        if (c.checked || c.hold != HoldPoint::none)
            world.checkForOffer();
        if (c.hold != HoldPoint::none)
            world.holdInstallation (c.hold);
        access.updateBusy() = c.updateBusy;
        access.accountBusy() = c.accountBusy;
        access.busyAnimationPhase() = 0.5f; // the moving segment then covers the track's middle
        access.rebuild();

        const auto image = paintOnly (*world.component);
        // No setSize is called here, so pixel positions come from the 1800 x 940 shell layout.
        const auto bar = layOutVeskShell (1800, 940, 5).progressBar;
        const int y = bar.getCentreY();
        // Samples 6 px inside each end and 174 px in from the left, all on the bar's centre row.
        const auto start = image.getPixelAt (bar.getX() + 6, y);
        const auto middle = image.getPixelAt (bar.getX() + 174, y);
        const auto end = image.getPixelAt (bar.getRight() - 6, y);
        switch (c.expected)
        {
            case Bar::none:
                // No bar: the middle is far from the success colour and the end is not even the
                // track colour, so no track is drawn.
                EXPECT_FALSE (quillfen::vesk::test::coloursNear (middle, success, 40));
                EXPECT_FALSE (quillfen::vesk::test::coloursNear (end, track, 2));
                break;
            case Bar::determinate:
                // The download fill reaches the start but not the 174 px point, so the middle and
                // end still show the track.
                EXPECT_TRUE (quillfen::vesk::test::coloursNear (start, success));
                EXPECT_TRUE (quillfen::vesk::test::coloursNear (middle, track));
                EXPECT_TRUE (quillfen::vesk::test::coloursNear (end, track));
                break;
            case Bar::moving:
                // With phase 0.5 the moving segment covers the middle and leaves both ends on the
                // track.
                EXPECT_TRUE (quillfen::vesk::test::coloursNear (start, track));
                EXPECT_TRUE (quillfen::vesk::test::coloursNear (middle, success));
                EXPECT_TRUE (quillfen::vesk::test::coloursNear (end, track));
                break;
        }
        // Each case's installation work is finished after its pixel checks, before the world goes
        // out of scope.
        world.finishInstallation();
    }
}

TEST (QuillfenVeskComponentPaint, TheWelcomePaintsOnlyTheBackdropAndTheShellItsPageTitle)
{
    ComponentWorld world;
    auto access = world.access();
    // The reference is the backdrop alone, drawn over the full 1800 x 940 area.
    const auto backdrop =
        quillfen::vesk::test::renderDrawing (1800, 940,
                                             [] (juce::Graphics& g) {
                                                 theme::drawBackdrop (g, { 0.0f, 0.0f, 1800.0f, 940.0f });
                                             });

    auto welcome = paintOnly (*world.component);
    int differing = 0;
    // Every seventh pixel in each direction, about 258 by 135 samples, must match the backdrop
    // exactly.
    for (int y = 0; y < 940; y += 7)
        for (int x = 0; x < 1800; x += 7)
            differing += welcome.getPixelAt (x, y) == backdrop.getPixelAt (x, y) ? 0 : 1;
    EXPECT_EQ (differing, 0);

    access.welcomeDismissed() = true;
    access.rebuild();
    const auto shell = paintOnly (*world.component);
    const auto title = layOutVeskShell (1800, 940, 5).title;
    // Only the shell paints ink in the first 120 px of the title area; the welcome leaves it bare.
    EXPECT_TRUE (quillfen::vesk::test::areaHasDetail (shell, title.withWidth (120)));
    EXPECT_FALSE (quillfen::vesk::test::areaHasDetail (welcome, title.withWidth (120)));
}

TEST (QuillfenVeskComponentPaint, RendersEveryPageAtTheLargestAndSmallestWindow)
{
    for (const auto& state : kPageStates)
    {
        for (const auto& [width, height] : { std::pair (1800, 940), std::pair (1280, 668) })
        {
            const auto name =
                juce::String ("component-") + state.name + "-" + juce::String (width) + "x" + juce::String (height);
            SCOPED_TRACE (name.toStdString());
            ComponentWorld world;
            enter (world, state);
            world.component->setSize (width, height);
            auto access = world.access();

            // Unlike paintOnly, the snapshot includes the children, so it shows the page as a user
            // would see it.
            const auto image = world.component->createComponentSnapshot (world.component->getLocalBounds(), true, 1.0f);
            ASSERT_EQ (image.getWidth(), width);
            ASSERT_EQ (image.getHeight(), height);
            // The render is kept under a name built from the state and size, such as
            // "component-home-1800x940".
            quillfen::vesk::test::keepRenderIfAsked (image, name);

            if (world.component->showingWelcome())
            {
                // The welcome's card or form draws text where the layout put it.
                auto& shown = access.signupForm().isVisible() ? static_cast<juce::Component&> (access.signupForm())
                                                              : static_cast<juce::Component&> (access.signInCard());
                // The shown child's bounds are in content coordinates, so they are moved by the
                // viewport's position, cut to 100 px high and clipped to the viewport.
                const auto area = access.viewport().getBounds().getIntersection (
                    (shown.getBounds() + access.viewport().getPosition()).withHeight (100));
                EXPECT_TRUE (quillfen::vesk::test::areaHasDetail (image, area, 200));
            }
            else
            {
                // The shell checks look for detail in thin strips only, so they hold whichever
                // page is selected.
                const auto layout = layOutVeskShell (width, height, 5);
                // Small strips: the title, the sidebar's logo and first row, the carousel's caption
                // and the top of the page.
                EXPECT_TRUE (quillfen::vesk::test::areaHasDetail (image, layout.title.withWidth (100)));
                EXPECT_TRUE (quillfen::vesk::test::areaHasDetail (image, layout.sidebar.withHeight (220), 200));
                EXPECT_TRUE (quillfen::vesk::test::areaHasDetail (image, layout.featured.withHeight (60), 100));
                EXPECT_TRUE (quillfen::vesk::test::areaHasDetail (image, layout.viewport.withHeight (100), 200));
            }
        }
    }
}

// Each product page is rendered at both window sizes, and its title's ink is examined pixel by
// pixel.
TEST (QuillfenVeskComponentPaint, APageTitleTooLongForItsCellEndsWithAnEllipsisInsideIt)
{
    // Title ink: the light text colour over the dark backdrop.
    const auto ink = [] (juce::Colour c) { return c.getGreen() > 150; };

    for (const auto& [width, height] : { std::pair (1280, 668), std::pair (1800, 940) })
    {
        for (const auto& product : allVeskProducts())
        {
            const auto name = juce::String (width) + " " + toJuce (product.displayName);
            SCOPED_TRACE (name.toStdString());
            ComponentWorld world ({ .accountsConfigured = false });
            auto access = world.access();
            access.selection() = "product:" + toJuce (product.code);
            world.component->setSize (width, height);
            access.rebuild();
            const auto image = paintOnly (*world.component);
            const auto layout = layOutVeskShell (width, height, 5);
            quillfen::vesk::test::keepRenderIfAsked (world.component->createComponentSnapshot (
                                                         world.component->getLocalBounds(), true, 1.0f),
                                                     "title-" + name.replace (" ", "-"));

            // Where the title's ink is, between the sidebar and the first header button.
            int left = -1, right = -1, top = layout.title.getBottom(), bottom = -1;
            // The scan runs from the sidebar's right edge to the first header button and from the
            // top to the title's bottom.
            for (int x = layout.sidebar.getRight(); x < layout.managePlanButton.getX(); ++x)
                for (int y = 0; y < layout.title.getBottom(); ++y)
                    if (ink (image.getPixelAt (x, y)))
                    {
                        // `left` keeps the first ink column; `right`, `top` and `bottom` widen to
                        // the ink's extent. `top` starts at the title's bottom so the minimum can
                        // only fall.
                        left = left < 0 ? x : left;
                        right = x;
                        top = std::min (top, y);
                        bottom = std::max (bottom, y);
                    }
            // No ink at all would mean no title was drawn; the remaining checks would be
            // meaningless, so the test stops here.
            ASSERT_GE (left, 0);
            EXPECT_GE (left, layout.title.getX());
            EXPECT_LT (right, layout.title.getRight());

            // An ellipsis ends the line with dots on the baseline: no ink in the upper part of the
            // last columns. A title that fits ends with a letter, which has.
            int highest = bottom;
            // Only the last three ink columns are examined for their highest ink row.
            for (int x = right - 2; x <= right; ++x)
                for (int y = top; y <= bottom; ++y)
                    if (ink (image.getPixelAt (x, y)))
                        highest = std::min (highest, y);
            // Dots have no ink in the upper 70 % of the line: with top 20 and bottom 40 the cut is
            // 34, so ink no higher than row 35 counts as an ellipsis.
            const bool endsWithDots = highest > top + (bottom - top) * 7 / 10;
            // The title fits when its width in the 25 pt bold title font is no more than the title
            // cell's width.
            const bool fits = theme::font (25.0f, true).getStringWidthFloat (access.pageTitle())
                              <= static_cast<float> (layout.title.getWidth());
            EXPECT_EQ (endsWithDots, ! fits) << "ink " << left << ".." << right << " x " << top << ".." << bottom
                                             << ", highest in the last columns " << highest;
        }
    }
}
