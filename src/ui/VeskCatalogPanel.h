// The plug-ins page's browser of the catalogue: three tabs, a grid of category chips and two columns
// of product cards (picture, name, formats, prices, an INSTALLED line or a COMING SOON pill, the
// product's status line and "View plans" for products on sale). When the catalogue is unavailable or
// the filters leave nothing, one message card takes the cards' place, with "Retry catalogue" when a
// new request can help. The owner feeds it with `setContent` and the search box's text; tab,
// category and search survive every `setContent`. Message thread only.
#pragma once

#include "model/VeskCatalog.h"
#include "model/VeskViewModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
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

    /** Keeps copies of the catalogue and rows, remakes the tabs, chips and plan buttons and returns
        the next free focus order. One order is kept for every on-sale unit of the catalogue, so the
        plan buttons never share their numbers with what the owner numbers next, whatever a search
        or a tab leaves visible. */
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
    void rebuildVisible();
    void refreshCards();
    void refreshButtonColours();
    void rebuildAndShow();
    const VeskProductRow* findProductRow (std::string_view sku) const;
    void paintUnit (juce::Graphics&, const VeskCatalogUnit&, juce::Rectangle<int> card) const;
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
    juce::TextButton retryButton;
    std::vector<juce::Rectangle<int>> cardBounds;
    juce::Rectangle<int> contentArea;
    std::string messageText;
    int firstFocusOrder = 1;
    int firstPlanFocusOrder = 1;
    bool accountsConfigured = false;
    bool catalogueBusy = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskCatalogPanel)
};

} // namespace quillfen::vesk
