// What the main component asks to repaint: nothing for a tick that changes nothing, the progress
// bar's rectangle alone for a tick that only moves the bar, the title and not the header's controls
// for a page change; and never a stale region. The component sits in a desktop window whose peer
// records every repaint request and paints exactly those regions into a kept picture of the window,
// as a real window does, so a missing request shows as a picture that differs from a fresh render.
#include <gtest/gtest.h>

#include "QuillfenVeskComponentTestKit.h"
#include "app/QuillfenVeskLayout.h"
#include "ui/VeskUiTestSupport.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
using Box = juce::Rectangle<int>;

namespace
{

/** A window peer without a screen: repaint requests are collected, and `present` paints them into
    `screen` the way JUCE's own peers paint their dirty regions. */
class RecordingPeer final : public juce::ComponentPeer
{
public:
    RecordingPeer (juce::Component& owner, int flags)
        : juce::ComponentPeer (owner, flags)
    {
    }

    /** Paints the collected regions into the kept picture (all of it after a size change). */
    void present()
    {
        // The kept picture is rebuilt whenever the peer's size differs from it, and the whole
        // window is then marked dirty, so a resize repaints everything; for example going from
        // 1800 by 940 to 1280 by 668 makes a fresh transparent 1280 by 668 image and one dirty
        // rectangle 0, 0, 1280, 668.
        if (screen.getWidth() != bounds.getWidth() || screen.getHeight() != bounds.getHeight())
        {
            // std::max keeps the image at least 1 by 1 even while the peer has no size yet; the
            // final true clears it to transparent.
            screen = juce::Image (juce::Image::ARGB, std::max (1, bounds.getWidth()), std::max (1, bounds.getHeight()),
                                  true);
            dirty = bounds.withZeroOrigin();
        }
        if (! dirty.isEmpty())
        {
            // The renderer is clipped to the dirty region, so only requested pixels change and
            // anything the component failed to request keeps its old colour in screen, which is
            // how a missing repaint becomes visible.
            juce::LowLevelGraphicsSoftwareRenderer context (screen, {}, dirty);
            // handlePaint is the peer's own route that paints the owning component and its
            // children into the given context.
            handlePaint (context);
        }
        // Clearing after each present leaves dirty holding only the requests made since then,
        // which is what the tests read after a tick or rebuild.
        dirty.clear();
    }

    // Repaint requests since the last present, in the peer's local coordinates; tests read and
    // compare it directly.
    juce::RectangleList<int> dirty;
    // The picture of the window as the requests so far have painted it.
    juce::Image screen;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    // Bounds are only stored; getBounds, contains and the coordinate conversions all derive from
    // them.
    void setBounds (const Box& newBounds, bool) override { bounds = newBounds; }
    Box getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    // Every repaint request from the component tree lands here and nothing is painted until
    // present runs.
    void repaint (const Box& area) override { dirty.add (area); }
    // A request to paint pending areas at once paints the collected region into screen.
    void performAnyPendingRepaintsNow() override { present(); }
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    Box bounds;
};

/** A desktop window holding the component (not owning it), on a recording peer. */
class RecordingWindow final : public juce::Component
{
public:
    // The window holds the component by reference only; the destructor detaches it so its owner
    // can destroy it afterwards.
    explicit RecordingWindow (juce::Component& shown)
        : content (shown)
    {
        // Opaque, with paint filling the ink colour, so every pixel of the window gets a defined
        // colour before the content paints.
        setOpaque (true);
        addAndMakeVisible (content);
        // The window takes the component's current size, and resized then stretches the content
        // over the whole window.
        setSize (shown.getWidth(), shown.getHeight());
        // Adding to the desktop calls createNewPeer below, so the peer is always a RecordingPeer.
        addToDesktop (0);
        setVisible (true);
        // screen starts empty, so this first present always takes the size-change branch and
        // paints the whole window as the baseline picture.
        peer().present();
    }

    ~RecordingWindow() override
    {
        // The content is removed before leaving the desktop so it is not left parented to this
        // window when the window goes.
        removeChildComponent (&content);
        removeFromDesktop();
    }

    void resized() override { content.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { g.fillAll (theme::palette::ink); }

    // The cast holds because createNewPeer only makes RecordingPeers; it needs the window to be on
    // the desktop, which the constructor ensures.
    RecordingPeer& peer() { return *static_cast<RecordingPeer*> (getPeer()); }

    /** The whole window painted afresh, to compare the presented picture with. */
    juce::Image freshRender()
    {
        // A new transparent image of the window's size, painted without regard to any dirty
        // region, serves as the reference picture.
        juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics g (image);
        // true ignores the window's alpha level when painting the whole tree.
        paintEntireComponent (g, true);
        return image;
    }

private:
    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new RecordingPeer (*this, styleFlags); }

    juce::Component& content;
};

/** Pixels where the two pictures differ, and the box around them. */
struct Difference
{
    int count = 0;
    Box box;
};

// Walks a's dimensions and reads b at the same coordinates, so the two pictures are expected to
// have the same size.
Difference differenceOf (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                ++d.count;
                // The box starts empty and grows by union; differing pixels at 3, 4 and 10, 2 give
                // the box 3, 2, 8, 3.
                d.box = d.box.isEmpty() ? Box (x, y, 1, 1) : d.box.getUnion ({ x, y, 1, 1 });
            }
    return d;
}

::testing::AssertionResult showsWhatAFreshRenderShows (RecordingWindow& window)
{
    // Presenting first paints every pending request, so any pixel still unlike a fresh render
    // lacked a repaint request.
    window.peer().present();
    const auto difference = differenceOf (window.peer().screen, window.freshRender());
    if (difference.count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference.count << " stale pixels within "
                                         << difference.box.toString().toStdString();
}

std::string describe (const juce::RectangleList<int>& region)
{
    // An empty region reads "nothing"; otherwise each rectangle is followed by "; ".
    std::string text = region.isEmpty() ? "nothing" : "";
    for (const auto& r : region)
        text += r.toString().toStdString() + "; ";
    return text;
}

/** A signed-in world on the shell's home page, its start-up work collected. */
struct ShellWorld
{
    // The members are built first in declaration order (world, then access and the window from
    // it), so the window already shows the component; this present then paints the signed-in home
    // page after the rebuild as the baseline.
    ShellWorld()
    {
        world.signInAndTick();
        world.settle();
        access.rebuild();
        window.peer().present();
    }

    /** Ticks until a tick leaves nothing to repaint outside the bar (the work's first revisions
        rebuild the views). */
    void settleTicks()
    {
        // Ten timer ticks, then a present, so the picture and the dirty region start clean for the
        // next check.
        for (int i = 0; i < 10; ++i)
            access.timerCallback();
        window.peer().present();
    }

    ComponentWorld world;
    QuillfenVeskComponentTestAccess access = world.access();
    RecordingWindow window{ *world.component };
    // The shell's layout at the component's 1800 by 940 size, giving the header rectangles the
    // tests check dirty regions against.
    const VeskShellLayout layout = layOutVeskShell (1800, 940, 5);
};

} // namespace

TEST (QuillfenVeskComponentRepaint, ATickThatChangesNothingRepaintsNothing)
{
    struct Case
    {
        const char* name;
        bool signedIn;
        const char* selection;
    };
    // Each case is set up in its own world and window: the signed-out welcome and three signed-in
    // pages.
    const Case cases[] = {
        { "welcome", false, "family" },
        { "home", true, "family" },
        { "account page", true, "account" },
        { "product page", true, "product:marrow-comp" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        auto access = world.access();
        if (c.signedIn)
            world.signInAndTick();
        access.selection() = c.selection;
        world.settle();
        access.rebuild();
        // The window is made after the rebuild, so its first present paints the settled page.
        RecordingWindow window (*world.component);
        // One tick before the baseline present takes up whatever the first tick after the window
        // appears still changes; only the three ticks after it must request nothing.
        access.timerCallback();
        window.peer().present();

        for (int tick = 0; tick < 3; ++tick)
        {
            access.timerCallback();
            EXPECT_TRUE (window.peer().dirty.isEmpty()) << describe (window.peer().dirty);
            window.peer().present();
        }
        EXPECT_TRUE (showsWhatAFreshRenderShows (window));
    }
}

TEST (QuillfenVeskComponentRepaint, ARebuildThatChangesNothingLeavesTheHeaderAlone)
{
    ShellWorld shell;
    auto& peer = shell.window.peer();
    const auto& l = shell.layout;
    // Every header area, the title and progress bar included, must stay untouched by a rebuild
    // that changes nothing.
    const Box header[] = { l.title, l.progressBar, l.accountButton, l.moreButton, l.updatesButton, l.searchBox,
                           l.managePlanButton };

    shell.access.rebuild();
    for (const auto& box : header)
        EXPECT_FALSE (peer.dirty.intersectsRectangle (box)) << box.toString() << " in " << describe (peer.dirty);
    EXPECT_TRUE (showsWhatAFreshRenderShows (shell.window));

    // A new name on the account button repaints the button.
    shell.access.invoke (VeskActionId::signOut);
    shell.access.welcomeDismissed() = true;
    shell.access.rebuild();
    // The request must cover the whole button, not part of it.
    EXPECT_TRUE (peer.dirty.containsRectangle (l.accountButton)) << describe (peer.dirty);
    EXPECT_TRUE (showsWhatAFreshRenderShows (shell.window));
}

TEST (QuillfenVeskComponentRepaint, APageChangeRepaintsTheTitleButNotTheHeaderControls)
{
    ShellWorld shell;
    auto& peer = shell.window.peer();
    const auto& l = shell.layout;

    // Each page differs from the one before it, starting from home, so the title always changes.
    for (const char* page : { "plugins", "product:marrow-comp", "account", "family" })
    {
        SCOPED_TRACE (page);
        const auto before = shell.access.pageTitle();
        shell.access.select (page);
        // Without a changed title the check that the title is dirty would not be meaningful, so
        // the case stops here.
        ASSERT_NE (shell.access.pageTitle(), before);
        EXPECT_TRUE (peer.dirty.containsRectangle (l.title)) << describe (peer.dirty);
        for (const auto& box : { l.accountButton, l.moreButton, l.updatesButton, l.searchBox, l.managePlanButton })
            EXPECT_FALSE (peer.dirty.intersectsRectangle (box)) << box.toString() << " in " << describe (peer.dirty);
        EXPECT_TRUE (showsWhatAFreshRenderShows (shell.window));
    }
}

TEST (QuillfenVeskComponentRepaint, WhileWorkRunsATickRepaintsOnlyTheBarWhichStopsWhenTheWorkEnds)
{
    struct Case
    {
        const char* name;
        HoldPoint hold;
        bool moving;
    };
    const Case cases[] = {
        { "installing: the moving bar", HoldPoint::installing, true },
        { "downloading, no new progress: the bar stands", HoldPoint::download, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShellWorld shell;
        auto& peer = shell.window.peer();
        const auto bar = shell.layout.progressBar;
        // An offer is found first, then the platform is told where to hold, then the work starts
        // on the first product in the Audio Unit format and the test waits until the worker
        // reaches that hold.
        shell.world.checkForOffer();
        shell.world.platform->holdAt = c.hold;
        shell.access.startUpdateWork (allVeskProducts()[0].sku, false, { VeskPluginFormat::audioUnit });
        ASSERT_TRUE (shell.world.platform->waitUntilHeld());
        // The first revisions of the work rebuild the views; these ticks take them up before
        // counting.
        shell.settleTicks();
        ASSERT_TRUE (shell.access.updateBusy());
        EXPECT_TRUE (showsWhatAFreshRenderShows (shell.window));

        for (int tick = 0; tick < 3; ++tick)
        {
            // A copy of the picture before the tick, so the pixels changed by this tick alone can
            // be measured after present.
            const auto before = peer.screen.createCopy();
            shell.access.timerCallback();
            // A moving bar must request exactly its own rectangle; a standing bar must request
            // nothing.
            if (c.moving)
                EXPECT_EQ (peer.dirty.getBounds(), bar) << describe (peer.dirty);
            else
                EXPECT_TRUE (peer.dirty.isEmpty()) << describe (peer.dirty);
            peer.present();

            const auto changed = differenceOf (before, peer.screen);
            if (c.moving)
            {
                EXPECT_GT (changed.count, 0);
                // All changed pixels must lie inside the bar.
                EXPECT_TRUE (bar.contains (changed.box)) << changed.box.toString();
            }
            else
            {
                EXPECT_EQ (changed.count, 0);
            }
            EXPECT_TRUE (showsWhatAFreshRenderShows (shell.window));
        }

        // The work ends: the bar goes, and after that the ticks repaint nothing.
        shell.world.platform->release();
        // Up to 2000 ticks 2 ms apart, so the wait for the work to finish lasts at most about four
        // seconds plus tick time.
        for (int i = 0; i < 2000 && shell.access.updateBusy(); ++i)
        {
            shell.access.timerCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        ASSERT_FALSE (shell.access.updateBusy());
        // Removing the bar must repaint its whole rectangle.
        EXPECT_TRUE (peer.dirty.containsRectangle (bar)) << describe (peer.dirty);
        EXPECT_TRUE (showsWhatAFreshRenderShows (shell.window));
        // The backdrop alone at the full size; the bar's rectangle of the presented picture must
        // match it pixel for pixel, so nothing of the bar is left.
        const auto backdropOnly = renderDrawing (1800, 940, [] (juce::Graphics& g)
                                                 { theme::drawBackdrop (g, { 0.0f, 0.0f, 1800.0f, 940.0f }); });
        EXPECT_EQ (differenceOf (peer.screen.getClippedImage (bar), backdropOnly.getClippedImage (bar)).count, 0);

        // Once the end of the work has been taken up, a further tick must request nothing.
        shell.settleTicks();
        shell.access.timerCallback();
        EXPECT_TRUE (peer.dirty.isEmpty()) << describe (peer.dirty);
    }
}

TEST (QuillfenVeskComponentRepaint, AResizeLeavesNoStaleRegionAndTheBackdropFollowsTheSize)
{
    ComponentWorld world;
    RecordingWindow window (*world.component);

    for (const auto& [width, height] : { std::pair (1280, 668), std::pair (1800, 940), std::pair (1544, 806) })
    {
        SCOPED_TRACE (std::to_string (width) + " x " + std::to_string (height));
        // setSize changes the peer's bounds, so the next present repaints the whole window at the
        // new size before the comparison.
        window.setSize (width, height);
        EXPECT_TRUE (showsWhatAFreshRenderShows (window));

        // The welcome paints only the backdrop: the component's own paint must be the gradient of
        // the new size, at the window's scale and at twice it.
        for (const float scale : { 1.0f, 2.0f })
        {
            // At scale 2 the 1280 by 668 size gives a 2560 by 1336 image.
            const auto w = juce::roundToInt (static_cast<float> (width) * scale);
            const auto h = juce::roundToInt (static_cast<float> (height) * scale);
            juce::Image painted (juce::Image::ARGB, w, h, true);
            {
                juce::Graphics g (painted);
                g.addTransform (juce::AffineTransform::scale (scale));
                // Only the component's own paint is called, not its children's, so the picture
                // holds the backdrop alone.
                world.component->paint (g);
            }
            const auto expected = renderDrawing (w, h,
                                                 [&] (juce::Graphics& g)
                                                 {
                                                     g.addTransform (juce::AffineTransform::scale (scale));
                                                     // The expected backdrop is drawn over the
                                                     // component's local bounds as they stand after the
                                                     // resize, so a backdrop kept at the old size would
                                                     // differ.
                                                     theme::drawBackdrop (g, world.component->getLocalBounds().toFloat());
                                                 });
            EXPECT_EQ (differenceOf (painted, expected).count, 0) << "at scale " << scale;
        }
    }
}
