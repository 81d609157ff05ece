// The in-app account creation card: an e-mail address, a password typed twice and the terms toggle,
// checked here and handed to the owner through `onSubmit`; the owner sends the request and reports
// back through `result`. After a successful registration the card waits for the address to be
// verified, offering to resend the mail or to go on to sign in. The passwords live only in their two
// editors, which are emptied after every hand-over. The form never talks to the network itself.
//
// The owner (and its account review) drives the editors, the toggle and the four buttons directly,
// so they are public. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillfen::vesk
{

class VeskSignupForm : public juce::Component
{
public:
    /** `origin` is the website origin the two policy links are built on, used as given. */
    explicit VeskSignupForm (const juce::String& origin);
    ~VeskSignupForm() override;

    /** A checked submission: the trimmed e-mail address, the password as typed, and whether this is a
        resend of the verification mail. */
    std::function<void (juce::String email, juce::String password, bool resend)> onSubmit;
    std::function<void()> onBack;
    std::function<void()> onVerified;

    /** The owner's report of a finished request. Success enters the verification-pending state;
        either way the form becomes usable again and shows `text`. */
    void result (bool ok, const juce::String& text);
    /** Back to the entry state with the passwords, status and terms tick cleared; keeps the e-mail. */
    void reset();
    /** While busy the four buttons, the editors and the toggle are disabled. */
    void setBusy (bool busy);
    void clearPasswords();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label title;
    juce::Label emailLabel;
    juce::Label passwordLabel;
    juce::Label confirmLabel;
    juce::Label status;
    juce::TextEditor email;
    juce::TextEditor password;
    juce::TextEditor confirm;
    juce::ToggleButton terms;
    juce::TextButton create;
    juce::TextButton resend;
    juce::TextButton back;
    juce::TextButton verified;
    juce::HyperlinkButton privacyLink;
    juce::HyperlinkButton termsLink;

private:
    void send (bool resending);

    bool busy = false;
    bool verificationPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskSignupForm)
};

} // namespace quillfen::vesk
