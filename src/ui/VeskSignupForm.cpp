/*
 * Runs the account-creation card: the three editors, the terms toggle and the buttons are built
 * once, and the two policy links are built on the given origin. A press on create or resend goes
 * through send, which checks the fields in a fixed order. A failed check is reported through
 * result(false, ...) on the spot; a passing one goes to onSubmit. The owner answers later through
 * result, and result(true, ...) switches the card into the verification-pending state until reset.
 * The busy and verificationPending flags together decide through setBusy which controls are
 * enabled.
 */
#include "ui/VeskSignupForm.h"

#include "ui/VeskEditorPointerPoll.h"
#include "ui/VeskTheme.h"

namespace quillfen::vesk
{
namespace
{

constexpr const char* kEntryTitle = "Create your Quillfen account";
constexpr const char* kPendingTitle = "Check your email";
constexpr const char* kEntryPasswordLabel = "Password (12 or more characters)";
constexpr const char* kPendingPasswordLabel = "Re-enter password only to resend the email";

constexpr int kMinimumPasswordLength = 12;
constexpr int kMaximumPasswordLength = 128;
constexpr int kMaximumEmailLength = 254;
constexpr juce::juce_wchar kPasswordBullet = 0x2022;

/** Calls a copy, so that an owner that reassigns the callback inside it stays safe. */
void callIfSet (const std::function<void()>& callback)
{
    // An empty callback is skipped, so back and verified still clear the passwords when the owner
    // set no handler.
    if (callback)
    {
        const auto copy = callback;
        copy();
    }
}

} // namespace

//==============================================================================
// Construction

VeskSignupForm::VeskSignupForm (const juce::String& origin)
    : title ({}, kEntryTitle)
    , emailLabel ({}, "Email")
    , passwordLabel ({}, kEntryPasswordLabel)
    , confirmLabel ({}, "Confirm password")
    , terms ("I agree to the Terms of Sale")
    , create ("Create account")
    , resend ("Resend verification")
    , back ("Back to sign in")
    , verified ("I've verified: sign in")
    , privacyLink ("Privacy policy", juce::URL (origin + "/legal/privacy.html"))
    , termsLink ("Terms of Sale", juce::URL (origin + "/legal/terms.html"))
{
    status.setJustificationType (juce::Justification::topLeft);
    for (auto* field : { &email, &password, &confirm })
        stopEditorPointerPoll (*field);

    email.setTitle ("Email address");
    // Caps the address at 254 characters and restricts no characters.
    email.setInputRestrictions (kMaximumEmailLength);
    password.setTitle ("New password");
    password.setPasswordCharacter (kPasswordBullet);
    password.setInputRestrictions (kMaximumPasswordLength);
    confirm.setTitle ("Confirm password");
    confirm.setPasswordCharacter (kPasswordBullet);
    confirm.setInputRestrictions (kMaximumPasswordLength);

    create.onClick = [this] { send (false); };
    resend.onClick = [this] { send (true); };
    back.onClick = [this]
    {
        clearPasswords();
        callIfSet (onBack);
    };
    verified.onClick = [this]
    {
        clearPasswords();
        callIfSet (onVerified);
    };

    for (auto* child : std::initializer_list<juce::Component*>{ &title, &emailLabel, &email, &passwordLabel, &password,
                                                                &confirmLabel, &confirm, &terms, &create, &resend,
                                                                &back, &verified, &status, &privacyLink, &termsLink })
        addAndMakeVisible (child);
    // Resend and verified stay hidden until result(true, ...) reveals them; reset hides them
    // again.
    resend.setVisible (false);
    verified.setVisible (false);
}

VeskSignupForm::~VeskSignupForm() = default;

//==============================================================================
// States

void VeskSignupForm::result (bool ok, const juce::String& text)
{
    // A failure changes no layout and only shows the text, so a failed resend stays in the pending
    // state.
    if (ok)
    {
        verificationPending = true;
        title.setText (kPendingTitle, juce::dontSendNotification);
        passwordLabel.setText (kPendingPasswordLabel, juce::dontSendNotification);
        create.setVisible (false);
        confirm.setVisible (false);
        confirmLabel.setVisible (false);
        verified.setVisible (true);
        resend.setVisible (true);
    }
    setBusy (false);
    status.setText (text, juce::dontSendNotification);
}

void VeskSignupForm::reset()
{
    verificationPending = false;
    clearPasswords();
    terms.setToggleState (false, juce::dontSendNotification);
    title.setText (kEntryTitle, juce::dontSendNotification);
    passwordLabel.setText (kEntryPasswordLabel, juce::dontSendNotification);
    status.setText ({}, juce::dontSendNotification);
    create.setVisible (true);
    confirm.setVisible (true);
    confirmLabel.setVisible (true);
    verified.setVisible (false);
    resend.setVisible (false);
    setBusy (false);
}

void VeskSignupForm::setBusy (bool isBusy)
{
    busy = isBusy;
    for (auto* button : { &create, &resend, &back, &verified })
        button->setEnabled (! busy);
    // While verification is pending, the address and the terms tick stay locked even when not
    // busy, so a resend goes out with the address that was registered. The password stays editable
    // because a resend needs it re-entered.
    email.setEnabled (! busy && ! verificationPending);
    terms.setEnabled (! busy && ! verificationPending);
    password.setEnabled (! busy);
    confirm.setEnabled (! busy);
}

void VeskSignupForm::clearPasswords()
{
    password.clear();
    confirm.clear();
}

//==============================================================================
// Checks and hand-over

void VeskSignupForm::send (bool resending)
{
    // The create button is hidden while pending, and this guard also turns away any other call to
    // send(false) in that state. send leaves the busy flag unchanged; setBusy is left to the
    // owner.
    if (busy || (verificationPending && ! resending))
        return;

    // Only checks that an '@' is present, so "a@" passes. The first failing check wins, and
    // because it goes through result it also clears busy.
    if (! email.getText().containsChar ('@'))
    {
        result (false, "Enter a valid email address.");
        return;
    }
    // Counts characters, so 11 is refused and 12 is accepted. The form never checks the 128 upper
    // limit here, because the editor's restriction already caps it.
    if (password.getText().length() < kMinimumPasswordLength)
    {
        result (false, "Enter your password (at least 12 characters). To resend, enter the password you used to "
                       "create the account.");
        return;
    }
    // A resend skips the match check, since the confirm editor is hidden while pending.
    if (! resending && password.getText() != confirm.getText())
    {
        result (false, "The passwords do not match.");
        return;
    }
    // Still passes while pending, because the tick is locked in the state it had at registration.
    if (! terms.getToggleState())
    {
        result (false, "Please agree to the Terms of Sale and read the Privacy Policy.");
        return;
    }

    if (onSubmit)
    {
        // Works on a copy, so the owner may reassign onSubmit inside it.
        const auto callback = onSubmit;
        callback (email.getText().trim(), password.getText(), resending);
    }
    // Cleared even when onSubmit is unset, but not after a failed check, so the user can correct
    // the fields.
    clearPasswords();
}

//==============================================================================
// Layout and painting

void VeskSignupForm::resized()
{
    // The fixed stack needs 474 pixels of height: 450 of rows plus the 24 margin at the top and
    // bottom. Hidden rows such as confirm keep their slots, so nothing moves when the state
    // changes.
    auto area = getLocalBounds().reduced (24);
    title.setBounds (area.removeFromTop (32));
    area.removeFromTop (12);

    emailLabel.setBounds (area.removeFromTop (24));
    email.setBounds (area.removeFromTop (34));
    passwordLabel.setBounds (area.removeFromTop (24));
    password.setBounds (area.removeFromTop (34));
    confirmLabel.setBounds (area.removeFromTop (24));
    confirm.setBounds (area.removeFromTop (34));
    terms.setBounds (area.removeFromTop (30));

    auto links = area.removeFromTop (28);
    privacyLink.setBounds (links.removeFromLeft (150));
    termsLink.setBounds (links);

    auto buttons = area.removeFromTop (38);
    // Create takes the left half and back the right, each inset by 2. Resend and verified share
    // the lower row in the same way.
    create.setBounds (buttons.removeFromLeft (buttons.getWidth() / 2).reduced (2));
    back.setBounds (buttons.reduced (2));

    area.removeFromTop (8);
    status.setBounds (area.removeFromTop (66));

    auto second = area.removeFromTop (38);
    resend.setBounds (second.removeFromLeft (second.getWidth() / 2).reduced (2));
    verified.setBounds (second.reduced (2));
}

void VeskSignupForm::paint (juce::Graphics& g)
{
    theme::drawCard (g, getLocalBounds().toFloat(), theme::palette::card, true);
}

} // namespace quillfen::vesk
