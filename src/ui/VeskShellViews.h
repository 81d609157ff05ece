// The views of the window's shell. Each view only shows what the main component pushes into it on
// every rebuild and reports clicks through its callback members (called only when set). A setter
// rebuilds every per-item child, takes the first free keyboard focus order and returns the next.
#pragma once

#include "model/VeskViewModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace quillfen::vesk
{

//==============================================================================
// Sidebar

/** The navigation column: the gold logo, the caption "AUDIO VESK" and one row per top-level
    navigation item. A click on a row asks the owner to show that page. */
class VeskSidebar : public juce::Component
{
public:
    VeskSidebar();
    ~VeskSidebar() override;

    /** Receives the navigation id of the clicked row ("family", "plugins", "account"). */
    std::function<void (juce::String)> onNavigate;

    /** Keeps the items of level 0 in their order and makes one row each, with focus orders
        firstFocusOrder, firstFocusOrder + 1, ...; returns the next free focus order. */
    int setItems (std::vector<VeskNavItem> items, int firstFocusOrder);

    /** 68 per row plus 242 for the logo, caption and margins. */
    int preferredHeight() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Row;

    std::vector<VeskNavItem> items;
    juce::OwnedArray<Row> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSidebar)
};

//==============================================================================
// Sign-in card

/** Where the account stands (the status row's title and detail under the brand lockup) and one
    button per action row; a pressed button reports its action. */
class VeskSignInCard : public juce::Component, public juce::FocusChangeListener
{
public:
    VeskSignInCard();
    ~VeskSignInCard() override;

    std::function<void (VeskActionId)> onAction;

    /** Kind 0 sets the title and detail (the last one wins), kind 2 makes a button (the first one
        primary) with the next focus order; other kinds are ignored. Returns the next focus order. */
    int setRows (std::vector<VeskRow> rows, int firstFocusOrder);

    /** 178, less 26 without a title, less 38 without a detail, plus 40 with any button. */
    int preferredHeight() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Repaints the card so that a button's focus ring follows keyboard focus at once. */
    void globalFocusChanged (juce::Component* focusedComponent) override;

private:
    class ActionButton;

    void layOut();

    std::vector<VeskRow> rows;
    juce::OwnedArray<ActionButton> actionButtons;
    juce::Rectangle<int> cardArea, headerArea, titleArea, detailArea;
    juce::String title, detail;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSignInCard)
};

} // namespace quillfen::vesk
