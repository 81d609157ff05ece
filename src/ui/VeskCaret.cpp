#include "ui/VeskCaret.h"

namespace quillfen::vesk
{

VeskCaret::VeskCaret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner)
    , focusOwner (keyFocusOwner)
{
}

bool VeskCaret::ownerFocused() const
{
    return focusOwner == nullptr || focusOwner->hasKeyboardFocus (false);
}

bool VeskCaret::shouldBeShown() const
{
    return ownerFocused() && (focusOwner == nullptr || ! focusOwner->isCurrentlyBlockedByAnotherModalComponent());
}

// The field calls this whenever the caret moves and when it gains or loses the focus, so the
// blink starts and stops here, never in the base class (whose timer would then run for good).
void VeskCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    if (ownerFocused())
        blink.startTimer (kBlinkMs);
    else
        blink.stopTimer();
    setVisible (shouldBeShown());
    setBounds (characterArea.withWidth (2));
}

void VeskCaret::tick()
{
    if (! ownerFocused())
    {
        // The focus went without the field telling us (its owner was hidden or removed).
        blink.stopTimer();
        setVisible (false);
        return;
    }
    setVisible (shouldBeShown() && ! isVisible());
}

} // namespace quillfen::vesk
