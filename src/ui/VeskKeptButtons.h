// Buttons made for the items of a list and kept across the owner's updates. The owner sets a view's
// content on every rebuild, many times a second while work runs; a button deleted and made again at
// each of them loses a press that a rebuild splits (the mouse-up goes to the deleted button) and the
// keyboard focus. So a button whose item is still listed stays the same component, with its hover,
// pressed state and focus; only the buttons of items that left are deleted. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::vesk
{

/** Makes `buttons` hold one button per key of `keys`, in that order, with `buttonKeys` beside it.
    An existing button with the same key (the first not yet taken, for a repeated key) moves to its
    new place; a key without one gets the button `make()` returns, added to `parent` and shown; the
    buttons left over are deleted. The caller then sets what each button shows, in place. Returns
    true when a button was made, deleted or moved.

    A left-over button may be the one whose click runs this update: JUCE calls `onClick` last and
    checks for deletion after it, so its handler must only not touch its own captures afterwards. */
template <typename ButtonType, typename Make>
bool keepButtonsFor (juce::Component& parent, juce::OwnedArray<ButtonType>& buttons,
                     std::vector<std::string>& buttonKeys, const std::vector<std::string>& keys, Make&& make)
{
    jassert (static_cast<std::size_t> (buttons.size()) == buttonKeys.size());
    if (buttonKeys == keys)
        return false;

    juce::OwnedArray<ButtonType> ordered;
    for (const auto& key : keys)
    {
        const auto found = std::find (buttonKeys.begin(), buttonKeys.end(), key);
        if (found != buttonKeys.end())
        {
            ordered.add (buttons.removeAndReturn (static_cast<int> (found - buttonKeys.begin())));
            buttonKeys.erase (found);
            continue;
        }
        std::unique_ptr<ButtonType> made = make();
        parent.addAndMakeVisible (*made);
        ordered.add (made.release());
    }

    // What is left in `ordered` after the swap is deleted with it, which takes each off `parent`.
    buttons.swapWith (ordered);
    buttonKeys = keys;

    // Children stay in list order too (the order a screen reader and a focus tie follow).
    const auto inOrder =
        std::is_sorted (buttons.begin(), buttons.end(),
                        [&parent] (const ButtonType* a, const ButtonType* b)
                        { return parent.getIndexOfChildComponent (a) < parent.getIndexOfChildComponent (b); });
    if (! inOrder)
        for (auto* button : buttons)
            button->toFront (false);
    return true;
}

} // namespace quillfen::vesk
