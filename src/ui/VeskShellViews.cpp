/*
 * Builds the shell's views: a sidebar of navigation rows, a sign-in card with action buttons, a
 * product page of cards with verb and "More" buttons, and a home panel of product tiles. It also
 * matches media paths to embedded pictures. Each view's setter stores the new data and reconciles
 * its per-item buttons, matching old to new by id, action or product code. Matched buttons are
 * updated in place through `show` and new ones are made with their click handlers. The setter then
 * arranges the children in focus order from `firstFocusOrder`, returns the next free focus order,
 * and lays out and repaints only when something changed. Click handlers reach the owner through
 * `callCopy`, because the owner may rebuild the view and delete the clicked button during the
 * call.
 */
#include "ui/VeskShellViews.h"

#include "platform/OpenUrl.h"
#include "ui/VeskKeptButtons.h"
#include "ui/VeskTheme.h"

#include <VeskCatalogMedia.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillfen::vesk
{

namespace palette = theme::palette;

//==============================================================================
// Per-item controls, kept across rebuilds

namespace
{

/** Copies a callback before calling it, so that the call may replace the callback or delete the
    component that holds it. */
template <typename Callback, typename... Args>
void callCopy (const Callback& callback, const Args&... args)
{
    // The copy keeps the callable alive for the whole call even if the original is reassigned
    // inside it. An empty callback is tested false and skipped.
    if (auto copy = callback)
        copy (args...);
}

} // namespace

//==============================================================================
// Sidebar

class VeskSidebar::Row final : public juce::Button
{
public:
    // The base button takes the label as its name; `show` then copies the rest of the item and
    // sets text, title and toggle state.
    explicit Row (const VeskNavItem& navItem)
        : juce::Button (toJuce (navItem.label))
    {
        setWantsKeyboardFocus (true);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        show (navItem);
    }

    // Read by the reconcile match (by id) and by the click handler, so it must be the item last
    // passed to `show`.
    const VeskNavItem& getItem() const noexcept { return item; }

    /** Shows `newItem` in place; repaints only when it differs from the item shown. */
    void show (const VeskNavItem& newItem)
    {
        // An unchanged item costs nothing, so rebuilding with the same items never repaints a row.
        if (newItem == item)
            return;
        item = newItem;
        const auto label = toJuce (item.label);
        setName (label);
        setButtonText (label);
        setTitle (toJuce (item.accessibleName));
        // `dontSendNotification` keeps this update from reaching click or state listeners.
        setToggleState (item.selected, juce::dontSendNotification);
        repaint();
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool) override
    {
        const auto r = getLocalBounds().toFloat();
        const auto selected = item.selected;

        // Only a plain row gets this translucent card fill under the shared row background;
        // selected or hovered rows rely on `drawRowBackground` alone.
        if (! selected && ! highlighted)
        {
            g.setColour (palette::card.withAlpha (0.72f));
            g.fillRoundedRectangle (r, 22.0f);
        }
        theme::drawRowBackground (g, r, selected, highlighted);
        g.setColour (palette::outline);
        g.drawRoundedRectangle (r.reduced (0.5f), 22.0f, 1.0f);

        // Content runs left to right inside a 16 px inset: a 22 px icon column, a 10 px gap, the
        // text, and an optional pill on the right.
        auto c = r.reduced (16.0f, 0.0f);
        const auto inkColour = selected ? palette::ink : palette::text;
        const auto icon = juce::Rectangle<float> (20.0f, 20.0f).withCentre (c.removeFromLeft (22.0f).getCentre());
        if (item.kind == VeskNavKind::account)
            theme::drawIconAccount (g, icon, inkColour);
        else
            theme::drawIconProduct (g, icon, inkColour);
        c.removeFromLeft (10.0f);

        // The pill is drawn only on rows at least 260 px wide, so that narrow rows keep their
        // width for the label.
        if (! item.pill.empty() && getWidth() >= 260)
        {
            const auto pill = toJuce (item.pill);
            const auto width = theme::pillWidth (pill, 17.0f);
            // The pill takes a slice of its own width from the right and is centred in it at 17 px
            // high; 6 more pixels then separate it from the text.
            const auto box = juce::Rectangle<float> (width, 17.0f).withCentre (c.removeFromRight (width).getCentre());
            theme::drawPill (g, box, pill, palette::hover, palette::secondaryText);
            c.removeFromRight (6.0f);
        }

        g.setFont (theme::font (15.0f, true));
        g.setColour (inkColour);
        g.drawText (getButtonText(), c.toNearestInt(), juce::Justification::centredLeft, true);

        // Drawn last so that the ring sits above the fill, icon and text.
        if (hasKeyboardFocus (false))
            theme::drawFocusRing (g, r.reduced (0.5f));
    }

private:
    VeskNavItem item;
};

VeskSidebar::VeskSidebar() = default;

VeskSidebar::~VeskSidebar() = default;

int VeskSidebar::setItems (std::vector<VeskNavItem> newItems, int firstFocusOrder)
{
    items = std::move (newItems);
    // Only level-0 items become rows, and the returned focus order counts only them.
    std::erase_if (items, [] (const VeskNavItem& item) { return item.level != 0; });

    // The pointers are taken after the erase, so they point into the final `items` and stay valid
    // while reconciling.
    std::vector<const VeskNavItem*> wanted;
    for (const auto& item : items)
        wanted.push_back (&item);
    // Rows are matched by id; a matched row is refreshed through `show`, and a new row gets a
    // click handler that reports its id.
    const auto madeOrDeleted = reconcileControls (
        *this, rows, wanted, [] (const Row& row, const VeskNavItem& item) { return row.getItem().id == item.id; },
        [] (Row& row, const VeskNavItem& item, std::size_t) { row.show (item); },
        [this] (const VeskNavItem& item, std::size_t)
        {
            auto row = std::make_unique<Row> (item);
            // The handler holds a raw pointer to its own row. The handler lives inside that row,
            // so the pointer is valid whenever the handler runs.
            row->onClick = [this, row = row.get()]
            {
                // The owner may rebuild the rows (deleting this one) in the call: nothing of the row is
                // touched after it.
                const auto id = toJuce (row->getItem().id);
                callCopy (onNavigate, id);
            };
            return row;
        });

    // A full layout and repaint happen only when `arrangeChildren` reports a change or a row was
    // made or deleted; otherwise each row's own `show` repaints it.
    if (arrangeChildren (*this, { rows.begin(), rows.end() }, firstFocusOrder) || madeOrDeleted)
    {
        resized();
        repaint();
    }
    // One focus slot per row. For example, 5 rows starting at 10 return 15 for the next view.
    return firstFocusOrder + static_cast<int> (items.size());
}

int VeskSidebar::preferredHeight() const
{
    // 68 px per row plus 242 px for the logo block and margins. For example, 4 rows give 272 + 242
    // = 514.
    return 68 * static_cast<int> (items.size()) + 242;
}

void VeskSidebar::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.fillAll (palette::panel);
    g.setColour (palette::outline.withAlpha (0.7f));
    g.fillRect (width - 1, 0, 1, height);

    // The logo fits a box 82 px high with 22 px side margins from y = 28, and the caption goes
    // just below it at y = 112.
    const auto logo = theme::embeddedPicture (VeskCatalogMedia::logogold_png, VeskCatalogMedia::logogold_pngSize);
    if (logo.isValid())
        g.drawImageWithin (logo, 22, 28, std::max (0, width - 44), 82, juce::RectanglePlacement::centred, false);

    g.setColour (palette::mutedText);
    g.setFont (theme::capsFont (10.0f));
    g.drawText ("AUDIO VESK", juce::Rectangle<int> (22, 112, std::max (0, width - 44), 18),
                juce::Justification::centred, false);
}

void VeskSidebar::resized()
{
    // Row height is a fifteenth of the sidebar height, held between 48 and 58. For example, 600 px
    // gives 40, raised to 48; 900 px gives 60, lowered to 58.
    const auto rowHeight = juce::jlimit (48, 58, getHeight() / 15);
    // Rows start at y = 162, below the logo and caption drawn in `paint`, and are spaced 12 px
    // apart.
    auto y = 162;
    for (auto* row : rows)
    {
        // 16 px margins on each side; the width is clamped at 0 so a very narrow sidebar gives no
        // negative bounds.
        row->setBounds (16, y, std::max (0, getWidth() - 32), rowHeight);
        y += rowHeight + 12;
    }
}

//==============================================================================
// Sign-in card

class VeskSignInCard::ActionButton final : public juce::Button
{
public:
    ActionButton (const VeskRow& row, bool isPrimary)
        : juce::Button (toJuce (row.title))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        show (row, isPrimary);
    }

    VeskActionId getAction() const noexcept { return action; }

    /** Shows `row` in place; repaints only when the label or the primary look changed (a change of the
        enabled state repaints by itself). */
    void show (const VeskRow& row, bool isPrimary)
    {
        const auto newLabel = toJuce (row.title);
        // Compared before the members are overwritten, so a call with the same label and look does
        // not repaint.
        const auto looksDifferent = newLabel != label || isPrimary != primary;
        label = newLabel;
        action = row.action;
        primary = isPrimary;
        setName (label);
        setButtonText (label);
        setEnabled (row.enabled);
        setWantsKeyboardFocus (row.focusable);
        setTitle (toJuce (row.accessibleName));
        setDescription (toJuce (row.detail));
        if (looksDifferent)
            repaint();
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto r = getLocalBounds().toFloat();
        // A radius of half the height gives round ends.
        const auto radius = r.getHeight() * 0.5f;
        const auto enabled = isEnabled();

        // The primary button is filled with the primary colour. Every other button is a card fill
        // with an outline that changes to the hover colour when highlighted and enabled.
        if (primary)
        {
            g.setColour (theme::primaryButtonFill (enabled, highlighted, down, 0.92f));
            g.fillRoundedRectangle (r, radius);
            g.setColour (enabled ? palette::ink : palette::mutedText);
        }
        else
        {
            g.setColour (highlighted && enabled ? palette::hover : palette::card);
            g.fillRoundedRectangle (r, radius);
            g.setColour (palette::outline);
            g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.0f);
            g.setColour (enabled ? palette::text : palette::mutedText);
        }

        // Bold text only for the primary button.
        g.setFont (theme::font (13.0f, primary));
        g.drawText (label, getLocalBounds(), juce::Justification::centred, false);

        if (hasKeyboardFocus (false))
            theme::drawFocusRing (g, r.reduced (0.5f));
    }

private:
    juce::String label;
    VeskActionId action = VeskActionId::none;
    bool primary = false;
};

VeskSignInCard::VeskSignInCard()
{
    // Listens to every focus change on the desktop, so that the card and the buttons over it
    // repaint and focus rings follow the keyboard focus. The destructor removes the listener.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

VeskSignInCard::~VeskSignInCard()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

int VeskSignInCard::setRows (std::vector<VeskRow> newRows, int firstFocusOrder)
{
    // A row of kind 0 sets the title and detail, and a later one replaces an earlier one. Rows of
    // kind 2 become action buttons. Any other kind is ignored.
    rows = std::move (newRows);
    juce::String newTitle, newDetail;
    std::vector<const VeskRow*> actions;
    for (const auto& row : rows)
    {
        if (row.kind == 0)
        {
            newTitle = toJuce (row.title);
            newDetail = toJuce (row.detail);
        }
        else if (row.kind == 2)
        {
            actions.push_back (&row);
        }
    }

    // Buttons are matched by action. The first action is shown as primary, so the primary look
    // follows position even for a reused button.
    const auto madeOrDeleted = reconcileControls (
        *this, actionButtons, actions,
        [] (const ActionButton& button, const VeskRow& row) { return button.getAction() == row.action; },
        [] (ActionButton& button, const VeskRow& row, std::size_t index) { button.show (row, index == 0); },
        [this] (const VeskRow& row, std::size_t index)
        {
            auto button = std::make_unique<ActionButton> (row, index == 0);
            button->onClick = [this, button = button.get()]
            {
                // The owner may rebuild the buttons (deleting this one) in the call: nothing of the
                // button is touched after it.
                const auto chosen = button->getAction();
                callCopy (onAction, chosen);
            };
            return button;
        });

    // Compared before assignment; a text change alone still forces a layout, because title and
    // detail decide whether their areas exist.
    const auto textsChanged = newTitle != title || newDetail != detail;
    title = newTitle;
    detail = newDetail;
    if (arrangeChildren (*this, { actionButtons.begin(), actionButtons.end() }, firstFocusOrder) || madeOrDeleted
        || textsChanged)
    {
        layOut();
        repaint();
    }
    // One focus slot per action button.
    return firstFocusOrder + actionButtons.size();
}

int VeskSignInCard::preferredHeight() const
{
    // 178 px with title and detail but no buttons, 26 less without a title, 38 less without a
    // detail, and 40 more with buttons. For example, a title with no detail and buttons gives 178
    // − 38 + 40 = 180.
    return 178 - (title.isEmpty() ? 26 : 0) - (detail.isEmpty() ? 38 : 0) + (actionButtons.isEmpty() ? 0 : 40);
}

void VeskSignInCard::paint (juce::Graphics& g)
{
    // `cardArea` stays empty until `layOut` has run with a non-empty size.
    if (cardArea.isEmpty())
        return;

    theme::drawCard (g, cardArea.toFloat(), palette::card, true);
    theme::drawBrandLockup (g, headerArea.toFloat());

    if (! titleArea.isEmpty())
    {
        g.setFont (theme::font (19.0f, true));
        g.setColour (palette::text);
        g.drawText (title, titleArea, juce::Justification::centredLeft, true);
    }

    if (! detailArea.isEmpty())
    {
        g.setFont (theme::font (13.0f, false));
        g.setColour (palette::secondaryText);
        g.drawFittedText (detail, detailArea, juce::Justification::topLeft, 2);
    }
}

void VeskSignInCard::resized()
{
    layOut();
}

void VeskSignInCard::globalFocusChanged (juce::Component*)
{
    repaint();
}

void VeskSignInCard::layOut()
{
    const auto bounds = getLocalBounds();
    // With zero size the areas from the previous layout are kept unchanged.
    if (bounds.isEmpty())
        return;

    cardArea = bounds;
    // A 26 px padding, then from the top: a 34 px header, an 18 px gap, a 26 px title, a 38 px
    // detail, a 10 px gap and a 38 px button row. Missing texts take no space.
    auto content = bounds.reduced (26);
    headerArea = content.removeFromTop (34);
    content.removeFromTop (18);
    titleArea = title.isNotEmpty() ? content.removeFromTop (26) : juce::Rectangle<int>();
    detailArea = detail.isNotEmpty() ? content.removeFromTop (38) : juce::Rectangle<int>();
    content.removeFromTop (10);
    if (actionButtons.isEmpty())
        return;

    const auto buttonRow = content.removeFromTop (38);
    const auto count = actionButtons.size();
    // Buttons share the row less 10 px gaps, but are never narrower than 110. For example, a 400
    // px row with 3 buttons gives (400 − 20) / 3 = 126 each; a 300 px row with 4 buttons gives 67,
    // raised to 110.
    const auto width = std::max (110, (buttonRow.getWidth() - 10 * (count - 1)) / count);
    auto x = buttonRow.getX();
    for (auto* button : actionButtons)
    {
        button->setBounds (x, buttonRow.getY(), width, 38);
        x += width + 10;
    }
}

namespace
{

//==============================================================================
// Shared by the product page and the home panel

/** Put between the parts of one line. */
const juce::String kSeparator = juce::String::fromUTF8 ("  \xc2\xb7  ");

/** One picture rule: a path ending with `ending` (or, for `anywhere`, holding it) shows the picture. */
struct PictureRule
{
    // Matched as a path suffix, or anywhere in the path when `anywhere` is set.
    std::string_view ending;
    // The embedded bytes and their length, passed as they are to `theme::embeddedPicture`.
    const char* data;
    int size;
    bool anywhere = false;
};

// First match wins: the logo, the plates of the published products, the promotion pictures. The
// first product's plate is also known by two older file names and by its code anywhere in a path.
const PictureRule kPictureRules[] = {
    { "logo-gold.png", VeskCatalogMedia::logogold_png, VeskCatalogMedia::logogold_pngSize },
    { "plate-marrow-comp.jpg", VeskCatalogMedia::platemarrowcomp_jpg, VeskCatalogMedia::platemarrowcomp_jpgSize },
    { "marrow-plate.png", VeskCatalogMedia::platemarrowcomp_jpg, VeskCatalogMedia::platemarrowcomp_jpgSize },
    { "marrow-panel.jpg", VeskCatalogMedia::platemarrowcomp_jpg, VeskCatalogMedia::platemarrowcomp_jpgSize },
    { "marrow-comp", VeskCatalogMedia::platemarrowcomp_jpg, VeskCatalogMedia::platemarrowcomp_jpgSize, true },
    { "plate-lumen-eq.jpg", VeskCatalogMedia::platelumeneq_jpg, VeskCatalogMedia::platelumeneq_jpgSize },
    { "plate-cinder-drive.jpg", VeskCatalogMedia::platecinderdrive_jpg, VeskCatalogMedia::platecinderdrive_jpgSize },
    { "plate-halden-verb.jpg", VeskCatalogMedia::platehaldenverb_jpg, VeskCatalogMedia::platehaldenverb_jpgSize },
    { "plate-ferrule-delay.jpg", VeskCatalogMedia::plateferruledelay_jpg, VeskCatalogMedia::plateferruledelay_jpgSize },
    { "plate-sorrel-synth.jpg", VeskCatalogMedia::platesorrelsynth_jpg, VeskCatalogMedia::platesorrelsynth_jpgSize },
    { "plate-tallow-tape.jpg", VeskCatalogMedia::platetallowtape_jpg, VeskCatalogMedia::platetallowtape_jpgSize },
    { "plate-bracken-gate.jpg", VeskCatalogMedia::platebrackengate_jpg, VeskCatalogMedia::platebrackengate_jpgSize },
    { "quillfen-marrow-portrait.jpg", VeskCatalogMedia::quillfenmarrowportrait_jpg,
      VeskCatalogMedia::quillfenmarrowportrait_jpgSize },
    { "quillfen-halden-poster.jpg", VeskCatalogMedia::quillfenhaldenposter_jpg,
      VeskCatalogMedia::quillfenhaldenposter_jpgSize },
    { "quillfen-sorrel-studio.jpg", VeskCatalogMedia::quillfensorrelstudio_jpg,
      VeskCatalogMedia::quillfensorrelstudio_jpgSize },
    { "quillfen-lumen-banner.jpg", VeskCatalogMedia::quillfenlumenbanner_jpg,
      VeskCatalogMedia::quillfenlumenbanner_jpgSize },
    { "quillfen-cinder-banner.jpg", VeskCatalogMedia::quillfencinderbanner_jpg,
      VeskCatalogMedia::quillfencinderbanner_jpgSize },
};

/** The embedded picture for a media path, or a null image when no rule matches. Decoded pictures are
    kept for the run, so painting never decodes twice. */
juce::Image catalogImage (std::string_view path)
{
    // Rules are tried in table order and the first match returns. For example,
    // "/x/marrow-comp-v2.png" ends with no listed name, but it holds "marrow-comp" and so gets the
    // first product's plate.
    for (const auto& rule : kPictureRules)
    {
        const auto matches =
            rule.anywhere ? path.find (rule.ending) != std::string_view::npos : path.ends_with (rule.ending);
        if (matches)
            return theme::embeddedPicture (rule.data, rule.size);
    }
    // Callers test `isValid()` on the result before drawing it.
    return {};
}

juce::Image plateFor (std::string_view productCode)
{
    // Builds a path in the form the plate rules expect. For example, code "lumen-eq" becomes
    // "/assets/vesk/plate-lumen-eq.jpg", which ends with that plate's rule.
    return catalogImage ("/assets/vesk/plate-" + std::string (productCode) + ".jpg");
}

void reduceClipToRoundedOutline (juce::Graphics& g, juce::Rectangle<float> area)
{
    // An 18 px rounded outline, used so that pictures do not spill past a card's or tile's
    // corners.
    juce::Path outline;
    outline.addRoundedRectangle (area, 18.0f);
    g.reduceClipRegion (outline);
}

} // namespace

//==============================================================================
// Product page

namespace
{

// These spacings are shared by `preferredHeight`, `layOut` and `paint`, so changing one keeps the
// measured height and the drawn cards in step.
constexpr int kHeaderHeight = 40;
constexpr int kHeaderGap = 18;
constexpr int kCardGap = 10;
constexpr int kBottomMargin = 18;
constexpr int kEmptyPageHeight = 118;

int cardHeightFor (const VeskProductRow& row)
{
    // 84 px base, plus 16 px per detail line less 8 when there is any, plus 16 for a release line.
    // For example, 2 lines and a release give 84 + 24 + 16 = 124.
    auto height = 84;
    if (const auto lines = static_cast<int> (row.detailLines.size()); lines >= 1)
        height += 16 * lines - 8;
    if (! row.releaseVersion.empty())
        height += 16;
    return height;
}

/** Cards of one height holding the buttons of one product in the same places. */
bool sameCardLayout (const VeskProductRow& a, const VeskProductRow& b)
{
    // True when the two cards have the same height, the same product, and the same presence of a
    // verb and a "More" button; then the buttons can keep their bounds.
    return cardHeightFor (a) == cardHeightFor (b) && a.product.code == b.product.code
           && (a.verb == VeskProductVerb::none) == (b.verb == VeskProductVerb::none)
           && a.overflow.empty() == b.overflow.empty();
}

void paintFocusRingIfFocused (juce::Graphics& g, const juce::Component& component)
{
    if (component.hasKeyboardFocus (false))
        theme::drawFocusRing (g, component.getLocalBounds().toFloat().reduced (0.5f));
}

} // namespace

// A replaceable static hook; `OverflowButton::menuChosen` calls it with the chosen item.
std::function<void (const juce::File&)> VeskProductPage::revealItem = [] (const juce::File& item)
{ showVeskItemInFolder (item); };

bool showVeskItemInFolder (const juce::File& item)
{
    // The item's parent folder is opened, not the item itself.
    const auto folder = item.getParentDirectory().getFullPathName();
    // Only absolute paths: a relative one would reach xdg-open as a relative address or an option.
    if (! folder.startsWithChar ('/'))
        return false;
    // Returns whatever the opener reports.
    return platform::openUrlInBrowser (folder.toStdString());
}

// The button's name comes from the verb's name, and `show` sets the shown label and the rest.
VeskProductPage::VerbButton::VerbButton (const VeskProductRow& rowToShow)
    : juce::Button (toJuce (veskProductVerbName (rowToShow.verb)))
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    show (rowToShow);
}

void VeskProductPage::VerbButton::show (const VeskProductRow& rowToShow)
{
    // The whole row is kept, so that the click handler can hand `onVerb` a copy of exactly what
    // the button shows.
    row = rowToShow;
    // An explicit `verbLabel` wins; otherwise the verb's standard label is used, upper-cased.
    const auto newLabel =
        row.verbLabel.empty() ? toJuce (veskProductVerbLabel (row.verb)).toUpperCase() : toJuce (row.verbLabel);
    setName (toJuce (veskProductVerbName (row.verb)));
    setEnabled (row.verbEnabled);
    // The accessible title pairs the label with the product name, so that screen readers can tell
    // apart several buttons with the same verb.
    setTitle (newLabel + " " + toJuce (row.product.displayName));
    if (newLabel != label)
    {
        label = newLabel;
        repaint();
    }
}

void VeskProductPage::VerbButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat().reduced (0.0f, 1.0f);
    // Darker when pressed, full primary when hovered, and slightly transparent otherwise.
    g.setColour (down          ? palette::primary.darker (0.18f)
                 : highlighted ? palette::primary
                               : palette::primary.withAlpha (0.92f));
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 0.5f);

    g.setColour (palette::ink);
    g.setFont (theme::capsFont (11.0f));
    g.drawText (label, getLocalBounds(), juce::Justification::centred, false);
    paintFocusRingIfFocused (g, *this);
}

VeskProductPage::OverflowButton::OverflowButton (const VeskProductRow& row)
    : juce::Button ("More")
    , productCode (row.product.code)
{
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    show (row);
}

void VeskProductPage::OverflowButton::show (const VeskProductRow& row)
{
    // Replaced on every `show`; an open menu works on its own copy taken in `clicked`.
    items = row.overflow;
    setTitle (toJuce (kMenuShowInFinder) + ", " + toJuce (row.product.displayName));
}

void VeskProductPage::OverflowButton::clicked()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (toJuce (kMenuShowInFinder));
    // Menu ids are index + 1, because a menu result of 0 means it was dismissed.
    for (std::size_t i = 0; i < items.size(); ++i)
        menu.addItem (static_cast<int> (i) + 1, toJuce (items[i].label), true, false);

    // The `SafePointer` becomes null if the button is deleted while the menu is open, and `shown`
    // keeps the entries the menu was built from.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [button = juce::Component::SafePointer<OverflowButton> (this), shown = items] (int result)
                        { menuChosen (button, shown, result); });
}

void VeskProductPage::OverflowButton::menuChosen (juce::Component::SafePointer<OverflowButton> button,
                                                  const std::vector<VeskOverflowItem>& shown, int result)
{
    // Returns when the button is gone or the menu was dismissed.
    if (button == nullptr || result <= 0)
        return;

    // The button outlives rebuilds: its entries may have changed while the menu was open.
    const auto index = static_cast<std::size_t> (result - 1);
    // The chosen entry must still exist unchanged in the button's current list. For example, if
    // [A, B] became [B] while open, choosing the second entry gives index 1, which is past the new
    // size, so nothing happens.
    if (index >= shown.size() || index >= button->items.size() || button->items[index] != shown[index])
        return;

    const auto& path = shown[index].path;
    // Relative paths are refused.
    if (! path.is_absolute())
        return;

    const juce::File item (toJuce (path.native()));
    // Only an existing item is revealed, and only when the hook is set.
    if (item.exists() && revealItem)
        callCopy (revealItem, item);
}

void VeskProductPage::OverflowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    // Background only while hovered or pressed; otherwise only the icon is drawn on the card.
    if (highlighted || down)
        theme::drawRowBackground (g, bounds, false, true);

    theme::drawIconOverflow (g, juce::Rectangle<float> (18.0f, 18.0f).withCentre (bounds.getCentre()),
                             highlighted ? palette::secondaryText : palette::mutedText);
    paintFocusRingIfFocused (g, *this);
}

VeskProductPage::RefreshButton::RefreshButton()
    : juce::Button ("Refresh")
{
    setTitle ("Refresh");
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void VeskProductPage::RefreshButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto bounds = getLocalBounds().toFloat();
    if (highlighted || down)
        theme::drawRowBackground (g, bounds, false, true);

    const auto colour = highlighted ? palette::text : palette::secondaryText;
    // A 22 px icon column on the left holds a 15 px icon; the label fills the rest.
    const auto iconColumn = bounds.removeFromLeft (22.0f);
    theme::drawIconRefresh (g, juce::Rectangle<float> (15.0f, 15.0f).withCentre (iconColumn.getCentre()), colour);

    g.setColour (colour);
    g.setFont (theme::font (13.0f, false));
    g.drawText (getButtonText(), bounds, juce::Justification::centredLeft, false);
    paintFocusRingIfFocused (g, *this);
}

VeskProductPage::VeskProductPage()
    : refreshButton (std::make_unique<RefreshButton>())
{
    refreshButton->onClick = [this] { callCopy (onRefresh); };
    addAndMakeVisible (*refreshButton);
}

VeskProductPage::~VeskProductPage() = default;

int VeskProductPage::setContent (juce::String newTitle, std::vector<VeskProductRow> newRows,
                                 juce::String newEmptyDetail, int firstFocusOrder)
{
    const auto titleChanged = newTitle != title;
    const auto emptyDetailChanged = newEmptyDetail != emptyDetail;
    title = std::move (newTitle);
    emptyDetail = std::move (newEmptyDetail);
    // The old rows are kept so that the cards can be compared after the buttons are reconciled.
    const auto previousRows = std::exchange (rows, std::move (newRows));

    // Pointers into `rows` after the exchange; `rows` is not changed again in this call, so they
    // stay valid.
    std::vector<const VeskProductRow*> withVerb, withOverflow;
    for (const auto& row : rows)
    {
        if (row.verb != VeskProductVerb::none)
            withVerb.push_back (&row);
        if (! row.overflow.empty())
            withOverflow.push_back (&row);
    }

    // Verb buttons are matched by product code, so a product keeps its button while its verb,
    // label or enabled state changes.
    const auto verbsMadeOrDeleted = reconcileControls (
        *this, verbButtons, withVerb,
        [] (const VerbButton& button, const VeskProductRow& row)
        { return button.getRow().product.code == row.product.code; },
        [] (VerbButton& button, const VeskProductRow& row, std::size_t) { button.show (row); },
        [this] (const VeskProductRow& row, std::size_t)
        {
            auto button = std::make_unique<VerbButton> (row);
            // The owner may rebuild this page from inside onVerb, deleting this button: hand out a
            // copy of the row as the button shows it now and touch nothing of the button afterwards.
            button->onClick = [this, button = button.get()]
            {
                const auto chosen = button->getRow();
                callCopy (onVerb, chosen);
            };
            return button;
        });
    // No click handler is set here; `OverflowButton::clicked` opens its own menu.
    const auto menusMadeOrDeleted = reconcileControls (
        *this, overflowButtons, withOverflow,
        [] (const OverflowButton& button, const VeskProductRow& row)
        { return button.getProductCode() == row.product.code; },
        [] (OverflowButton& button, const VeskProductRow& row, std::size_t) { button.show (row); },
        [] (const VeskProductRow& row, std::size_t) { return std::make_unique<OverflowButton> (row); });

    // The refresh button takes the first focus slot, then each row's verb and "More" buttons in
    // row order.
    refreshButton->setExplicitFocusOrder (firstFocusOrder);
    std::vector<juce::Component*> order;
    int verbIndex = 0;
    int overflowIndex = 0;
    // The n-th row with a verb takes the n-th verb button, and likewise for "More", following the
    // order the pointer lists were built in.
    for (const auto& row : rows)
    {
        if (row.verb != VeskProductVerb::none)
            order.push_back (verbButtons[verbIndex++]);
        if (! row.overflow.empty())
            order.push_back (overflowButtons[overflowIndex++]);
    }
    // For example, starting at 20 with 3 row buttons: refresh gets 20, the row buttons get 21 to
    // 23, and 24 is returned.
    const auto focusOrder = firstFocusOrder + 1 + static_cast<int> (order.size());
    const auto moved = arrangeChildren (*this, order, firstFocusOrder + 1);
    // The four-iterator form of `std::equal` is false when the counts differ, so any added or
    // removed card forces a layout.
    const auto sameCards =
        std::equal (rows.begin(), rows.end(), previousRows.begin(), previousRows.end(), sameCardLayout);
    // `cardBounds` can lag the rows, for example when `layOut` returned early at zero size; a full
    // layout then rebuilds it.
    if (moved || verbsMadeOrDeleted || menusMadeOrDeleted || ! sameCards || cardBounds.size() != rows.size())
    {
        layOut();
        repaint();
        return focusOrder;
    }

    // The same cards in the same places: repaint only the ones whose content changed.
    if (titleChanged)
        repaint (getLocalBounds().removeFromTop (kHeaderHeight));
    if (rows.empty() && emptyDetailChanged)
        repaint();
    // `previousRows` has the same size here, since `sameCards` was true.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] != previousRows[i])
            repaint (cardBounds[i]);
    return focusOrder;
}

int VeskProductPage::preferredHeight() const
{
    if (rows.empty())
        return kEmptyPageHeight;

    // For example, two cards of 84 and 124 give 40 + 18 + 94 + 134 + 18 = 304.
    auto height = kHeaderHeight + kHeaderGap;
    for (const auto& row : rows)
        height += cardHeightFor (row) + kCardGap;
    return height + kBottomMargin;
}

juce::String VeskProductPage::metaTextFor (const VeskProductRow& row)
{
    // The version is prefixed with "v" and the formats follow after a separator; either can be
    // missing, and with both missing the result is empty and `paintCard` skips it.
    juce::String meta;
    if (! row.version.empty())
        meta << "v" << toJuce (row.version);
    if (! row.formats.empty())
    {
        if (meta.isNotEmpty())
            meta << kSeparator;
        meta << toJuce (row.formats);
    }
    return meta;
}

void VeskProductPage::resized()
{
    layOut();
}

void VeskProductPage::layOut()
{
    auto bounds = getLocalBounds();
    if (bounds.isEmpty())
        return;

    const auto header = bounds.removeFromTop (kHeaderHeight);
    // A 104 × 28 button centred vertically at the header's right end.
    refreshButton->setBounds (header.withLeft (header.getRight() - 104).withSizeKeepingCentre (104, 28));
    bounds.removeFromTop (kHeaderGap);

    // Rebuilt in row order; `setContent`'s partial repaints and `paint` index it by row.
    cardBounds.clear();
    int verbIndex = 0;
    int overflowIndex = 0;
    for (const auto& row : rows)
    {
        const auto card = bounds.removeFromTop (cardHeightFor (row));
        bounds.removeFromTop (kCardGap);
        cardBounds.push_back (card);

        // The overflow column is kept even on a card without a "More" button, so verbs line up.
        auto inner = card.reduced (16, 0);
        // A 32 px column on the right holds the 30 × 30 "More" button.
        const auto overflowColumn = inner.removeFromRight (32);
        // The index checks keep a row from reaching past the buttons that exist.
        if (! row.overflow.empty() && overflowIndex < overflowButtons.size())
            overflowButtons[overflowIndex++]->setBounds (overflowColumn.withSizeKeepingCentre (30, 30));

        if (row.verb != VeskProductVerb::none && verbIndex < verbButtons.size())
            verbButtons[verbIndex++]->setBounds (inner.removeFromRight (92).withSizeKeepingCentre (92, 30));
    }
}

void VeskProductPage::paint (juce::Graphics& g)
{
    using namespace theme::palette;
    auto bounds = getLocalBounds();
    const auto header = bounds.removeFromTop (kHeaderHeight);

    g.setColour (text);
    g.setFont (theme::font (24.0f, true));
    // The title is trimmed 120 px on the right, which keeps it clear of the 104 px refresh button.
    g.drawText (title, header.withTrimmedRight (120), juce::Justification::centredLeft, true);

    if (rows.empty())
    {
        bounds.removeFromTop (kHeaderGap);
        g.setColour (secondaryText);
        g.setFont (theme::font (13.5f, false));
        // At most 3 lines within 60 px.
        g.drawFittedText (emptyDetail, bounds.removeFromTop (60), juce::Justification::topLeft, 3);
        return;
    }

    // Only cards in the clip region are painted, which keeps the partial repaints from
    // `setContent` cheap.
    for (std::size_t i = 0; i < rows.size() && i < cardBounds.size(); ++i)
        if (g.clipRegionIntersects (cardBounds[i]))
            paintCard (g, rows[i], static_cast<int> (i), cardBounds[i]);
}

void VeskProductPage::paintCard (juce::Graphics& g, const VeskProductRow& row, int index,
                                 juce::Rectangle<int> cardArea) const
{
    using namespace theme::palette;
    theme::drawCard (g, cardArea.toFloat(), card, true);

    auto textColumn = cardArea;
    if (row.showPicture)
    {
        // The picture fills a square at the card's left, as wide as the card is tall; the text
        // starts 16 px after it.
        const auto side = cardArea.getHeight();
        const auto square = cardArea.withWidth (side);
        // Restores the clip after the picture, so that the text below is not clipped to the
        // square.
        juce::Graphics::ScopedSaveState saved (g);
        reduceClipToRoundedOutline (g, cardArea.toFloat());

        // When no plate matches the code, a drawn thumbnail chosen by the card's index and
        // installed state takes its place.
        if (const auto plate = plateFor (row.product.code); plate.isValid())
        {
            g.reduceClipRegion (square);
            g.fillAll (deep);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // The plate is drawn inset 4 px across and 6 px down on the deep fill, and centred.
            g.drawImage (plate, square.toFloat().reduced (4.0f, 6.0f), juce::RectanglePlacement::centred);
        }
        else
        {
            theme::drawProductThumbnail (g, square.toFloat(), index, row.installed);
        }
        textColumn.removeFromLeft (side + 16);
    }
    else
    {
        textColumn.removeFromLeft (18);
    }
    // Keeps the text clear of the button columns on the card's right.
    textColumn.removeFromRight (132);
    textColumn = textColumn.reduced (0, 12);

    g.setColour (text);
    g.setFont (theme::font (15.0f, true));
    g.drawText (toJuce (row.product.displayName), textColumn.removeFromTop (20), juce::Justification::centredLeft,
                true);
    textColumn.removeFromTop (3);

    const auto stateStrip = textColumn.removeFromTop (17);
    const auto stateFont = theme::font (12.5f, false);
    const auto stateLine = toJuce (row.stateLine);
    g.setFont (stateFont);
    g.setColour (secondaryText);
    g.drawText (stateLine, stateStrip, juce::Justification::centredLeft, true);

    if (const auto meta = metaTextFor (row); meta.isNotEmpty())
    {
        // The meta text starts 12 px after the measured width of the state text on the same strip.
        const auto stateWidth = juce::roundToInt (stateFont.getStringWidthFloat (stateLine));
        g.setColour (mutedText);
        g.drawText (meta, stateStrip.withTrimmedLeft (stateWidth + 12), juce::Justification::centredLeft, true);
    }

    g.setFont (theme::font (12.0f, false));
    g.setColour (mutedText);
    for (const auto& line : row.detailLines)
    {
        // Detail lines stop once less than 16 px of the column is left.
        if (textColumn.getHeight() < 16)
            break;
        g.drawText (toJuce (line), textColumn.removeFromTop (16), juce::Justification::centredLeft, true);
    }

    if (! row.releaseVersion.empty())
    {
        g.setFont (theme::font (12.5f, true));
        g.setColour (success);
        g.drawText ("Release v" + toJuce (row.releaseVersion), textColumn.removeFromTop (16),
                    juce::Justification::centredLeft, false);
    }

    if (! row.pill.empty())
    {
        const auto pill = toJuce (row.pill);
        // The pill sits 48 px from the card's right edge, or 148 px when the card has a verb
        // button, and ends 10 px before that.
        auto pillArea = cardArea.withTrimmedRight (48 + (row.verb != VeskProductVerb::none ? 100 : 0)).toFloat();
        const auto pillWidth = theme::pillWidth (pill, 19.0f);
        const auto slot = pillArea.removeFromRight (pillWidth + 10.0f);
        theme::drawPill (g, slot.withSizeKeepingCentre (pillWidth, 19.0f), pill, hover, secondaryText);
    }
}

//==============================================================================
// Home panel

namespace
{

// `preferredHeight` returns this, and `resized` caps the content area at it.
constexpr int kHomeHeight = 520;

} // namespace

VeskHomePanel::VeskHomePanel()
    : viewPluginsButton (toJuce (kHomeViewPlugins))
    , accountButton (toJuce (kNavAccount))
    , visitWebsiteButton (toJuce (kHomeVisitWebsite))
{
    using namespace theme::palette;
    // View plug-ins uses the primary colours; the other two buttons use the card colours.
    viewPluginsButton.setColour (juce::TextButton::buttonColourId, primary);
    viewPluginsButton.setColour (juce::TextButton::textColourOffId, ink);
    for (auto* button : { &accountButton, &visitWebsiteButton })
    {
        button->setColour (juce::TextButton::buttonColourId, card);
        button->setColour (juce::TextButton::textColourOffId, text);
    }

    for (auto* button : { &viewPluginsButton, &accountButton, &visitWebsiteButton })
    {
        button->setWantsKeyboardFocus (true);
        // The accessible title repeats the visible text; `setContent` keeps the account button's
        // title in step.
        button->setTitle (button->getButtonText());
        addAndMakeVisible (*button);
    }

    // Opens the plug-ins page through the same navigation callback the sidebar uses.
    viewPluginsButton.onClick = [this] { callCopy (onNavigate, juce::String (toJuce (kPluginsId))); };
    accountButton.onClick = [this] { accountClicked(); };
    visitWebsiteButton.onClick = [this] { callCopy (onVisitWebsite); };
}

VeskHomePanel::~VeskHomePanel() = default;

void VeskHomePanel::accountClicked()
{
    // When signed out, this signs in if `onSignIn` is set; otherwise it opens the account page.
    if (! summary.signedIn && onSignIn)
        callCopy (onSignIn);
    else
        callCopy (onNavigate, juce::String (toJuce (kAccountId)));
}

int VeskHomePanel::setContent (const VeskHomeSummary& newSummary, int firstFocusOrder)
{
    // The summary is replaced only on a change, but the account button's text and every focus
    // order are set on every call.
    const auto changed = newSummary != summary;
    if (changed)
        summary = newSummary;
    const auto accountText = toJuce (summary.signedIn ? kNavAccount : kHomeSignIn);
    accountButton.setButtonText (accountText);
    accountButton.setTitle (accountText);

    viewPluginsButton.setExplicitFocusOrder (firstFocusOrder);
    accountButton.setExplicitFocusOrder (firstFocusOrder + 1);
    visitWebsiteButton.setExplicitFocusOrder (firstFocusOrder + 2);
    setTitle (toJuce (summary.title));

    // The layout depends on the panel's size alone; the painting on the summary.
    if (changed)
        repaint();
    // Three focus slots, one for each button.
    return firstFocusOrder + 3;
}

int VeskHomePanel::preferredHeight() const
{
    return kHomeHeight;
}

juce::String VeskHomePanel::formatsLine (const VeskHomeSummary& content)
{
    std::set<std::string> names; // std::string orders byte by byte: "AAX" before "Audio Unit"
    std::string version;
    for (const auto& product : content.products)
    {
        if (! product.installed)
            continue;

        // Splits a comma-separated list and trims leading spaces and tabs, but not trailing ones.
        // For example, "VST3, AU" gives "VST3" and "AU", and the set removes duplicates across
        // products.
        std::string_view rest = product.formats;
        for (;;)
        {
            const auto comma = rest.find (',');
            auto piece = rest.substr (0, comma);
            // For a blank piece `find_first_not_of` returns `npos`; clamping it to the size
            // removes the whole piece, so it is skipped.
            piece.remove_prefix (std::min (piece.find_first_not_of (" \t"), piece.size()));
            if (! piece.empty())
                names.emplace (piece);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix (comma + 1);
        }

        // Only the first installed product's version is shown.
        if (version.empty())
            version = product.version;
    }

    // For example, the names {AAX, VST3} and version 1.2 give "Formats: AAX", the name separator,
    // "VST3", then `kSeparator` and "v1.2".
    juce::String line (names.empty() ? "Formats: none installed" : "Formats: ");
    const auto nameSeparator = juce::String::fromUTF8 (" \xc2\xb7 ");
    for (auto name = names.begin(); name != names.end(); ++name)
        line << (name == names.begin() ? juce::String() : nameSeparator) << toJuce (*name);

    if (! version.empty())
        line << kSeparator << "v" << toJuce (version);
    return line;
}

void VeskHomePanel::resized()
{
    const auto bounds = getLocalBounds();
    // The content takes the top of the panel, at most `kHomeHeight` tall, and `paint` and
    // `cardRows` work inside it.
    contentArea = bounds.withHeight (std::min (bounds.getHeight(), preferredHeight()));

    auto buttonRow = contentArea.reduced (24, 18);
    buttonRow = buttonRow.removeFromBottom (38);
    // Each button is a quarter of the row less 36 px, capped at 210, so three buttons leave the
    // right quarter free. For example, a 900 px row gives (864 − 36) / 4 = 207.
    const auto width = std::min (210, (buttonRow.getWidth() - 36) / 4);
    for (auto* button : { &viewPluginsButton, &accountButton, &visitWebsiteButton })
    {
        button->setBounds (buttonRow.removeFromLeft (width));
        buttonRow.removeFromLeft (12);
    }
}

// Computed from `contentArea` on each call, so `paint` and `mouseUp` place the tiles identically
// once `resized` has run.
VeskHomePanel::CardRows VeskHomePanel::cardRows() const
{
    // The inner area less its bottom 50 pixels, which belong to the buttons, top to bottom.
    auto inner = contentArea.reduced (24, 18);
    inner.removeFromBottom (50);
    CardRows rows;
    rows.title = inner.removeFromTop (34);
    inner.removeFromTop (2);
    // The account line takes space only when there is at least one summary line.
    if (! summary.lines.empty())
        rows.accountLine = inner.removeFromTop (22);
    inner.removeFromTop (8);
    rows.caption = inner.removeFromTop (20);
    rows.tiles = inner.removeFromTop (148);
    inner.removeFromTop (8);
    rows.summaryCard = inner.removeFromTop (74);
    return rows;
}

void VeskHomePanel::paint (juce::Graphics& g)
{
    using namespace theme::palette;
    theme::drawCard (g, contentArea.toFloat(), card.withAlpha (0.92f), true);
    const auto rows = cardRows();

    g.setColour (text);
    g.setFont (theme::font (25.0f, true));
    g.drawText (toJuce (summary.title), rows.title, juce::Justification::centredLeft, true);

    if (! summary.lines.empty())
    {
        g.setColour (secondaryText);
        g.setFont (theme::font (13.0f, false));
        g.drawText (toJuce (summary.lines.front()), rows.accountLine, juce::Justification::centredLeft, true);
    }

    g.setColour (text);
    g.setFont (theme::capsFont (11.0f));
    g.drawText ("YOUR PLUG-INS", rows.caption, juce::Justification::centredLeft, false);

    const auto count = static_cast<int> (summary.products.size());
    // With no products, the tile strip shows a message instead of tiles.
    if (count == 0)
    {
        g.setColour (mutedText);
        g.setFont (theme::font (13.0f, false));
        g.drawText ("No plug-ins are available in this build.", rows.tiles, juce::Justification::centred, true);
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            const auto tile = tileIn (rows.tiles, i, count);
            // Tiles outside the clip region are skipped.
            if (g.clipRegionIntersects (tile))
                paintTile (g, summary.products[static_cast<std::size_t> (i)], tile);
        }
    }

    theme::drawCard (g, rows.summaryCard.toFloat(), panel, true);
    auto summaryText = rows.summaryCard.reduced (14, 8);
    g.setColour (secondaryText);
    g.setFont (theme::font (11.5f, false));
    // The second summary line, if any, goes above the formats line in the bottom card.
    if (summary.lines.size() >= 2)
        g.drawText (toJuce (summary.lines[1]), summaryText.removeFromTop (20), juce::Justification::centredLeft, true);
    g.drawText (formatsLine (summary), summaryText.removeFromTop (18), juce::Justification::centredLeft, true);
}

juce::Rectangle<int> VeskHomePanel::tileIn (juce::Rectangle<int> strip, int index, int count)
{
    // `count` must be positive; both callers call it only inside loops over existing products. For
    // example, a 600 px strip with 4 tiles gives (600 − 30) / 4 = 142, and tile 2 starts 2 × 152 =
    // 304 px in.
    const auto width = (strip.getWidth() - 10 * (count - 1)) / count;
    return strip.withX (strip.getX() + index * (width + 10)).withWidth (width);
}

void VeskHomePanel::mouseUp (const juce::MouseEvent& event)
{
    // Right-clicks and drags do not open a product.
    if (event.mods.isPopupMenu() || event.mouseWasDraggedSinceMouseDown())
        return;
    const auto strip = cardRows().tiles;
    const auto count = static_cast<int> (summary.products.size());
    for (int i = 0; i < count; ++i)
        if (tileIn (strip, i, count).contains (event.getPosition()))
        {
            const auto& code = summary.products[static_cast<std::size_t> (i)].code;
            // The navigation id is "product:" followed by the product's code.
            callCopy (onNavigate, juce::String (toJuce ("product:" + code)));
            return;
        }
}

void VeskHomePanel::paintTile (juce::Graphics& g, const VeskHomeSummary::Product& product,
                               juce::Rectangle<int> tile) const
{
    using namespace theme::palette;
    theme::drawCard (g, tile.toFloat(), panel, true);

    auto area = tile;
    // The top 86 px of the tile hold the plate; without a plate the band shows only the tile's
    // card fill.
    const auto band = area.removeFromTop (86);
    if (const auto plate = plateFor (product.code); plate.isValid())
    {
        juce::Graphics::ScopedSaveState saved (g);
        reduceClipToRoundedOutline (g, tile.toFloat());
        // A 1 px inset keeps the deep fill inside the tile's edge, and the plate sits a further 8
        // px in.
        const auto well = band.reduced (1);
        g.reduceClipRegion (well);
        g.fillAll (deep);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (plate, well.reduced (8).toFloat(), juce::RectanglePlacement::centred);
    }

    area = area.reduced (10, 4);
    g.setColour (text);
    g.setFont (theme::font (12.0f, true));
    g.drawFittedText (toJuce (product.name), area.removeFromTop (32), juce::Justification::centredLeft, 2);

    g.setColour (success);
    g.setFont (theme::font (10.5f, false));
    g.drawFittedText (toJuce (product.stateLine), area.removeFromTop (19), juce::Justification::centredLeft, 1);
}

std::vector<std::function<void()>> homeViewPictureJobs()
{
    // The sidebar logo with the brand icon, then the published products' plates in two halves: about
    // equal work per thread.
    std::vector<std::string_view> codes;
    // Only published products have their plates prepared.
    for (const auto& product : allVeskProducts())
        if (product.published)
            codes.push_back (product.code);
    // The first half rounds up. For example, 7 codes give 4 to the second job and 3 to the third.
    const auto half = codes.begin() + static_cast<std::ptrdiff_t> ((codes.size() + 1) / 2);
    // Makes a job that owns its codes and calls `plateFor` on each, the same lookup the cards and
    // tiles use.
    const auto plates = [] (std::vector<std::string_view> some)
    {
        return [some = std::move (some)]
        {
            for (const auto code : some)
                plateFor (code);
        };
    };
    // Three jobs: the first prepares the brand icon and the sidebar logo, the other two prepare a
    // half of the plates each.
    return { []
             {
                 theme::officialIcon();
                 theme::embeddedPicture (VeskCatalogMedia::logogold_png, VeskCatalogMedia::logogold_pngSize);
             },
             plates ({ codes.begin(), half }), plates ({ half, codes.end() }) };
}

} // namespace quillfen::vesk
