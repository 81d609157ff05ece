// Checks that a view's controls survive its owner setting the content again: a press split by a
// rebuild, and a record of what a view asks to repaint.
#pragma once

#include "VeskUiRebuilds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace quillfen::vesk::test
{

/** A press of `button` that `between` splits, as when the owner rebuilds while the mouse is down:
    the button is left pressed as a mouse-down leaves it, `between` runs, and the mouse is released
    over it. Returns false when `between` deleted the button (JUCE then sends the release to
    nothing, so no click happens). Headless, a rebuild that resets the button's state also loses
    the click: there is no mouse to find it pressed again. */
inline bool pressAcross (juce::Button& button, const std::function<void()>& between)
{
    const juce::Component::SafePointer<juce::Button> pressed (&button);
    button.setState (juce::Button::buttonDown);
    between();
    if (pressed == nullptr)
        return false;

    releaseOn (juce::Component::SafePointer<juce::Component> (pressed.getComponent()));
    return true;
}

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

} // namespace quillfen::vesk::test
