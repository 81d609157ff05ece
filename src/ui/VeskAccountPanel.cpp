#include "ui/VeskAccountPanel.h"

#include "ui/VeskTheme.h"

#include <string_view>

namespace quillfen::vesk
{
namespace
{

constexpr const char* kRefreshText = "Refresh account";
constexpr const char* kSignOutText = "Sign out of Vesk";
constexpr const char* kManageText = "Manage account online";
constexpr const char* kManageTooltip = "Manage billing and sign out across account sessions on the website.";
constexpr const char* kInboxHeaderText = "Support & Customer Inbox";
constexpr const char* kInboxRowPrefix = "Inbox  |  ";
constexpr const char* kAllReadText = "All messages read";
constexpr const char* kNoMessagesText = "No new support or billing messages.";

// Vertical layout, from the top: header, status, button row, gap, inbox header, then the rows.
constexpr int kHeaderHeight = 38;
constexpr int kStatusHeight = 54;
constexpr int kButtonRowHeight = 36;
constexpr int kGapAboveInbox = 26;
constexpr int kInboxHeaderHeight = 30;
constexpr int kFirstSlotTop = kHeaderHeight + kStatusHeight + kButtonRowHeight + kGapAboveInbox + kInboxHeaderHeight;
constexpr int kSlotHeight = 68;
constexpr int kCardHeight = 60;
constexpr int kSpaceBelowRows = 170;

constexpr int kRefreshWidth = 145;
constexpr int kManageWidth = 190;
constexpr int kSignOutWidth = 145;
constexpr int kButtonGap = 10;

/** The first `count` characters of UTF-8 text (all of it when shorter). The inbox reader copies
    the reply's bytes as they came, so a cut by bytes could split a character. */
std::string_view leadingCharacters (std::string_view text, std::size_t count)
{
    std::size_t end = 0;
    std::size_t started = 0;
    for (; end < text.size(); ++end)
    {
        const bool continuation = (static_cast<unsigned char> (text[end]) & 0xc0) == 0x80;
        if (! continuation && started++ == count)
            break;
    }
    return text.substr (0, end);
}

void styleLabel (juce::Label& label, const juce::Font& font, juce::Colour colour)
{
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
}

void styleButton (juce::TextButton& button, juce::Colour fill, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setWantsKeyboardFocus (true);
    button.setTitle (button.getButtonText());
}

} // namespace

//==============================================================================
VeskAccountPanel::VeskAccountPanel()
    : refreshButton (kRefreshText)
    , signOutButton (kSignOutText)
    , manageButton (kManageText)
{
    using namespace theme::palette;

    styleLabel (headerLabel, theme::font (22.0f, true), text);
    styleLabel (statusLabel, theme::font (14.5f), secondaryText);
    styleButton (refreshButton, card, text);
    styleButton (signOutButton, card, text);
    styleButton (manageButton, primary, ink);
    manageButton.setTooltip (kManageTooltip);
    styleLabel (inboxHeader, theme::font (18.0f, true), text);
    inboxHeader.setText (kInboxHeaderText, juce::dontSendNotification);

    headerLabel.setComponentID ("accountHeader");
    statusLabel.setComponentID ("accountStatus");
    inboxHeader.setComponentID ("inboxHeader");

    // The buttons are fixed children, so an owner that rebuilds inside a callback cannot delete them.
    refreshButton.onClick = [this]
    {
        if (onRefresh)
            onRefresh();
    };
    signOutButton.onClick = [this]
    {
        if (onSignOut)
            onSignOut();
    };
    manageButton.onClick = [this]
    {
        if (onManageAccount)
            onManageAccount();
    };

    for (auto* child : std::initializer_list<juce::Component*>{ &headerLabel, &statusLabel, &refreshButton,
                                                                &signOutButton, &manageButton, &inboxHeader })
        addAndMakeVisible (child);
}

VeskAccountPanel::~VeskAccountPanel() = default;

//==============================================================================
void VeskAccountPanel::setContent (const juce::String& account, bool busy, const juce::String& status,
                                   int firstFocusOrder)
{
    headerLabel.setText ("Account  |  " + account, juce::dontSendNotification);
    statusLabel.setText (status, juce::dontSendNotification);
    statusLabel.setTitle (status);
    refreshButton.setExplicitFocusOrder (firstFocusOrder);
    manageButton.setExplicitFocusOrder (firstFocusOrder + 1);
    signOutButton.setExplicitFocusOrder (firstFocusOrder + 2);
    refreshButton.setEnabled (! busy);
    // The layout does not follow these texts, and each child repaints itself when its own changes:
    // the owner calls this on every rebuild, many times a second while work runs.
}

void VeskAccountPanel::setMessages (const VeskCustomerInbox& inbox)
{
    using namespace theme::palette;

    const auto rowsBefore = messageRows.size();
    std::size_t shown = 0;

    if (! inbox.error.empty())
    {
        // A failed fetch is told as such, in place of the messages, never as "All messages read".
        inboxHeader.setText (kInboxHeaderText, juce::dontSendNotification);
        showMessageRow (shown++, kInboxRowPrefix + toJuce (inbox.error), attention, {});
    }
    else if (inbox.messages.empty())
    {
        inboxHeader.setText (kInboxHeaderText, juce::dontSendNotification);
        showMessageRow (shown++, juce::String (kInboxRowPrefix) + kAllReadText, secondaryText, kNoMessagesText);
    }
    else
    {
        inboxHeader.setText (juce::String (kInboxHeaderText) + " (" + juce::String (inbox.unreadCount) + " unread)",
                             juce::dontSendNotification);
        for (const auto& message : inbox.messages)
        {
            auto title = juce::String (message.read ? "" : "[NEW] ") + toJuce (message.sender)
                         + juce::String::fromUTF8 (" \xe2\x80\x94 ") + toJuce (message.subject);
            auto body = toJuce (message.body);
            if (! message.createdAt.empty())
                body += "  (" + toJuce (leadingCharacters (message.createdAt, 10)) + ")";
            showMessageRow (shown++, title, message.read ? text : success, body);
        }
    }

    // Rows past the new count go with their labels; only a change of count moves the cards.
    messageRows.resize (shown);
    if (shown != rowsBefore)
    {
        resized();
        repaint();
    }
}

int VeskAccountPanel::preferredHeight() const
{
    return kFirstSlotTop + kSpaceBelowRows + kSlotHeight * static_cast<int> (messageRows.size());
}

//==============================================================================
void VeskAccountPanel::paint (juce::Graphics& g)
{
    // Each card sits in the middle of its slot, round the labels (10 to 58 below the slot's top).
    for (int i = 0; i < static_cast<int> (messageRows.size()); ++i)
    {
        const auto slot = messageSlot (i);
        const auto cardArea = slot.withSizeKeepingCentre (slot.getWidth(), kCardHeight).toFloat();
        theme::drawCard (g, cardArea, theme::palette::card, true);
    }
}

void VeskAccountPanel::resized()
{
    auto area = getLocalBounds();
    headerLabel.setBounds (area.removeFromTop (kHeaderHeight));
    statusLabel.setBounds (area.removeFromTop (kStatusHeight));

    auto buttons = area.removeFromTop (kButtonRowHeight);
    refreshButton.setBounds (buttons.removeFromLeft (kRefreshWidth));
    buttons.removeFromLeft (kButtonGap);
    manageButton.setBounds (buttons.removeFromLeft (kManageWidth));
    buttons.removeFromLeft (kButtonGap);
    signOutButton.setBounds (buttons.removeFromLeft (kSignOutWidth));

    area.removeFromTop (kGapAboveInbox);
    inboxHeader.setBounds (area.removeFromTop (kInboxHeaderHeight));

    for (int i = 0; i < static_cast<int> (messageRows.size()); ++i)
    {
        auto inner = messageSlot (i).reduced (6).reduced (12, 4);
        messageRows[static_cast<std::size_t> (i)].title->setBounds (inner.removeFromTop (24));
        messageRows[static_cast<std::size_t> (i)].body->setBounds (inner);
    }
}

//==============================================================================
void VeskAccountPanel::showMessageRow (std::size_t index, const juce::String& titleText, juce::Colour titleColour,
                                       const juce::String& bodyText)
{
    // A row that is already there keeps its labels: the inbox is set again with every fetch, mostly
    // unchanged, and each label repaints itself only when its own text or colour changes.
    if (index == messageRows.size())
    {
        MessageRow row{ std::make_unique<juce::Label>(), std::make_unique<juce::Label>() };
        styleLabel (*row.body, theme::font (13.0f), theme::palette::secondaryText);
        row.title->setFont (theme::font (14.5f, true));
        row.title->setComponentID ("messageTitle");
        row.body->setComponentID ("messageBody");
        addAndMakeVisible (*row.title);
        addAndMakeVisible (*row.body);
        messageRows.push_back (std::move (row));
    }
    auto& row = messageRows[index];
    row.title->setText (titleText, juce::dontSendNotification);
    row.title->setColour (juce::Label::textColourId, titleColour);
    row.body->setText (bodyText, juce::dontSendNotification);
}

juce::Rectangle<int> VeskAccountPanel::messageSlot (int index) const
{
    return { 0, kFirstSlotTop + kSlotHeight * index, getWidth(), kSlotHeight };
}

} // namespace quillfen::vesk
