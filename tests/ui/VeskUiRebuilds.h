// Watching what a view's setter does to what the user holds: which areas it asks to repaint, and
// whether a press that a rebuild splits still ends as a click.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillfen::vesk::test
{

/** Records every repaint that a component, or any of its children, asks for while this lives. The
    component must be visible (JUCE ignores repaints of hidden ones) and is not drawn meanwhile. */
class RepaintRecord
{
public:
    explicit RepaintRecord (juce::Component& watched)
        : component (watched)
    {
        component.setCachedComponentImage (new Recorder (component, *areas));
        areas->clear(); // JUCE repaints a component that gets a cached image
    }

    ~RepaintRecord() { component.setCachedComponentImage (nullptr); }

    /** The areas asked for, in the component's coordinates; the whole component counts as its bounds. */
    const std::vector<juce::Rectangle<int>>& asked() const { return *areas; }
    bool any() const { return ! areas->empty(); }
    void clear() { areas->clear(); }

    /** The smallest rectangle holding every area asked for. */
    juce::Rectangle<int> united() const
    {
        juce::Rectangle<int> all;
        for (const auto& area : *areas)
            all = all.getUnion (area);
        return all;
    }

private:
    struct Recorder final : juce::CachedComponentImage
    {
        Recorder (juce::Component& owner, std::vector<juce::Rectangle<int>>& into)
            : whole (owner)
            , out (into)
        {
        }

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            out.push_back (whole.getLocalBounds());
            return true;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            out.push_back (area);
            return true;
        }
        void releaseResources() override {}

        juce::Component& whole;
        std::vector<juce::Rectangle<int>>& out;
    };

    juce::Component& component;
    std::unique_ptr<std::vector<juce::Rectangle<int>>> areas = std::make_unique<std::vector<juce::Rectangle<int>>>();

    JUCE_DECLARE_NON_COPYABLE (RepaintRecord)
};

/** Shows a view (at its own bounds) inside a holder that records every area the view or one of its
    children asks to repaint: a repaint climbs to the holder, whose record is told first. */
class RepaintWatcher
{
public:
    explicit RepaintWatcher (juce::Component& viewToWatch)
        : view (viewToWatch)
    {
        holder.setBounds (0, 0, view.getRight(), view.getBottom());
        holder.setVisible (true);
        holder.addAndMakeVisible (view);
        record = std::make_unique<RepaintRecord> (holder);
    }

    ~RepaintWatcher()
    {
        record.reset();
        holder.removeChildComponent (&view);
    }

    RepaintWatcher (const RepaintWatcher&) = delete;
    RepaintWatcher& operator= (const RepaintWatcher&) = delete;

    /** The areas asked for since the last call, in the view's coordinates; forgets them. */
    std::vector<juce::Rectangle<int>> take()
    {
        auto taken = record->asked();
        record->clear();
        for (auto& area : taken)
            area = view.getLocalArea (&holder, area);
        return taken;
    }

    /** What a rebuild may repaint. */
    struct Expected
    {
        enum class Kind
        {
            nothing,
            within,   // only inside `areas`, and something
            anything, // something: the view lays out and repaints
        };
        Kind kind = Kind::nothing;
        std::vector<juce::Rectangle<int>> areas;

        static Expected nothing() { return {}; }
        static Expected within (std::vector<juce::Rectangle<int>> allowed)
        {
            return { Kind::within, std::move (allowed) };
        }
        static Expected anything() { return { Kind::anything, {} }; }
    };

    /** Whether the areas asked for since the last `take` are as expected; forgets them. */
    ::testing::AssertionResult repainted (const Expected& expected)
    {
        const auto asked = take();
        if (expected.kind == Expected::Kind::nothing)
        {
            if (asked.empty())
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                   << "repainted " << asked.front().toString() << " though nothing changed";
        }
        if (asked.empty())
            return ::testing::AssertionFailure() << "nothing was repainted";
        for (const auto& area : asked)
            if (expected.kind == Expected::Kind::within
                && std::none_of (expected.areas.begin(), expected.areas.end(),
                                 [&] (const auto& allowed) { return allowed.contains (area); }))
                return ::testing::AssertionFailure() << "repainted " << area.toString() << " outside what changed";
        return ::testing::AssertionSuccess();
    }

private:
    juce::Component& view;
    juce::Component holder;
    std::unique_ptr<RepaintRecord> record;
};

/** The number of pixels that differ in any way between two images of one size (all, when the sizes
    differ). */
inline int pixelsDifferentBetween (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return std::max (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

/** Both images of one size with the same pixels: a view updated in place paints as a new one. */
inline ::testing::AssertionResult samePixels (const juce::Image& actual, const juce::Image& expected)
{
    if (actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure()
               << "sizes " << actual.getBounds().toString() << " and " << expected.getBounds().toString();
    if (const auto differing = pixelsDifferentBetween (actual, expected); differing != 0)
        return ::testing::AssertionFailure() << differing << " pixels differ";
    return ::testing::AssertionSuccess();
}

/** A left-button event at the centre of `control`, from the desktop's main mouse source. */
inline juce::MouseEvent leftButtonEventOn (juce::Component& control)
{
    const auto centre = control.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             centre,
             juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &control,
             &control,
             now,
             centre,
             now,
             1,
             false };
}

/** The mouse button goes down on `control` (a press the user holds). */
inline void pressOn (juce::Component& control)
{
    control.mouseDown (leftButtonEventOn (control));
}

/** The mouse button comes up again. As JUCE's mouse source does, the release goes to the component
    that took the press, and to nothing when that component has been deleted in between. */
inline void releaseOn (const juce::Component::SafePointer<juce::Component>& pressed)
{
    if (auto* control = pressed.getComponent())
        control->mouseUp (leftButtonEventOn (*control));
}

} // namespace quillfen::vesk::test
