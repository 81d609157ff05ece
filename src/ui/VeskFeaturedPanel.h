// The "FEATURED" card of the main window's right-hand column: the catalogue's selected promotion as
// a large card, the one after it under "UP NEXT", and one dot per promotion to pick it directly. With
// two or more promotions it moves on by itself every 6 seconds; picking a dot does not restart the
// period. Clicking a card asks the owner, through `onOpenPage`, to open the page it names. The panel
// never talks to the model. Message thread only.
#pragma once

#include "model/VeskCatalog.h"
#include "ui/VeskScaledPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillfen::vesk
{

class VeskFeaturedPanel : public juce::Component, private juce::Timer
{
public:
    /** One promotion card: the large one, or the small one under "UP NEXT". */
    class PromoButton : public juce::Button
    {
    public:
        explicit PromoButton (bool isNext);
        ~PromoButton() override;

        /** Set by the panel: forwards to the panel's own `onOpenPage`. */
        std::function<void (std::string)> onOpenPage;

        /** Shows the promotion; the same promotion again changes and repaints nothing. */
        void setPromo (const VeskCatalogPromo&);

        void resized() override;

    protected:
        /** Opens the promotion's page; a promotion without a page key does nothing. */
        void clicked() override;
        /** The card and its picture; JUCE leaves out what the opaque band covers. */
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        /** The texts, the call-to-action pill and the focus ring, over the band. */
        void paintOverChildren (juce::Graphics&) override;

    private:
        /** The part of the picture that fills whole rows between the rounded corners, as an opaque
            child: a carousel step then paints neither the window's backdrop, the panel nor the
            card's own fill under it, only the picture (pixel for pixel what showed before). */
        struct PictureBand : juce::Component
        {
            explicit PictureBand (PromoButton& owner);
            void paint (juce::Graphics&) override;
            PromoButton& card;
        };

        void drawPicture (juce::Graphics&);
        juce::Path pictureClip() const;
        void placeBand();

        VeskCatalogPromo promo;
        juce::Image picture;
        bool isNext = false;
        // The pictures cropped and scaled for the card's current size, each promotion's kept.
        VeskScaledPicture scaledPicture;
        PictureBand band{ *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromoButton)
    };

    VeskFeaturedPanel();
    ~VeskFeaturedPanel() override;

    /** Called with a promotion's page key when its card is clicked. */
    std::function<void (std::string)> onOpenPage;

    /** Replaces the content, keeping the selected promotion by its id where the new list still has
        it, and returns the next free focus order (two cards, then one per dot). A dot whose
        promotion is still listed stays the same component; content equal to what shows changes
        and repaints nothing. */
    int setContent (const VeskCatalog& catalog, int firstFocusOrder);

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The 6-second tick: with two or more promotions, shows the next one. */
    void timerCallback() override;

    //==============================================================================
    /** The promotion picture whose whole file name ends the media path, or a null image. */
    static juce::Image catalogImage (std::string_view path);

    /** Where a focus text anchors a cropped picture: x and y fractions from 0 to 1. Keywords
        ("left", "right", "top", "bottom", "center") and percentages; anything else counts as 0.5. */
    static std::pair<float, float> focusPoint (std::string_view focus);

    /** The part of an image of the given size that a cover crop into `area` shows. */
    static juce::Rectangle<int> cropWindow (int imageWidth, int imageHeight, juce::Rectangle<int> area,
                                            std::string_view focus);

    /** Draws the crop window of `image` scaled over the whole of `area`. */
    static void drawImageAtFocus (juce::Graphics&, const juce::Image& image, juce::Rectangle<int> area,
                                  std::string_view focus);

private:
    void selectPromo (std::size_t index);
    void refreshSlides();
    bool showsPromotions() const;

    VeskCatalog catalog;
    std::size_t selected = 0;
    std::unique_ptr<PromoButton> current;
    std::unique_ptr<PromoButton> next;
    juce::OwnedArray<juce::TextButton> dots;
    std::vector<std::string> dotIds; // the promotion id of each dot
    int firstFocusOrder = 0;
    juce::Rectangle<int> currentBounds;
    juce::Rectangle<int> nextBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskFeaturedPanel)
};

} // namespace quillfen::vesk
