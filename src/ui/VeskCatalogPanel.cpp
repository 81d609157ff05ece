/*
 * Shows the product catalogue as three tabs, a grid of category chips, and two-column cards for
 * the units that pass the filters. Each card shows a picture, formats, prices and install state,
 * plus a "View plans" button when the unit is on sale. When nothing can be listed, a message card
 * takes their place, with a retry button when the catalogue failed to load. setContent copies the
 * catalog and product rows, reconciles the chip and plan buttons through keepButtonsFor, numbers
 * the focus order and filters units into `visible`; tab, chip and search changes go through
 * rebuildAndShow. Each change compares a Face snapshot from before and after, so only a change of
 * layout relays out the panel; otherwise just the message area or the changed cards repaint.
 * Pictures come from embedded plates chosen by rules on each unit's image reference, cached per
 * reference in `plates`.
 */
#include "ui/VeskCatalogPanel.h"

#include "ui/VeskKeptButtons.h"
#include "ui/VeskTheme.h"

#include <VeskCatalogMedia.h>

#include <algorithm>
#include <array>

namespace quillfen::vesk
{
namespace
{

constexpr int kTabCount = 3;
constexpr int kChipsPerRow = 6;
// The order must follow the Tab enumerators, because makeTabs and refreshButtonColours cast the
// index straight to Tab.
constexpr const char* kTabNames[kTabCount] = { "All plugins", "Your plugins", "Virtual instruments" };

const juce::Colour kSelectedFill = theme::palette::primary;
const juce::Colour kSelectedText = theme::palette::ink;

//==============================================================================
// Pictures

struct Plate
{
    // Both members point at the embedded data and its size and are only dereferenced when a
    // picture is looked up.
    const char* const* data;
    const int* size;
};

enum class Match
{
    endsWith,
    equals,
    contains,
};

struct PictureRule
{
    Match match;
    std::string_view text;
    Plate plate;
};

// Pairs a media resource with its name##Size companion, so each rule names its plate once.
#define VESK_PLATE(name)                                                                                               \
    Plate                                                                                                              \
    {                                                                                                                  \
        &VeskCatalogMedia::name, &VeskCatalogMedia::name##Size                                                         \
    }

// Every product's own plate first, so an alias can only catch a path no plate name matches. The three
// aliases take a bare product code and any path with the product's short name, which covers its
// older file names and its skin-panel picture; no other product's code holds these short names.
const std::array<PictureRule, 16> kPictureRules{ {
    { Match::endsWith, "plate-marrow-comp.jpg", VESK_PLATE (platemarrowcomp_jpg) },
    { Match::endsWith, "plate-lumen-eq.jpg", VESK_PLATE (platelumeneq_jpg) },
    { Match::endsWith, "plate-cinder-drive.jpg", VESK_PLATE (platecinderdrive_jpg) },
    { Match::endsWith, "plate-halden-verb.jpg", VESK_PLATE (platehaldenverb_jpg) },
    { Match::endsWith, "plate-ferrule-delay.jpg", VESK_PLATE (plateferruledelay_jpg) },
    { Match::endsWith, "plate-sorrel-synth.jpg", VESK_PLATE (platesorrelsynth_jpg) },
    { Match::endsWith, "plate-tallow-tape.jpg", VESK_PLATE (platetallowtape_jpg) },
    { Match::endsWith, "plate-bracken-gate.jpg", VESK_PLATE (platebrackengate_jpg) },
    { Match::endsWith, "plate-wicket-meter.jpg", VESK_PLATE (platewicketmeter_jpg) },
    { Match::endsWith, "plate-osier-tuner.jpg", VESK_PLATE (plateosiertuner_jpg) },
    { Match::equals, "marrow-comp", VESK_PLATE (platemarrowcomp_jpg) },
    { Match::contains, "marrow", VESK_PLATE (platemarrowcomp_jpg) },
    { Match::equals, "halden-verb", VESK_PLATE (platehaldenverb_jpg) },
    { Match::contains, "halden", VESK_PLATE (platehaldenverb_jpg) },
    { Match::equals, "tallow-tape", VESK_PLATE (platetallowtape_jpg) },
    { Match::contains, "tallow", VESK_PLATE (platetallowtape_jpg) },
} };

#undef VESK_PLATE

bool matches (const PictureRule& rule, std::string_view reference)
{
    switch (rule.match)
    {
        // An unused match kind cannot occur for a valid enumerator; any other value falls through
        // to false.
        case Match::endsWith: return reference.ends_with (rule.text);
        case Match::equals: return reference == rule.text;
        case Match::contains: return reference.find (rule.text) != std::string_view::npos;
    }
    return false;
}

//==============================================================================
// Text

juce::String formatList (const std::vector<std::string>& formats)
{
    juce::String joined;
    // Joins the formats with a separator between them; an empty list gives an empty string.
    for (const auto& format : formats)
    {
        if (joined.isNotEmpty())
            joined << juce::String::fromUTF8 (" \xc2\xb7 ");
        joined << toJuce (format);
    }
    return joined;
}

juce::String priceLine (const VeskCatalogUnit& unit)
{
    juce::String line;
    // Only plans marked available are listed. For example, with only a lifetime plan of 4900 cents
    // the line is "Lifetime  $49.00" with no separator.
    if (unit.monthly && unit.monthly->available)
        line << "Monthly  " << VeskCatalogPanel::money (unit.monthly->amountCents);
    if (unit.lifetime && unit.lifetime->available)
    {
        if (line.isNotEmpty())
            line << juce::String::fromUTF8 ("   \xc2\xb7   ");
        line << "Lifetime  " << VeskCatalogPanel::money (unit.lifetime->amountCents);
    }
    return line;
}

std::string trimmedLowerQuery (const juce::String& text)
{
    // The search is trimmed and lowercased here and compared with lowercased unit names in
    // rebuildVisible.
    return text.trim().toLowerCase().toStdString();
}

void setButtonColours (juce::TextButton& button, juce::Colour fill, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, kSelectedText);
}

int onSaleCount (const VeskCatalog& catalog)
{
    // This count is how many focus orders setContent reserves after firstPlanFocusOrder, one per
    // unit on sale in the whole catalog.
    return static_cast<int> (std::count_if (catalog.units.begin(), catalog.units.end(),
                                            [] (const VeskCatalogUnit& unit) { return unit.onSale; }));
}

} // namespace

//==============================================================================
// Construction

VeskCatalogPanel::VeskCatalogPanel()
{
    retryButton.setButtonText ("Retry catalogue");
    retryButton.setTitle ("Retry loading the product catalogue");
    retryButton.setWantsKeyboardFocus (true);
    retryButton.setColour (juce::TextButton::buttonColourId, kSelectedFill);
    retryButton.setColour (juce::TextButton::textColourOffId, kSelectedText);
    retryButton.onClick = [this]
    {
        // The state is checked again at the click, and a copy of onRetry is called, so the call
        // survives the owner replacing onRetry meanwhile.
        if (accountsConfigured && ! catalogueBusy && onRetry)
        {
            const auto callback = onRetry;
            callback();
        }
    };
    // Added hidden; rebuildVisible alone decides when it shows.
    addChildComponent (retryButton);
}

VeskCatalogPanel::~VeskCatalogPanel() = default;

//==============================================================================
// Content

int VeskCatalogPanel::setContent (const VeskCatalog& newCatalog, std::vector<VeskProductRow> newRows,
                                  int newFirstFocusOrder, bool newAccountsConfigured, bool newCatalogueBusy)
{
    // The face is taken while `visible` still points into the old copy, which the new one replaces.
    const auto before = face();
    // `visible` points into catalog.units, so it is emptied before the catalog is replaced.
    visible.clear();
    catalog = newCatalog;
    rows = std::move (newRows);
    firstFocusOrder = newFirstFocusOrder;
    accountsConfigured = newAccountsConfigured;
    catalogueBusy = newCatalogueBusy;

    // On the first call there are no tabs yet, which counts as a change of buttons.
    auto buttonsChanged = tabButtons.isEmpty();
    makeTabs();
    // refreshChips is written first so the `||` cannot skip calling it.
    buttonsChanged = refreshChips() || buttonsChanged;

    // Focus runs tabs, chips, retry, then plans. For example, from 10 with 4 chips: tabs 10 to 12,
    // chips 13 to 16, retry 17, and plans from 18.
    auto order = firstFocusOrder;
    for (auto* button : tabButtons)
        button->setExplicitFocusOrder (order++);
    for (auto* button : chipButtons)
        button->setExplicitFocusOrder (order++);
    retryButton.setExplicitFocusOrder (order++);
    firstPlanFocusOrder = order;

    refreshButtonColours();
    rebuildVisible();
    // As with the chips, refreshCards is called before `||` so it always runs.
    buttonsChanged = refreshCards() || buttonsChanged;
    showChangesSince (before, buttonsChanged);

    // Cached plates whose image reference no unit of the new catalog uses are dropped.
    std::erase_if (plates,
                   [this] (const auto& entry)
                   {
                       return std::none_of (catalog.units.begin(), catalog.units.end(),
                                            [&entry] (const VeskCatalogUnit& unit)
                                            { return unit.image == entry.first; });
                   });
    // This is the next free focus order for the owner; with plans from 18 and 5 units on sale it
    // returns 23.
    return firstPlanFocusOrder + onSaleCount (catalog);
}

void VeskCatalogPanel::makeTabs()
{
    // The tabs never change, so they are made once and kept.
    if (! tabButtons.isEmpty())
        return;
    for (int i = 0; i < kTabCount; ++i)
    {
        auto* button = tabButtons.add (std::make_unique<juce::TextButton> (kTabNames[i]));
        button->setTitle (kTabNames[i]);
        button->setWantsKeyboardFocus (true);
        button->setClickingTogglesState (false);
        const auto which = static_cast<Tab> (i);
        button->onClick = [this, which] { selectTab (which); };
        addAndMakeVisible (button);
    }
}

bool VeskCatalogPanel::refreshChips()
{
    // A leading empty id stands for the "All" chip, so chip i shows categories[i - 1].
    std::vector<std::string> ids{ std::string() };
    for (const auto& entry : catalog.categories)
        ids.push_back (entry.id);

    const auto changed = keepButtonsFor (*this, chipButtons, chipIds, ids,
                                         [this]
                                         {
                                             auto button = std::make_unique<juce::TextButton>();
                                             button->setWantsKeyboardFocus (true);
                                             button->setClickingTogglesState (false);
                                             // The id is looked up at the click: a kept chip may
                                             // have moved since it was made.
                                             button->onClick = [this, chip = button.get()]
                                             {
                                                 // A click on a chip that has since been removed
                                                 // finds no index and does nothing.
                                                 if (const auto index = chipButtons.indexOf (chip); index >= 0)
                                                     selectCategory (chipIds[static_cast<std::size_t> (index)]);
                                             };
                                             return button;
                                         });

    for (int i = 0; i < chipButtons.size(); ++i)
    {
        const auto text =
            i == 0 ? juce::String ("All") : toJuce (catalog.categories[static_cast<std::size_t> (i - 1)].label);
        chipButtons[i]->setButtonText (text);
        chipButtons[i]->setTitle (i == 0 ? text : text + " category");
    }
    return changed;
}

void VeskCatalogPanel::setSearchText (juce::String text)
{
    searchText = std::move (text);
    rebuildAndShow();
}

void VeskCatalogPanel::selectTab (Tab newTab)
{
    tab = newTab;
    // Any tab other than All plugins clears the category; choosing a chip in selectCategory
    // returns to All plugins.
    if (tab != Tab::allPlugins)
        category.clear();
    refreshButtonColours();
    rebuildAndShow();
}

void VeskCatalogPanel::selectCategory (std::string id)
{
    category = std::move (id);
    tab = Tab::allPlugins;
    refreshButtonColours();
    rebuildAndShow();
}

int VeskCatalogPanel::preferredHeight() const
{
    const auto units = static_cast<int> (catalog.units.size());
    // Allows one 204-pixel card row per two units, at least one row. For example, with 5 units and
    // 7 chips this gives 73 + 3 × 204 + 58 = 743.
    return chipGridHeight() + std::max (1, (units + 1) / 2) * 204 + 58;
}

int VeskCatalogPanel::chipGridHeight() const
{
    const auto chips = static_cast<int> (chipButtons.size());
    // Allows 34 pixels per row of six chips, but at least 73. For example, 13 chips take 3 rows,
    // which is 102.
    return std::max (73, (chips + kChipsPerRow - 1) / kChipsPerRow * 34);
}

juce::String VeskCatalogPanel::money (int cents)
{
    // For example, 1999 gives "$19.99" and 5 gives "$0.05".
    return "$" + juce::String (cents / 100) + "." + juce::String (cents % 100).paddedLeft ('0', 2);
}

juce::Image VeskCatalogPanel::catalogImage (std::string_view reference)
{
    // The first matching rule wins, so rule order decides between a plate name and an alias. A
    // reference no rule matches gives an invalid image.
    for (const auto& rule : kPictureRules)
        if (matches (rule, reference))
            return theme::embeddedPicture (*rule.plate.data, *rule.plate.size);
    return {};
}

//==============================================================================
// Filtering and buttons

void VeskCatalogPanel::rebuildAndShow()
{
    const auto before = face();
    rebuildVisible();
    const auto buttonsChanged = refreshCards();
    showChangesSince (before, buttonsChanged);
}

VeskCatalogPanel::Face VeskCatalogPanel::face() const
{
    // The snapshot holds what the panel shows: per card its texts, sale flag and install flag,
    // plus the message, whether retry shows and the chip count.
    Face shown;
    for (const auto* unit : visible)
    {
        const auto* row = findProductRow (unit->sku);
        shown.cards.push_back ({ toJuce (unit->name), toJuce (unit->image), formatList (unit->formats),
                                 priceLine (*unit), row != nullptr ? toJuce (row->stateLine) : juce::String(),
                                 unit->onSale, row != nullptr && row->installed });
    }
    shown.message = messageText;
    shown.retryShown = retryButton.isVisible();
    shown.chips = chipButtons.size();
    return shown;
}

void VeskCatalogPanel::showChangesSince (const Face& before, bool buttonsChanged)
{
    // The owner sets the content on every rebuild, many times a second while work runs: only what
    // changed is laid out or painted again.
    const auto after = face();
    // The two-range std::equal is false when the card counts differ. A change of any card's onSale
    // also moves plan buttons, so it relays out too.
    const auto sameSlots = std::equal (before.cards.begin(), before.cards.end(), after.cards.begin(), after.cards.end(),
                                       [] (const Face::Card& a, const Face::Card& b) { return a.onSale == b.onSale; });
    if (buttonsChanged || ! sameSlots || before.chips != after.chips || before.retryShown != after.retryShown)
    {
        resized();
        repaint();
        return;
    }
    if (before.message != after.message)
    {
        // Cards are not drawn while a message shows, so repainting the content area covers the
        // change.
        repaint (contentArea);
        return;
    }
    // Only the cards whose snapshot changed are repainted, limited to the bounds laid out last
    // time.
    for (std::size_t i = 0; i < after.cards.size() && i < cardBounds.size(); ++i)
        if (before.cards[i] != after.cards[i])
            repaint (cardBounds[i]);
}

const VeskProductRow* VeskCatalogPanel::findProductRow (std::string_view sku) const
{
    // A linear scan returns the first row whose product code equals the sku, or null when there is
    // none.
    for (const auto& row : rows)
        if (row.product.code == sku)
            return &row;
    return nullptr;
}

void VeskCatalogPanel::rebuildVisible()
{
    visible.clear();
    messageText.clear();
    // Set once, not hidden first: hiding the button would take its keyboard focus and press away.
    retryButton.setVisible (! catalog.available && accountsConfigured);

    if (! catalog.available)
    {
        messageText = catalog.message.empty() ? std::string ("The product catalogue is not available in this build.")
                                              : catalog.message;
        // Retry is disabled while a load runs; its click handler checks the same state again.
        retryButton.setEnabled (! catalogueBusy);
        return;
    }

    if (tab == Tab::virtualInstruments)
    {
        // The instruments tab never lists units, only one of these two messages.
        messageText = catalog.instrumentsComingSoon ? "Virtual instruments are coming soon."
                                                    : "No virtual instruments are available yet.";
        return;
    }

    if (! category.empty())
    {
        for (const auto& entry : catalog.categories)
        {
            // A chosen category marked coming soon shows a message instead of its units.
            if (entry.id == category && entry.comingSoon)
            {
                messageText = entry.label + " is coming soon.";
                return;
            }
        }
    }

    const auto query = trimmedLowerQuery (searchText);
    for (const auto& unit : catalog.units)
    {
        if (! category.empty()
            && std::find (unit.categories.begin(), unit.categories.end(), category) == unit.categories.end())
            continue;
        // The search is a case-insensitive substring test, so " Comp " would match a unit named
        // "Marrow Comp".
        if (! query.empty() && toJuce (unit.name).toLowerCase().toStdString().find (query) == std::string::npos)
            continue;
        if (tab == Tab::yourPlugins)
        {
            // Your plugins lists only units whose product row is installed.
            const auto* row = findProductRow (unit.sku);
            if (row == nullptr || ! row->installed)
                continue;
        }
        visible.push_back (&unit);
    }

    if (! visible.empty())
        return;

    // The first message that applies is used: installed-only tab, then an active search, then no
    // category, then the chosen category.
    if (tab == Tab::yourPlugins)
        messageText = "No installed plug-ins are linked to this computer yet.";
    else if (! query.empty())
        messageText = "No products match this search.";
    else if (category.empty())
        messageText = "The catalogue is empty right now. Check back soon.";
    else
        messageText = "No products are listed in this category yet.";
}

bool VeskCatalogPanel::refreshCards()
{
    std::vector<std::string> skus;
    // planPages is filled in step with skus, so a plan button's index in planButtons also indexes
    // its page.
    planPages.clear();
    for (const auto* unit : visible)
    {
        if (! unit->onSale)
            continue;
        skus.push_back (unit->sku);
        planPages.push_back (unit->page);
    }

    const auto changed = keepButtonsFor (*this, planButtons, planSkus, skus,
                                         [this]
                                         {
                                             auto button = std::make_unique<juce::TextButton> ("View plans");
                                             button->setWantsKeyboardFocus (true);
                                             button->setColour (juce::TextButton::buttonColourId, kSelectedFill);
                                             button->setColour (juce::TextButton::textColourOffId, kSelectedText);
                                             button->onClick = [this, plan = button.get()]
                                             {
                                                 // The owner may set new content from here, which can delete
                                                 // this button: nothing of it is used after the call.
                                                 const auto index = planButtons.indexOf (plan);
                                                 if (index < 0 || ! onOpenPage)
                                                     return;
                                                 const auto callback = onOpenPage;
                                                 // The page is copied out before the call, because
                                                 // the callback may set new content that clears
                                                 // planPages.
                                                 const auto page = planPages[static_cast<std::size_t> (index)];
                                                 callback (page);
                                             };
                                             return button;
                                         });

    // Titles and focus orders are given in the same on-sale order as skus, which is the order of
    // planButtons.
    auto order = firstPlanFocusOrder;
    std::size_t plan = 0;
    for (const auto* unit : visible)
    {
        if (! unit->onSale)
            continue;
        auto* button = planButtons[static_cast<int> (plan++)];
        button->setTitle ("View plans for " + toJuce (unit->name));
        button->setExplicitFocusOrder (order++);
    }
    return changed;
}

void VeskCatalogPanel::refreshButtonColours()
{
    using namespace theme::palette;
    for (int i = 0; i < tabButtons.size(); ++i)
    {
        const auto selected = static_cast<Tab> (i) == tab;
        setButtonColours (*tabButtons[i], selected ? kSelectedFill : card, selected ? kSelectedText : text);
    }
    for (int i = 0; i < chipButtons.size(); ++i)
    {
        // chipIds lines up with chipButtons; an empty category selects the "All" chip, whose id is
        // empty.
        const auto selected = chipIds[static_cast<std::size_t> (i)] == category;
        setButtonColours (*chipButtons[i], selected ? kSelectedFill : card, selected ? kSelectedText : secondaryText);
    }
}

//==============================================================================
// Layout and painting

void VeskCatalogPanel::resized()
{
    const auto width = getWidth();
    auto area = getLocalBounds();

    const auto tabStrip = area.removeFromTop (48).reduced (0, 3);
    // Tabs are at most 200 wide with 10 between them. For example, a width of 500 gives (500 - 20)
    // / 3 = 160.
    const auto tabWidth = std::min (200, (width - 20) / 3);
    for (int i = 0; i < tabButtons.size(); ++i)
        tabButtons[i]->setBounds (tabStrip.getX() + i * (tabWidth + 10), tabStrip.getY(), tabWidth,
                                  tabStrip.getHeight());

    area.removeFromTop (10);
    const auto grid = area.removeFromTop (chipGridHeight());
    // Chips are at least 74 wide with 7 between them. For example, a width of 635 gives 100, and 6
    // × 100 + 5 × 7 = 635.
    const auto chipWidth = std::max (74, (width - 35) / kChipsPerRow);
    for (int i = 0; i < chipButtons.size(); ++i)
        chipButtons[i]->setBounds (grid.getX() + (i % kChipsPerRow) * (chipWidth + 7),
                                   grid.getY() + (i / kChipsPerRow) * 34, chipWidth, 28);

    area.removeFromTop (14);
    contentArea = area;

    const auto count = static_cast<int> (visible.size());
    const auto cardWidth = std::max (0, (contentArea.getWidth() - 14) / 2);
    // The height is shared as if there were at least two rows, and each card is at least 190 high.
    // For example, 3 cards in 600 pixels give (600 - 14) / 2 = 293.
    const auto cardRows = std::max (2, (count + 1) / 2);
    const auto cardHeight = std::max (190, (contentArea.getHeight() - 14 * (cardRows - 1)) / cardRows);
    cardBounds.clear();
    for (int i = 0; i < count; ++i)
        cardBounds.emplace_back (contentArea.getX() + (i % 2) * (cardWidth + 14),
                                 contentArea.getY() + (i / 2) * (cardHeight + 14), cardWidth, cardHeight);

    if (retryButton.isVisible())
    {
        // Retry is 120 to 190 wide and sits just below the middle of the message card, below the
        // text area that paint shrinks by 50.
        const auto retryWidth = std::min (190, std::max (120, contentArea.getWidth() - 48));
        retryButton.setBounds (contentArea.getCentreX() - retryWidth / 2, contentArea.getCentreY() + 22, retryWidth,
                               36);
    }

    int plan = 0;
    // Each plan button goes at the bottom left of its on-sale card, matched in order, and stops
    // when the buttons run out.
    for (std::size_t i = 0; i < visible.size() && plan < planButtons.size(); ++i)
    {
        if (! visible[i]->onSale)
            continue;
        planButtons[plan++]->setBounds (cardBounds[i].reduced (18).removeFromBottom (32).removeFromLeft (132));
    }
}

void VeskCatalogPanel::paint (juce::Graphics& g)
{
    using namespace theme::palette;

    // A message replaces the whole grid of cards.
    if (! messageText.empty())
    {
        const auto box = contentArea.reduced (18, 10);
        theme::drawCard (g, box.toFloat(), card, true);
        auto textArea = box.reduced (24);
        if (retryButton.isVisible())
            textArea.removeFromBottom (50);
        g.setFont (theme::font (16.0f));
        g.setColour (secondaryText);
        g.drawFittedText (toJuce (messageText), textArea, juce::Justification::centred, 3);
        return;
    }

    for (std::size_t i = 0; i < visible.size() && i < cardBounds.size(); ++i)
        if (g.clipRegionIntersects (cardBounds[i]))
            paintUnit (g, *visible[i], cardBounds[i]);
}

void VeskCatalogPanel::paintUnit (juce::Graphics& g, const VeskCatalogUnit& unit, juce::Rectangle<int> card) const
{
    using namespace theme::palette;
    theme::drawCard (g, card.toFloat(), theme::palette::card, true);

    // The picture column is 34% of the card, at most 156 pixels. For example, a 400-pixel card
    // gives 136.
    const auto pictureWidth = static_cast<int> (std::min (0.34f * static_cast<float> (card.getWidth()), 156.0f));
    const auto column = card.withWidth (pictureWidth);
    // The clip keeps the plate inside both the card's rounded corners and its picture column.
    if (catalogImage (unit.image).isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path shape;
        shape.addRoundedRectangle (card.toFloat(), 18.0f);
        g.reduceClipRegion (shape);
        g.reduceClipRegion (column);
        paintPlate (g, unit, column);
    }

    const auto textArea = card.withTrimmedLeft (pictureWidth + 18).reduced (18, 16);
    auto lines = textArea;
    const auto* row = findProductRow (unit.sku);

    // On-sale cards show "INSTALLED" when their row is installed; cards not on sale show a "COMING
    // SOON" pill and extra space instead.
    if (unit.onSale)
    {
        if (row != nullptr && row->installed)
        {
            g.setFont (theme::capsFont (9.5f));
            g.setColour (success);
            g.drawText ("INSTALLED", lines.removeFromTop (20), juce::Justification::centredLeft, false);
        }
    }
    else
    {
        theme::drawPill (g, lines.removeFromTop (20).withWidth (108).toFloat(), "COMING SOON", hover, secondaryText);
        lines.removeFromTop (8);
    }

    g.setFont (theme::font (17.0f, true));
    g.setColour (text);
    g.drawFittedText (toJuce (unit.name), lines.removeFromTop (28), juce::Justification::centredLeft, 2);

    g.setFont (theme::font (11.5f));
    g.setColour (mutedText);
    g.drawFittedText (formatList (unit.formats), lines.removeFromTop (22), juce::Justification::centredLeft, 1);

    if (const auto prices = priceLine (unit); prices.isNotEmpty())
    {
        g.setFont (theme::font (12.0f, true));
        g.setColour (secondaryText);
        g.drawFittedText (prices, lines.removeFromTop (23), juce::Justification::centredLeft, 1);
    }

    // The state line sits in the last 18 pixels of the text area, not after the other lines.
    if (row != nullptr && ! row->stateLine.empty())
    {
        g.setFont (theme::font (11.0f));
        g.setColour (mutedText);
        g.drawFittedText (toJuce (row->stateLine), textArea.withTrimmedTop (textArea.getHeight() - 18),
                          juce::Justification::centredLeft, 1);
    }
}

void VeskCatalogPanel::paintPlate (juce::Graphics& g, const VeskCatalogUnit& unit, juce::Rectangle<int> column) const
{
    // Resampling a plate of over a thousand pixels a side at high quality is the dearest part of a
    // card; the plate is scaled once for its column and copied after that.
    plates[unit.image].draw (g, column, unit.image, true,
                             [&unit] (juce::Graphics& picture, juce::Rectangle<int> area)
                             {
                                 // The column is filled first so the inset picture, placed 8
                                 // pixels in and centred, sits on a plain background.
                                 picture.fillAll (theme::palette::deep);
                                 picture.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                                 picture.drawImage (catalogImage (unit.image), area.reduced (8).toFloat(),
                                                    juce::RectanglePlacement::centred);
                             });
}

} // namespace quillfen::vesk
