// Finding a view's child components the way a user sees them: by type, by button text or by name.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <vector>

namespace quillfen::vesk::test
{

/** The direct children of `parent` that are of type T, in child order. */
template <typename T>
std::vector<T*> childrenOfType (juce::Component& parent)
{
    std::vector<T*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<T*> (child))
            found.push_back (typed);
    return found;
}

/** Every component inside `parent` (children, their children and so on) of type T, each before
    its own children. */
template <typename T>
std::vector<T*> descendantsOfType (juce::Component& parent)
{
    std::vector<T*> found;
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (child))
            found.push_back (typed);
        const auto inner = descendantsOfType<T> (*child);
        found.insert (found.end(), inner.begin(), inner.end());
    }
    return found;
}

/** The direct child buttons whose text is `text`, in child order. */
inline std::vector<juce::Button*> buttonsWithText (juce::Component& parent, const juce::String& text)
{
    std::vector<juce::Button*> found;
    for (auto* button : childrenOfType<juce::Button> (parent))
        if (button->getButtonText() == text)
            found.push_back (button);
    return found;
}

/** The one direct child button with this text, or null (also when there are several). */
inline juce::Button* buttonWithText (juce::Component& parent, const juce::String& text)
{
    const auto found = buttonsWithText (parent, text);
    return found.size() == 1 ? found.front() : nullptr;
}

/** The one direct child with this component name, or null. */
inline juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    juce::Component* found = nullptr;
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
        {
            if (found != nullptr)
                return nullptr;
            found = child;
        }
    }
    return found;
}

/** The explicit focus orders of every direct child that has one. */
inline std::vector<int> explicitFocusOrders (juce::Component& parent)
{
    std::vector<int> orders;
    for (auto* child : parent.getChildren())
        if (const auto order = child->getExplicitFocusOrder(); order > 0)
            orders.push_back (order);
    return orders;
}

inline bool allDistinct (const std::vector<int>& values)
{
    return std::set<int> (values.begin(), values.end()).size() == values.size();
}

} // namespace quillfen::vesk::test
