// The account page while signed in: the account's address, a status line, the three account buttons
// and the support and billing inbox, one card per message. The owner pushes the account text on
// every rebuild and the inbox whenever a fetch result arrives or the account data is cleared.
#pragma once

#include "account/VeskAccountSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace quillfen::vesk
{

class VeskAccountPanel : public juce::Component
{
public:
    VeskAccountPanel();
    ~VeskAccountPanel() override;

    /** Each is called, when set, by its button: "Refresh account", "Sign out of Vesk" and
        "Manage account online". */
    std::function<void()> onRefresh;
    std::function<void()> onSignOut;
    std::function<void()> onManageAccount;

    /** Header "Account  |  <account>", the status line, focus orders firstFocusOrder to + 2 for
        refresh, manage and sign-out, and "Refresh account" enabled exactly when not busy. */
    void setContent (const juce::String& account, bool busy, const juce::String& status, int firstFocusOrder);

    /** Shows the inbox: rows already there keep their labels and take the new texts in order, rows
        are added or removed at the end, and an inbox equal to the one shown repaints nothing. No
        messages gives one "All messages read" row; an inbox that could not be read gives one row
        with its error in place of the messages. The inbox header shows the unread count only while
        there are messages, so a cleared inbox never keeps an earlier account's count. */
    void setMessages (const VeskCustomerInbox& inbox);

    /** 354 plus 68 for each message row (an empty or failed inbox has one). */
    int preferredHeight() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct MessageRow
    {
        std::unique_ptr<juce::Label> title;
        std::unique_ptr<juce::Label> body;
    };

    /** Row `index` (the next new one, or one already there) shows these texts. */
    void showMessageRow (std::size_t index, const juce::String& titleText, juce::Colour titleColour,
                         const juce::String& bodyText);
    juce::Rectangle<int> messageSlot (int index) const;

    juce::Label headerLabel;
    juce::Label statusLabel;
    juce::TextButton refreshButton;
    juce::TextButton signOutButton;
    juce::TextButton manageButton;
    juce::Label inboxHeader;
    std::vector<MessageRow> messageRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskAccountPanel)
};

} // namespace quillfen::vesk
