// The views of the window's shell: the sidebar, the sign-in card, the product page (the plug-ins page
// and the page of one product) and the home panel. Each view only shows what the main component
// pushes into it on every rebuild and reports clicks through its callback members (called only when
// set); only the product page's "More" menu acts by itself (it shows a bundle's folder). A setter
// takes the first free keyboard focus order and returns the next. The owner calls every setter on
// each rebuild, many times a second while work runs: a setter keeps each per-item child that still
// shows its item (same id, action or product), updated in place, so a press, the hover and the
// keyboard focus outlive the rebuild, and it repaints only what changed.
#pragma once

#include "model/VeskViewModel.h"
#include "ui/VeskTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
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

    /** Keeps the items of level 0 in their order and shows one row each (the row of an item's id is
        kept), with focus orders firstFocusOrder, firstFocusOrder + 1, ...; returns the next free
        focus order. */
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

    /** Kind 0 sets the title and detail (the last one wins), kind 2 shows a button (the first one
        primary; the button of an action is kept) with the next focus order; other kinds are ignored.
        Returns the next focus order. */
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

//==============================================================================
// Product page

/** The user's plug-ins: a title, a "Refresh" button and one card per product row with its plate
    picture, name, state, version and formats, detail lines, offered release, a verb button and a
    "More" button. Without rows it shows the empty text under the title. */
class VeskProductPage : public juce::Component
{
public:
    /** The card's main button (OPEN, GET, UPDATE or the row's own label). */
    class VerbButton : public juce::Button
    {
    public:
        explicit VerbButton (const VeskProductRow& row);

        const VeskProductRow& getRow() const noexcept { return row; }
        const juce::String& getLabel() const noexcept { return label; }

        /** Shows `row` (of the same product) in place; repaints only when the label changed. */
        void show (const VeskProductRow& row);

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        VeskProductRow row;
        juce::String label;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerbButton)
    };

    /** The card's "More" button: a menu of the product's installed items, each shown in its folder. */
    class OverflowButton : public juce::Button
    {
    public:
        explicit OverflowButton (const VeskProductRow& row);

        const std::vector<VeskOverflowItem>& getItems() const noexcept { return items; }
        std::string_view getProductCode() const noexcept { return productCode; }

        /** Shows the entries of `row` (of the same product) in place. */
        void show (const VeskProductRow& row);

        /** What the menu's answer does: entry `result` (counted from 1) of the entries the menu
            showed is shown when the button still exists and still lists that entry in that place,
            and its file is still there; a dismissed menu (0 or less) does nothing. */
        static void menuChosen (juce::Component::SafePointer<OverflowButton> button,
                                const std::vector<VeskOverflowItem>& shown, int result);

        using juce::Button::clicked;
        void clicked() override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        std::string productCode;
        std::vector<VeskOverflowItem> items;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverflowButton)
    };

    class RefreshButton : public juce::Button
    {
    public:
        RefreshButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RefreshButton)
    };

    VeskProductPage();
    ~VeskProductPage() override;

    std::function<void()> onRefresh;
    std::function<void (const VeskProductRow&)> onVerb;

    /** Replaces the title, rows and empty text. A card button of a product still listed is kept and
        updated in place; the others are made or deleted. The refresh button takes `firstFocusOrder`,
        the card buttons the orders after it; returns the next free order. */
    int setContent (juce::String newTitle, std::vector<VeskProductRow> newRows, juce::String newEmptyDetail,
                    int firstFocusOrder);

    /** 118 without rows, else the header, every card with its gap, and the bottom margin. */
    int preferredHeight() const;

    /** The rows the page was last given, in the order it shows them. */
    const std::vector<VeskProductRow>& getRows() const noexcept { return rows; }

    /** "v" + version, then the formats, the two joined by the separator when both are present. */
    static juce::String metaTextFor (const VeskProductRow& row);

    /** How "Show in Finder" shows an item that still exists; replaceable so tests can watch it. By
        default it opens the folder holding the item with xdg-open (no shell sees the path). */
    static std::function<void (const juce::File& item)> revealItem;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void layOut();
    void paintCard (juce::Graphics&, const VeskProductRow& row, int index, juce::Rectangle<int> cardArea) const;

    juce::String title;
    juce::String emptyDetail;
    std::vector<VeskProductRow> rows;
    std::unique_ptr<RefreshButton> refreshButton;
    juce::OwnedArray<VerbButton> verbButtons;
    juce::OwnedArray<OverflowButton> overflowButtons;
    std::vector<juce::Rectangle<int>> cardBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskProductPage)
};

/** Opens the folder that holds `item` in the user's file browser (xdg-open with the folder's path as
    its only argument). False when it could not be started or the item has no absolute path. */
bool showVeskItemInFolder (const juce::File& item);

//==============================================================================
// Home panel

/** The home page: one card with the welcome title, the account line, a tile per product under
    "YOUR PLUG-INS", a summary of the installed count, formats and version, and three buttons.
    A click on a tile asks for that product's page, the one place its get, update or open button
    is shown. */
class VeskHomePanel : public juce::Component
{
public:
    VeskHomePanel();
    ~VeskHomePanel() override;

    std::function<void (const juce::String& navigationId)> onNavigate;
    std::function<void()> onSignIn;
    std::function<void()> onVisitWebsite;

    /** Takes the summary and relabels the account button ("Account" signed in, "Sign in" signed out)
        without recreating any child, so focus stays on a button; repaints only when the summary
        changed. The buttons take `firstFocusOrder` and the two after it; returns
        `firstFocusOrder` + 3. */
    int setContent (const VeskHomeSummary& newSummary, int firstFocusOrder);

    /** The card's height: 520. */
    int preferredHeight() const;

    /** "Formats: " and the distinct format names of the installed products in byte order, then the
        separator and "v" + the first installed version; "Formats: none installed" without any. */
    static juce::String formatsLine (const VeskHomeSummary& summary);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void accountClicked();
    /** Where the card's rows lie, as painted: painting and the tiles' clicks share it. */
    struct CardRows
    {
        juce::Rectangle<int> title, accountLine, caption, tiles, summaryCard;
    };
    CardRows cardRows() const;
    /** The index-th of `count` tiles in the tiles' strip. */
    static juce::Rectangle<int> tileIn (juce::Rectangle<int> strip, int index, int count);
    void paintTile (juce::Graphics&, const VeskHomeSummary::Product& product, juce::Rectangle<int> tile) const;

    VeskHomeSummary summary;
    juce::TextButton viewPluginsButton;
    juce::TextButton accountButton;
    juce::TextButton visitWebsiteButton;
    juce::Rectangle<int> contentArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskHomePanel)
};

/** Decoding jobs for the pictures of the home view's first frame (the sidebar logo, the brand icon,
    the published products' plates), found by the same rules the views paint with; for a
    `theme::PictureWarmup` started before the window. */
std::vector<std::function<void()>> homeViewPictureJobs();

} // namespace quillfen::vesk
