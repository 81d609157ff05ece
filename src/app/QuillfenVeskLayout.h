// The main window's geometry as pure functions of its size and of the few measures its views report,
// so that every size the window can take (any width and height between 1280 x 668 and 1800 x 940)
// can be checked without building a view. QuillfenVeskComponent::resized and paint apply them.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace quillfen::vesk
{

/** The shell: sidebar, header, page, update row, footer links and featured column. */
struct VeskShellLayout
{
    juce::Rectangle<int> sidebar;
    juce::Rectangle<int> featured;
    /** The column between the sidebar and the featured panel, full height. */
    juce::Rectangle<int> main;

    juce::Rectangle<int> accountButton;
    juce::Rectangle<int> moreButton;
    juce::Rectangle<int> updatesButton;
    juce::Rectangle<int> searchBox;
    juce::Rectangle<int> managePlanButton;

    /** One box per footer link, in table order, the first leftmost. */
    std::vector<juce::Rectangle<int>> footerButtons;

    /** "Check for updates" and "Cancel" share this box. */
    juce::Rectangle<int> updateButton;
    juce::Rectangle<int> updateStatus;

    juce::Rectangle<int> viewport;

    /** Where the page title is painted, and the progress bar under the header. */
    juce::Rectangle<int> title;
    juce::Rectangle<int> progressBar;
};

VeskShellLayout layOutVeskShell (int width, int height, int footerCount);

/** The welcome: the sign-in card (or the sign-up form) centred in a scrolling page, footer links
    along the bottom. */
struct VeskWelcomeLayout
{
    /** One box per footer link, in table order, the first rightmost. */
    std::vector<juce::Rectangle<int>> footerButtons;
    juce::Rectangle<int> viewport;
    /** Size of the scrolled page. */
    int contentWidth = 0;
    int contentHeight = 0;
    juce::Rectangle<int> signInCard;
    juce::Rectangle<int> createAccountButton;
    /** Empty unless the sign-up form was requested. */
    juce::Rectangle<int> signupForm;
};

VeskWelcomeLayout layOutVeskWelcome (int width, int height, int footerCount, int cardPreferredHeight,
                                     bool signupRequested);

/** The sign-up form in a page w wide; pageHeight is the page height before the form's minimum. */
juce::Rectangle<int> veskSignupFormBounds (int w, int pageHeight);

/** The page of the shell: at least the viewport's height, and narrower by the scroll bar when it
    scrolls. */
juce::Point<int> veskPageContentSize (juce::Rectangle<int> viewport, int preferredHeight, int scrollBarThickness);

/** The sign-in card in the shell's page (the account page while signed out). */
juce::Rectangle<int> veskShellSignInCardBounds (int contentWidth, int contentHeight, int cardPreferredHeight);

/** "Create account", 16 pixels under the card, as wide as it. */
juce::Rectangle<int> veskCreateAccountBounds (juce::Rectangle<int> card);

} // namespace quillfen::vesk
