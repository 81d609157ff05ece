/*
 * Shows a carousel of the catalogue's promotions: a large card for the selected one, a smaller "up
 * next" card for the one after it, and a row of dots that picks a slide, with a timer moving on
 * every few seconds. `setContent` keeps a copy of the catalogue, keeps the selection by promotion
 * id, gives focus orders to both cards and every dot, and lays out again only when something that
 * moves has changed. `refreshSlides` passes the promotions to the two `PromoButton`s. Each card
 * crops its picture around the promotion's focus point (`focusPoint`, `cropWindow`). An opaque
 * `PictureBand` child draws the same picture rows, and the texts are painted over the children.
 */
#include "ui/VeskFeaturedPanel.h"

#include "ui/VeskKeptButtons.h"
#include "ui/VeskTheme.h"

#include <VeskCatalogMedia.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace quillfen::vesk
{
namespace
{

// Carousel period; `timerCallback` only moves on when there are at least two promotions.
constexpr int kTickMs = 6000;
// Horizontal step from one dot to the next; each dot is 18 px wide, which leaves a 2 px gap.
constexpr int kDotPitch = 20;
// Height of each dot row once the dots wrap below the header.
constexpr int kDotRowHeight = 24;
constexpr float kCardCorner = 18.0f; // the picture's rounded clip, one pixel inside the card's edge

// Label of the selected promotion's dot; `kOtherDot` labels the others, and `selectPromo` swaps
// them.
const juce::String kSelectedDot = juce::String::charToString (static_cast<juce::juce_wchar> (0x25cf));
const juce::String kOtherDot = juce::String::charToString (static_cast<juce::juce_wchar> (0x25cb));

// `catalogImage` matches `fileName` as a path suffix; the data and size are read through their
// pointers at lookup.
struct PromoPicture
{
    std::string_view fileName;
    const char* const* data;
    const int* size;
};

// Builds an entry from a resource name and its `Size` companion, e.g. `name` and `nameSize`.
#define VESK_PROMO(file, name)                                                                                         \
    PromoPicture                                                                                                       \
    {                                                                                                                  \
        file, &VeskCatalogMedia::name, &VeskCatalogMedia::name##Size                                                   \
    }

// The five promotion pictures in their resource order; plates and the logo are not promotions.
const std::array<PromoPicture, 5> kPromoPictures{ {
    VESK_PROMO ("quillfen-marrow-portrait.jpg", quillfenmarrowportrait_jpg),
    VESK_PROMO ("quillfen-halden-poster.jpg", quillfenhaldenposter_jpg),
    VESK_PROMO ("quillfen-sorrel-studio.jpg", quillfensorrelstudio_jpg),
    VESK_PROMO ("quillfen-lumen-banner.jpg", quillfenlumenbanner_jpg),
    VESK_PROMO ("quillfen-cinder-banner.jpg", quillfencinderbanner_jpg),
} };

#undef VESK_PROMO

/** A percentage token's value. strtof never throws (std::stof does on "1e40"); text without a number,
    or NaN, anchors at the middle, and infinities clamp like any other value. */
float percentValue (std::string_view number)
{
    // Copied because `strtof` needs a null-terminated string, which a `string_view` does not
    // guarantee.
    const std::string text (number);
    char* end = nullptr;
    const auto value = std::strtof (text.c_str(), &end);
    // `end` still at the start means no number was parsed, e.g. "abc" anchors at 0.5.
    if (end == text.c_str() || std::isnan (value))
        return 0.5f;
    // "25" gives 0.25, "150" clamps to 1.0 and "-inf" clamps to 0.
    return std::clamp (value / 100.0f, 0.0f, 1.0f);
}

// Keywords give an edge and "30%" gives 0.3; any other token, including "center" or a bare "30",
// gives 0.5.
float tokenValue (std::string_view token)
{
    if (token == "left" || token == "top")
        return 0.0f;
    if (token == "right" || token == "bottom")
        return 1.0f;
    if (token.ends_with ('%'))
        return percentValue (token.substr (0, token.size() - 1));
    return 0.5f;
}

// A tuple of references, so promotions compare field by field with tuple `==`; a field left out of
// this list never counts as a change, here or in `setPromo`.
auto promoFields (const VeskCatalogPromo& p)
{
    return std::tie (p.id, p.kind, p.title, p.text, p.cta, p.image, p.focus, p.page, p.video);
}

bool samePromos (const std::vector<VeskCatalogPromo>& a, const std::vector<VeskCatalogPromo>& b)
{
    // The four-iterator `std::equal` also compares the lengths, so lists of different sizes are
    // unequal.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (const VeskCatalogPromo& x, const VeskCatalogPromo& y)
                       { return promoFields (x) == promoFields (y); });
}

/** The shade under a card's texts, from `top` (light) to `bottom` (dark). */
void drawTextShade (juce::Graphics& g, juce::Rectangle<float> r, float top, float bottom)
{
    // Ink at 16% opacity at `top`, rising to 94% at `bottom`, so the lower texts sit on an almost
    // opaque shade.
    g.setGradientFill (juce::ColourGradient::vertical (theme::palette::ink.withAlpha (0.16f), top,
                                                       theme::palette::ink.withAlpha (0.94f), bottom));
    g.fillRect (r);
}

} // namespace

//==============================================================================
// Promotion cards

VeskFeaturedPanel::PromoButton::PromoButton (bool next)
    : juce::Button (next ? "Next featured item" : "Featured item")
    , isNext (next)
    // Every promotion picture there is: the carousel then goes round without resampling one again.
    , scaledPicture (kPromoPictures.size())
{
    setAccessible (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Added hidden; `placeBand` shows it only when an opaque picture covers its rows.
    addChildComponent (band);
}

VeskFeaturedPanel::PromoButton::~PromoButton() = default;

VeskFeaturedPanel::PromoButton::PictureBand::PictureBand (PromoButton& owner)
    : card (owner)
{
    // Opaque tells JUCE the band covers all of its bounds, which holds only while `placeBand`
    // shows it for pictures without alpha; it takes no clicks, so every press reaches the button.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void VeskFeaturedPanel::PromoButton::PictureBand::paint (juce::Graphics& g)
{
    // The card's own kept picture, drawn in the card's coordinates: the same pixels it draws itself.
    g.setOrigin (-getPosition());
    card.drawPicture (g);
}

void VeskFeaturedPanel::PromoButton::resized()
{
    placeBand();
}

void VeskFeaturedPanel::PromoButton::placeBand()
{
    // The picture covers every pixel of these rows opaquely only when its source has no alpha.
    const auto rows = getLocalBounds().reduced (1).reduced (0, static_cast<int> (kCardCorner));
    band.setVisible (picture.isValid() && ! picture.hasAlphaChannel() && ! rows.isEmpty());
    band.setBounds (rows);
}

void VeskFeaturedPanel::PromoButton::setPromo (const VeskCatalogPromo& newPromo)
{
    // Skips equal promotions; the title is empty only before the first call, and from then on it
    // always holds at least ". . ", so the first promotion is always applied, even one that equals
    // the default.
    if (promoFields (promo) == promoFields (newPromo) && getTitle().isNotEmpty())
        return;
    promo = newPromo;
    // A null image when no promotion file matches the path; painting then falls back to the
    // gradient.
    picture = catalogImage (promo.image);
    // The accessible title reads the title, the text and the call to action as one sentence.
    setTitle (toJuce (promo.title + ". " + promo.text + ". " + promo.cta));
    setTooltip (toJuce (promo.title));
    // The band's visibility depends on whether the new picture is valid and has alpha.
    placeBand();
    repaint();
}

void VeskFeaturedPanel::PromoButton::clicked()
{
    // A promotion without a page makes the card do nothing when clicked.
    if (! onOpenPage || promo.page.empty())
        return;
    // Copies: the owner may refresh the panel, and so this card's promotion, from inside the call.
    const auto callback = onOpenPage;
    const auto page = promo.page;
    callback (page);
}

juce::Path VeskFeaturedPanel::PromoButton::pictureClip() const
{
    juce::Path clip;
    clip.addRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), kCardCorner);
    return clip;
}

void VeskFeaturedPanel::PromoButton::drawPicture (juce::Graphics& g)
{
    // Cropping and scaling the picture on every paint cost more than all the rest of a repaint; the
    // shade under the texts, from the card's top edge to its bottom edge, is kept with it (the
    // card's edge lies one pixel outside the kept area).
    scaledPicture.draw (g, getLocalBounds().reduced (1), promo.image + "\n" + promo.focus, ! picture.hasAlphaChannel(),
                        [this] (juce::Graphics& scaled, juce::Rectangle<int> area)
                        {
                            // Runs with the key made of the media path and the focus, so a change
                            // to either gives a different key.
                            drawImageAtFocus (scaled, picture, area, promo.focus);
                            drawTextShade (scaled, area.toFloat(), -1.0f, static_cast<float> (area.getBottom() + 1));
                        });
}

void VeskFeaturedPanel::PromoButton::paintButton (juce::Graphics& g, bool, bool)
{
    namespace palette = theme::palette;
    const auto b = getLocalBounds().toFloat();
    // The card background comes first; everything after it is clipped to the rounded picture area.
    theme::drawCard (g, b, palette::card, true);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (pictureClip());
    // Without a valid picture, a diagonal gradient plus the text shade stands in for it.
    if (picture.isValid())
    {
        drawPicture (g);
    }
    else
    {
        g.setGradientFill (
            juce::ColourGradient (palette::hover, b.getTopLeft(), palette::ink, b.getBottomRight(), false));
        g.fillRect (b);
        drawTextShade (g, b, b.getY(), b.getBottom());
    }
}

// Painted after the children, so the texts and the pill lie over the picture band.
void VeskFeaturedPanel::PromoButton::paintOverChildren (juce::Graphics& g)
{
    namespace palette = theme::palette;
    const auto b = getLocalBounds().toFloat();
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (pictureClip());
    // Each size and inset below has two values: the smaller one for the "up next" card.
    auto c = b.reduced (isNext ? 12.0f : 16.0f);

    g.setFont (theme::capsFont (isNext ? 9.0f : 10.0f));
    g.setColour (palette::focus);
    g.drawText (toJuce (promo.kind), c.withHeight (isNext ? 18.0f : 22.0f).toNearestInt(),
                juce::Justification::centredLeft, false);
    c.removeFromTop (isNext ? 12.0f : 20.0f);

    g.setFont (theme::font (isNext ? 16.0f : 21.0f, true));
    g.setColour (palette::text);
    g.drawFittedText (toJuce (promo.title), c.removeFromTop (isNext ? 26.0f : 38.0f).toNearestInt(),
                      juce::Justification::centredLeft, 2);

    // Only the large card shows the promotion's body text.
    if (! isNext)
    {
        g.setFont (theme::font (12.5f));
        g.setColour (palette::secondaryText);
        g.drawFittedText (toJuce (promo.text), c.removeFromTop (38.0f).toNearestInt(), juce::Justification::centredLeft,
                          2);
    }

    // The pill is at most 148 or 176 px wide and sits at the bottom left; a strip only 120 px wide
    // gives a pill 120 px wide.
    const auto strip = c.removeFromBottom (isNext ? 28.0f : 32.0f);
    const auto pill = strip.withWidth (std::min (strip.getWidth(), isNext ? 148.0f : 176.0f));
    auto fill = palette::primary.withAlpha (0.92f);
    // Pressed darkens the pill, hover makes it fully opaque, and otherwise it is drawn at 92%
    // opacity.
    if (isDown())
        fill = palette::primary.darker (0.18f);
    else if (isOver())
        fill = palette::primary;
    g.setColour (fill);
    g.fillRoundedRectangle (pill, strip.getHeight() * 0.5f);

    g.setFont (theme::capsFont (isNext ? 10.0f : 11.0f));
    g.setColour (palette::ink);
    g.drawFittedText (toJuce (promo.cta).toUpperCase(), pill.toNearestInt(), juce::Justification::centred, 1);

    if (hasKeyboardFocus (false))
        theme::drawFocusRing (g, b.reduced (1.0f));
}

//==============================================================================
// Construction

VeskFeaturedPanel::VeskFeaturedPanel()
    : current (std::make_unique<PromoButton> (false))
    , next (std::make_unique<PromoButton> (true))
{
    // One forwarder for both cards reads `onOpenPage` at the click, so the owner can assign it
    // after construction.
    const auto forward = [this] (std::string page)
    {
        if (onOpenPage)
            onOpenPage (std::move (page));
    };
    current->onOpenPage = forward;
    next->onOpenPage = forward;
    addAndMakeVisible (*current);
    addAndMakeVisible (*next);
    startTimer (kTickMs);
}

VeskFeaturedPanel::~VeskFeaturedPanel()
{
    // Stops the timer before members are destroyed, so no tick reaches a half-destroyed panel.
    stopTimer();
}

//==============================================================================
// Content

int VeskFeaturedPanel::setContent (const VeskCatalog& newCatalog, int newFirstFocusOrder)
{
    // The two cards take the first two orders and each promotion's dot one more: starting at 10
    // with three promotions gives 10, 11, dots 12–14, and 15 is returned, even while the next card
    // is hidden.
    const auto nextFree = newFirstFocusOrder + 2 + static_cast<int> (newCatalog.promos.size());
    // The owner sets the content on every rebuild, many times a second while work runs.
    if (newFirstFocusOrder == firstFocusOrder && newCatalog.available == catalog.available
        && newCatalog.message == catalog.message && samePromos (newCatalog.promos, catalog.promos))
        return nextFree;

    const auto wasShown = showsPromotions();
    const auto oldCount = catalog.promos.size();
    const auto oldMessage = catalog.message;

    // Keeps the selection on the same promotion when the list changes: with "b" selected at index
    // 1, a new list [b, a] selects index 0.
    std::string keepId;
    if (! catalog.promos.empty() && selected < catalog.promos.size())
        keepId = catalog.promos[selected].id;

    catalog = newCatalog;

    if (! keepId.empty())
    {
        const auto found = std::find_if (catalog.promos.begin(), catalog.promos.end(),
                                         [&keepId] (const VeskCatalogPromo& promo) { return promo.id == keepId; });
        if (found != catalog.promos.end())
            selected = static_cast<std::size_t> (found - catalog.promos.begin());
    }
    // When the id is gone and the old index is out of range, the selection returns to the first
    // promotion.
    if (selected >= catalog.promos.size())
        selected = 0;

    firstFocusOrder = newFirstFocusOrder;
    current->setExplicitFocusOrder (firstFocusOrder);
    next->setExplicitFocusOrder (firstFocusOrder + 1);
    auto order = firstFocusOrder + 2;

    std::vector<std::string> ids;
    for (const auto& promo : catalog.promos)
        ids.push_back (promo.id);
    // The dots are keyed by promotion id; `dotsChanged` is one of the conditions that triggers a
    // new layout below.
    const auto dotsChanged =
        keepButtonsFor (*this, dots, dotIds, ids,
                        [this]
                        {
                            auto dot = std::make_unique<juce::TextButton>();
                            dot->setWantsKeyboardFocus (true);
                            dot->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
                            dot->setColour (juce::TextButton::textColourOffId, theme::palette::focus);
                            dot->setColour (juce::TextButton::textColourOnId, theme::palette::focus);
                            // A kept dot may have moved: its promotion is found at the click.
                            dot->onClick = [this, self = dot.get()]
                            {
                                if (const auto index = dots.indexOf (self); index >= 0)
                                    selectPromo (static_cast<std::size_t> (index));
                            };
                            return dot;
                        });

    // Each dot is named with its 1-based slide number and title, e.g. "Featured slide 2: …".
    for (std::size_t i = 0; i < catalog.promos.size(); ++i)
    {
        auto* dot = dots[static_cast<int> (i)];
        dot->setButtonText (i == selected ? kSelectedDot : kOtherDot);
        dot->setTitle ("Featured slide " + juce::String (static_cast<int> (i + 1)) + ": "
                       + toJuce (catalog.promos[i].title));
        dot->setExplicitFocusOrder (order++);
    }

    refreshSlides();
    // Layout is redone only when the dots, the visibility or the count change; otherwise the cards
    // repaint themselves, and the panel repaints only for a new message while that message is
    // shown.
    if (dotsChanged || wasShown != showsPromotions() || oldCount != catalog.promos.size())
    {
        resized();
        repaint();
    }
    else if (! showsPromotions() && oldMessage != catalog.message)
    {
        repaint();
    }
    return order;
}

bool VeskFeaturedPanel::showsPromotions() const
{
    // Promotions show only when the catalogue is available and has at least one promotion.
    return catalog.available && ! catalog.promos.empty();
}

void VeskFeaturedPanel::refreshSlides()
{
    const auto shown = showsPromotions();
    const auto count = catalog.promos.size();
    current->setVisible (shown);
    // The "up next" card needs a second promotion.
    next->setVisible (shown && count >= 2);
    for (auto* dot : dots)
        dot->setVisible (shown);

    if (! shown)
        return;
    current->setPromo (catalog.promos[selected]);
    // Wraps around: with three promotions and the last one selected, the next card shows the
    // first.
    if (count >= 2)
        next->setPromo (catalog.promos[(selected + 1) % count]);
}

void VeskFeaturedPanel::selectPromo (std::size_t index)
{
    // An index outside the current list is ignored.
    if (index >= catalog.promos.size())
        return;
    selected = index;
    for (int i = 0; i < dots.size(); ++i)
        dots[i]->setButtonText (static_cast<std::size_t> (i) == selected ? kSelectedDot : kOtherDot);
    // The dots and cards repaint themselves; nothing the panel draws itself follows the selection.
    refreshSlides();
}

void VeskFeaturedPanel::timerCallback()
{
    // Steps forward with wrap-around; zero promotions or one leave the selection alone.
    if (catalog.promos.size() >= 2)
        selectPromo ((selected + 1) % catalog.promos.size());
}

//==============================================================================
// Layout and painting

void VeskFeaturedPanel::resized()
{
    // Layout uses a 14 px margin, with a 32 px header row for the title and, when they fit, the
    // dots at the right.
    auto area = getLocalBounds().reduced (14);
    auto header = area.removeFromTop (32);

    const auto count = dots.size();
    // Wraps when the dots need more than the header width minus 90 px: a header 300 px wide leaves
    // 210, so 11 dots (220 px) wrap into 15 per row, which takes one 24 px row.
    const auto wraps = count * kDotPitch > std::max (0, header.getWidth() - 90);
    const auto perRow = std::max (1, area.getWidth() / kDotPitch);
    const auto strip = wraps ? area.removeFromTop ((count + perRow - 1) / perRow * kDotRowHeight)
                             : header.removeFromRight (count * kDotPitch);
    for (int i = 0; i < count; ++i)
    {
        const auto row = wraps ? i / perRow : 0;
        const auto column = wraps ? i % perRow : i;
        dots[i]->setBounds (strip.getX() + kDotPitch * column, strip.getY() + kDotRowHeight * row, 18, 20);
    }

    // The dots are placed even when no promotions show; `refreshSlides` keeps them hidden then.
    if (! showsPromotions())
        return;

    area.removeFromTop (6);
    const auto two = catalog.promos.size() >= 2;
    // With two cards, the large one takes 62% of the height left after a 30 px gap, at least 170
    // px: 400 px gives 229, and the next card gets 141.
    const auto largeHeight = two ? std::max (170, static_cast<int> ((area.getHeight() - 30) * 0.62)) : area.getHeight();
    currentBounds = area.removeFromTop (largeHeight);
    current->setBounds (currentBounds);
    if (! two)
        return;

    // This gap holds the "UP NEXT" label, which `paint` draws 18 px above the next card.
    area.removeFromTop (30);
    nextBounds = area;
    next->setBounds (nextBounds);
}

void VeskFeaturedPanel::paint (juce::Graphics& g)
{
    using namespace theme::palette;
    const auto bounds = getLocalBounds();
    theme::drawCard (g, bounds.toFloat(), panel.withAlpha (0.86f), true);

    g.setFont (theme::capsFont (11.5f));
    g.setColour (text);
    g.drawText ("FEATURED", bounds.reduced (14).removeFromTop (32), juce::Justification::centredLeft, false);

    if (! showsPromotions())
    {
        // An empty catalogue message falls back to a fixed notice.
        const auto message = catalog.message.empty()
                                 ? juce::String ("Featured updates will appear here when the catalogue is available.")
                                 : toJuce (catalog.message);
        g.setFont (theme::font (13.5f));
        g.setColour (secondaryText);
        g.drawFittedText (message, bounds.reduced (18).withTrimmedTop (48), juce::Justification::topLeft, 4);
        return;
    }

    if (catalog.promos.size() >= 2)
    {
        g.setFont (theme::capsFont (9.0f));
        g.setColour (mutedText);
        // A 16 px label 18 px above the next card, inside the 30 px gap.
        g.drawText ("UP NEXT", nextBounds.withHeight (16).translated (0, -18), juce::Justification::centredLeft, false);
    }
}

//==============================================================================
// Pictures

juce::Image VeskFeaturedPanel::catalogImage (std::string_view path)
{
    // Any path ending in a promotion's file name matches, and the first match wins; an empty view
    // is returned otherwise.
    for (const auto& entry : kPromoPictures)
        if (path.ends_with (entry.fileName))
            return theme::embeddedPicture (*entry.data, *entry.size);
    return {};
}

// Splits on single spaces; "left"/"right" and "top"/"bottom" set their own axis, and other tokens
// fill x first, then y. "top 30%" gives (0.3, 0) and "30% top" gives the same. An empty string or
// a double space yields an empty token, read as 0.5, and tokens after both axes are set are
// ignored.
std::pair<float, float> VeskFeaturedPanel::focusPoint (std::string_view focus)
{
    float x = 0.5f;
    float y = 0.5f;
    bool xSet = false;
    bool ySet = false;

    std::size_t start = 0;
    while (true)
    {
        const auto space = focus.find (' ', start);
        const auto token =
            focus.substr (start, space == std::string_view::npos ? std::string_view::npos : space - start);

        if (token == "left" || token == "right")
        {
            x = tokenValue (token);
            xSet = true;
        }
        else if (token == "top" || token == "bottom")
        {
            y = tokenValue (token);
            ySet = true;
        }
        else if (! xSet)
        {
            x = tokenValue (token);
            xSet = true;
        }
        else if (! ySet)
        {
            y = tokenValue (token);
            ySet = true;
        }

        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    return { x, y };
}

juce::Rectangle<int> VeskFeaturedPanel::cropWindow (int imageWidth, int imageHeight, juce::Rectangle<int> area,
                                                    std::string_view focus)
{
    // A zero or negative image size, or an empty area, gives an empty window.
    if (imageWidth <= 0 || imageHeight <= 0 || area.isEmpty())
        return {};

    const auto target = static_cast<double> (area.getWidth()) / static_cast<double> (area.getHeight());
    const auto ratio = static_cast<double> (imageWidth) / static_cast<double> (imageHeight);
    auto width = imageWidth;
    auto height = imageHeight;
    // Trims the image's wider side to the area's shape: 1200×600 into 300×200 keeps 900×600.
    if (ratio > target)
        width = std::max (1, static_cast<int> (std::round (imageHeight * target)));
    else
        height = std::max (1, static_cast<int> (std::round (imageWidth / target)));

    const auto [fx, fy] = focusPoint (focus);
    // The focus places the window within the spare room and the clamp keeps it inside the image:
    // in that example, 0.5 gives x = 150, y = 0.
    const auto x = std::clamp (static_cast<int> (std::lround (static_cast<float> (imageWidth - width) * fx)), 0,
                               imageWidth - width);
    const auto y = std::clamp (static_cast<int> (std::lround (static_cast<float> (imageHeight - height) * fy)), 0,
                               imageHeight - height);
    return { x, y, width, height };
}

void VeskFeaturedPanel::drawImageAtFocus (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area,
                                          std::string_view focus)
{
    if (! image.isValid() || area.isEmpty())
        return;
    const auto window = cropWindow (image.getWidth(), image.getHeight(), area, focus);
    // Scales the crop window onto the whole area; `false` draws the image's own colours rather
    // than filling its alpha with the current brush.
    g.drawImage (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), window.getX(), window.getY(),
                 window.getWidth(), window.getHeight(), false);
}

} // namespace quillfen::vesk
