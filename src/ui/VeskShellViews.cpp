#include "ui/VeskShellViews.h"

#include "ui/VeskTheme.h"

#include <VeskCatalogMedia.h>

#include <algorithm>

namespace quillfen::vesk
{

namespace palette = theme::palette;

//==============================================================================
// Sidebar

class VeskSidebar::Row final : public juce::Button
{
public:
    explicit Row (VeskNavItem navItem)
        : juce::Button (toJuce (navItem.label))
        , item (std::move (navItem))
    {
        setTitle (toJuce (item.accessibleName));
        setWantsKeyboardFocus (true);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setToggleState (item.selected, juce::dontSendNotification);
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool) override
    {
        const auto r = getLocalBounds().toFloat();
        const auto selected = item.selected;

        if (! selected && ! highlighted)
        {
            g.setColour (palette::card.withAlpha (0.72f));
            g.fillRoundedRectangle (r, 22.0f);
        }
        theme::drawRowBackground (g, r, selected, highlighted);
        g.setColour (palette::outline);
        g.drawRoundedRectangle (r.reduced (0.5f), 22.0f, 1.0f);

        auto c = r.reduced (16.0f, 0.0f);
        const auto inkColour = selected ? palette::ink : palette::text;
        const auto icon = juce::Rectangle<float> (20.0f, 20.0f).withCentre (c.removeFromLeft (22.0f).getCentre());
        if (item.kind == VeskNavKind::account)
            theme::drawIconAccount (g, icon, inkColour);
        else
            theme::drawIconProduct (g, icon, inkColour);
        c.removeFromLeft (10.0f);

        if (! item.pill.empty() && getWidth() >= 260)
        {
            const auto pill = toJuce (item.pill);
            const auto width = theme::pillWidth (pill, 17.0f);
            const auto box = juce::Rectangle<float> (width, 17.0f).withCentre (c.removeFromRight (width).getCentre());
            theme::drawPill (g, box, pill, palette::hover, palette::secondaryText);
            c.removeFromRight (6.0f);
        }

        g.setFont (theme::font (15.0f, true));
        g.setColour (inkColour);
        g.drawText (getButtonText(), c.toNearestInt(), juce::Justification::centredLeft, true);

        if (hasKeyboardFocus (false))
            theme::drawFocusRing (g, r.reduced (0.5f));
    }

    const VeskNavItem item;
};

VeskSidebar::VeskSidebar() = default;

VeskSidebar::~VeskSidebar() = default;

int VeskSidebar::setItems (std::vector<VeskNavItem> newItems, int firstFocusOrder)
{
    items = std::move (newItems);
    std::erase_if (items, [] (const VeskNavItem& item) { return item.level != 0; });

    // May run inside a row's own click: that row is deleted here, and its click handler touches
    // nothing of it afterwards.
    rows.clear (true);
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        auto* row = rows.add (std::make_unique<Row> (items[i]));
        row->setExplicitFocusOrder (firstFocusOrder + static_cast<int> (i));
        addAndMakeVisible (row);
        row->onClick = [this, id = toJuce (items[i].id)]
        {
            // Copies first: the owner may rebuild the rows (and this handler with them) in the call.
            const auto callback = onNavigate;
            const auto target = id;
            if (callback)
                callback (target);
        };
    }

    resized();
    repaint();
    return firstFocusOrder + static_cast<int> (items.size());
}

int VeskSidebar::preferredHeight() const
{
    return 68 * static_cast<int> (items.size()) + 242;
}

void VeskSidebar::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.fillAll (palette::panel);
    g.setColour (palette::outline.withAlpha (0.7f));
    g.fillRect (width - 1, 0, 1, height);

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
    const auto rowHeight = juce::jlimit (48, 58, getHeight() / 15);
    auto y = 162;
    for (auto* row : rows)
    {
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
        , label (toJuce (row.title))
        , action (row.action)
        , primary (isPrimary)
    {
        setEnabled (row.enabled);
        setWantsKeyboardFocus (row.focusable);
        setTitle (toJuce (row.accessibleName));
        if (! row.detail.empty())
            setDescription (toJuce (row.detail));
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto r = getLocalBounds().toFloat();
        const auto radius = r.getHeight() * 0.5f;
        const auto enabled = isEnabled();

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

        g.setFont (theme::font (13.0f, primary));
        g.drawText (label, getLocalBounds(), juce::Justification::centred, false);

        if (hasKeyboardFocus (false))
            theme::drawFocusRing (g, r.reduced (0.5f));
    }

    const juce::String label;
    const VeskActionId action;
    const bool primary;
};

VeskSignInCard::VeskSignInCard()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

VeskSignInCard::~VeskSignInCard()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

int VeskSignInCard::setRows (std::vector<VeskRow> newRows, int firstFocusOrder)
{
    rows = std::move (newRows);
    // May run inside a button's own click: see the click handler below.
    actionButtons.clear (true);
    title.clear();
    detail.clear();

    auto focusOrder = firstFocusOrder;
    for (const auto& row : rows)
    {
        if (row.kind == 0)
        {
            title = toJuce (row.title);
            detail = toJuce (row.detail);
        }
        else if (row.kind == 2)
        {
            auto* button = actionButtons.add (std::make_unique<ActionButton> (row, actionButtons.isEmpty()));
            button->setExplicitFocusOrder (focusOrder++);
            addAndMakeVisible (button);
            button->onClick = [this, action = row.action]
            {
                // Copies first: the owner may rebuild the buttons (and this handler with them) in the call.
                const auto callback = onAction;
                const auto chosen = action;
                if (callback)
                    callback (chosen);
            };
        }
    }

    layOut();
    repaint();
    return focusOrder;
}

int VeskSignInCard::preferredHeight() const
{
    return 178 - (title.isEmpty() ? 26 : 0) - (detail.isEmpty() ? 38 : 0) + (actionButtons.isEmpty() ? 0 : 40);
}

void VeskSignInCard::paint (juce::Graphics& g)
{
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
    if (bounds.isEmpty())
        return;

    cardArea = bounds;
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
    const auto width = std::max (110, (buttonRow.getWidth() - 10 * (count - 1)) / count);
    auto x = buttonRow.getX();
    for (auto* button : actionButtons)
    {
        button->setBounds (x, buttonRow.getY(), width, 38);
        x += width + 10;
    }
}

} // namespace quillfen::vesk
