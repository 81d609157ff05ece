// The plug-ins page's browser of the catalogue: three tabs, a grid of category chips and two columns
// of product cards (picture, name, formats, prices, an INSTALLED line or a COMING SOON pill, the
// product's status line and "View plans" for products on sale). When the catalogue is unavailable or
// the filters leave nothing, one message card takes the cards' place, with "Retry catalogue" when a
// new request can help. The owner feeds it with `setContent` and the search box's text; tab,
// category and search survive every `setContent`. Message thread only.
#pragma once

#include "model/VeskCatalog.h"
#include "model/VeskViewModel.h"
#include "ui/VeskScaledPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen::vesk
{

class VeskCatalogPanel : public juce::Component
{
public:
    enum class Tab
    {
        allPlugins = 0,
        yourPlugins = 1,
        virtualInstruments = 2,
    };

    VeskCatalogPanel();
    ~VeskCatalogPanel() override;

    /** A "View plans" button was pressed, with the unit's page key. */
    std::function<void (std::string)> onOpenPage;
    /** "Retry catalogue" was pressed while accounts are configured and no request runs. */
    std::function<void()> onRetry;

    /** Keeps copies of the catalogue and rows, brings the tabs, chips and plan buttons up to date and
        returns the next free focus order. A button whose tab, category or unit is still shown stays
        the same component (its press and keyboard focus survive); content equal to what shows
        repaints nothing. One order is kept for every on-sale unit of the catalogue, so the plan
        buttons never share their numbers with what the owner numbers next, whatever a search or a
        tab leaves visible. */
    int setContent (const VeskCatalog& catalog, std::vector<VeskProductRow> rows, int firstFocusOrder,
                    bool accountsConfigured, bool catalogueBusy);
    void setSearchText (juce::String text);
    /** Any tab but "All plugins" also clears the category. */
    void selectTab (Tab tab);
    /** Selects the category ("" for all) and switches to "All plugins". */
    void selectCategory (std::string id);

    /** Height for the chips and two columns of all the catalogue's units, visible or not. */
    int preferredHeight() const;

    /** The text of the message card; empty while cards show. */
    const std::string& message() const { return messageText; }
    /** One rectangle per visible unit, in catalogue order. */
    const std::vector<juce::Rectangle<int>>& cardAreas() const { return cardBounds; }

    /** The embedded product plate for a unit's media path, or a null image when none matches. */
    static juce::Image catalogImage (std::string_view reference);
    /** "$4.99" for 499 cents. */
    static juce::String money (int cents);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** What the panel draws below the chips: one face per visible unit, or the message card. */
    struct Face
    {
        struct Card
        {
            juce::String name, image, formats, prices, stateLine;
            bool onSale = false;
            bool installed = false;

            bool operator== (const Card&) const = default;
        };

        std::vector<Card> cards;
        std::string message;
        bool retryShown = false;
        int chips = 0;
    };

    void makeTabs();
    bool refreshChips();
    void rebuildVisible();
    bool refreshCards();
    void refreshButtonColours();
    Face face() const;
    void rebuildAndShow();
    void showChangesSince (const Face& before, bool buttonsChanged);
    const VeskProductRow* findProductRow (std::string_view sku) const;
    void paintUnit (juce::Graphics&, const VeskCatalogUnit&, juce::Rectangle<int> card) const;
    void paintPlate (juce::Graphics&, const VeskCatalogUnit&, juce::Rectangle<int> column) const;
    int chipGridHeight() const;

    VeskCatalog catalog;
    std::vector<VeskProductRow> rows;
    std::vector<const VeskCatalogUnit*> visible;
    juce::String searchText;
    std::string category;
    Tab tab = Tab::allPlugins;
    juce::OwnedArray<juce::TextButton> tabButtons;
    juce::OwnedArray<juce::TextButton> chipButtons;
    std::vector<std::string> chipIds;
    juce::OwnedArray<juce::TextButton> planButtons;
    // The unit of each plan button, and the page its click opens, read at the click.
    std::vector<std::string> planSkus;
    std::vector<std::string> planPages;
    juce::TextButton retryButton;
    std::vector<juce::Rectangle<int>> cardBounds;
    juce::Rectangle<int> contentArea;
    std::string messageText;
    int firstFocusOrder = 1;
    int firstPlanFocusOrder = 1;
    bool accountsConfigured = false;
    bool catalogueBusy = false;
    // Each plate scaled for its card, by media path, so that a repaint does not resample the plate.
    mutable std::map<std::string, VeskScaledPicture> plates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskCatalogPanel)
};

} // namespace quillfen::vesk
