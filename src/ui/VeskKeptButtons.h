// Controls made for the items of a list and kept across the owner's updates. The owner sets a view's
// content on every rebuild, many times a second while work runs; a control deleted and made again at
// each of them loses a press that a rebuild splits (the mouse-up goes to the deleted control) and the
// keyboard focus. So a control whose item is still listed stays the same component, with its hover,
// pressed state and focus; only the controls of items that left are deleted. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillfen::vesk
{

/** Brings `controls` in line with `wanted`, in its order: each item takes the first control not yet
    taken that `belongs` to it and `update`s it in place; the items left over get a control from
    `make`, added to `parent`; the controls left over are deleted. True when a control was made or
    deleted.

    A left-over control may be the one whose click runs this update: JUCE calls `onClick` last and
    checks for deletion after it, so click handlers touch nothing of their control once they have
    called out. */
template <typename Control, typename Item, typename Belongs, typename Update, typename Make>
bool reconcileControls (juce::Component& parent, juce::OwnedArray<Control>& controls,
                        const std::vector<const Item*>& wanted, Belongs belongs, Update update, Make make)
{
    std::vector<std::unique_ptr<Control>> previous;
    for (auto* control : controls)
        previous.emplace_back (control);
    controls.clearQuick (false);

    bool madeOrDeleted = false;
    for (std::size_t index = 0; index < wanted.size(); ++index)
    {
        const auto& item = *wanted[index];
        const auto kept =
            std::find_if (previous.begin(), previous.end(),
                          [&] (const auto& control) { return control != nullptr && belongs (*control, item); });
        if (kept != previous.end())
        {
            update (**kept, item, index);
            controls.add (kept->release());
            continue;
        }
        auto* control = controls.add (make (item, index));
        parent.addAndMakeVisible (control);
        madeOrDeleted = true;
    }

    for (auto& control : previous)
        if (control != nullptr)
        {
            control.reset();
            madeOrDeleted = true;
        }
    return madeOrDeleted;
}

/** Puts the children in `order` into that child order (the order a screen reader and a focus tie
    follow), moving children only when they are out of it. True when children moved. */
inline bool putInChildOrder (juce::Component& parent, const std::vector<juce::Component*>& order)
{
    int previous = -1;
    auto inOrder = true;
    for (auto* child : order)
    {
        const auto index = parent.getIndexOfChildComponent (child);
        inOrder = inOrder && previous < index;
        previous = index;
    }
    if (inOrder)
        return false;
    for (auto* child : order)
        child->toFront (false);
    return true;
}

/** Gives the children in `order` the focus orders from `firstFocusOrder` on and puts them into that
    child order. True when children moved. */
inline bool arrangeChildren (juce::Component& parent, const std::vector<juce::Component*>& order, int firstFocusOrder)
{
    for (auto* child : order)
        child->setExplicitFocusOrder (firstFocusOrder++);
    return putInChildOrder (parent, order);
}

/** `reconcileControls` for buttons that know nothing of their item: `buttonKeys` beside `buttons`
    holds each one's key. Makes `buttons` hold one button per key of `keys`, in that order, the new
    ones from `make()`; the caller then sets what each button shows, in place. Returns true when a
    button was made, deleted or moved. */
template <typename ButtonType, typename Make>
bool keepButtonsFor (juce::Component& parent, juce::OwnedArray<ButtonType>& buttons,
                     std::vector<std::string>& buttonKeys, const std::vector<std::string>& keys, Make&& make)
{
    jassert (static_cast<std::size_t> (buttons.size()) == buttonKeys.size());
    if (buttonKeys == keys)
        return false;

    std::map<const ButtonType*, std::string> keyOf;
    for (int i = 0; i < buttons.size(); ++i)
        keyOf[buttons[i]] = buttonKeys[static_cast<std::size_t> (i)];
    std::vector<const std::string*> wanted;
    for (const auto& key : keys)
        wanted.push_back (&key);

    reconcileControls (
        parent, buttons, wanted, [&keyOf] (const ButtonType& button, const std::string& key)
        { return keyOf[&button] == key; }, [] (ButtonType&, const std::string&, std::size_t) {},
        [&make] (const std::string&, std::size_t) { return make(); });
    buttonKeys = keys;
    putInChildOrder (parent, { buttons.begin(), buttons.end() });
    return true;
}

} // namespace quillfen::vesk
