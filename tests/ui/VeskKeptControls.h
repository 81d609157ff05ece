// Checks that a view's controls survive its owner setting the content again: a press split by a
// rebuild.
#pragma once

#include "VeskUiRebuilds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

} // namespace quillfen::vesk::test
