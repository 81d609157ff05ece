// The sign-up form: the order of its local checks, what it hands over and what it clears, its two
// states with and without a request in flight, the typing limits, and that it fits and draws its text
// at the size the main component gives it.
#include "VeskUiFixtures.h"
#include "VeskUiTestSupport.h"

#include "ui/VeskSignupForm.h"

#include <VeskBuildSettings.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillfen::vesk
{
namespace
{

// The expected messages below are compared whole with the status text, so a change in the form's
// wording must be made here too.
constexpr const char* kOrigin = test::kSignupOrigin;
constexpr const char* kEmailMessage = "Enter a valid email address.";
constexpr const char* kLengthMessage =
    "Enter your password (at least 12 characters). To resend, enter the password you used to create the account.";
constexpr const char* kMismatchMessage = "The passwords do not match.";
constexpr const char* kTermsMessage = "Please agree to the Terms of Sale and read the Privacy Policy.";

using Form = test::SignupFormFixture;

// At 21 characters this is well over the 12-character minimum, so it passes the length check
// wherever a case is not about length.
const juce::String kPassword = "correct horse battery";

//==============================================================================
TEST (VeskSignupForm, ChecksRunInOrderAndAFailureKeepsWhatWasTyped)
{
    // Each row gives the form's state and input and either the one status message expected or an
    // empty string for a hand-over. The rows pin the order of checks: the address first, then the
    // length, then the confirmation (entry only), then the terms. For example, "11 characters and
    // no tick" fails both length and terms, yet only the length message shows.
    const struct
    {
        const char* name;
        bool pending;
        const char* email;
        juce::String password;
        juce::String confirm;
        bool terms;
        const char* expectedStatus; // empty: handed over
    } cases[] = {
        { "no @, passwords missing too", false, "someone.example.test", "", "", false, kEmailMessage },
        { "11 characters", false, "someone@example.test", "abcdefghijk", "abcdefghijk", true, kLengthMessage },
        { "11 characters and no tick", false, "a@b", "abcdefghijk", "x", false, kLengthMessage },
        { "12 characters, confirmation differs", false, "a@b", "abcdefghijkl", "abcdefghijkL", true, kMismatchMessage },
        { "mismatch wins over the terms", false, "a@b", kPassword, "other", false, kMismatchMessage },
        { "terms not ticked", false, "a@b", kPassword, kPassword, false, kTermsMessage },
        { "12 characters pass", false, "a@b", "abcdefghijkl", "abcdefghijkl", true, "" },
        { "resend ignores the confirmation", true, "a@b", kPassword, "something else", true, "" },
        { "resend still needs the terms", true, "a@b", kPassword, kPassword, false, kTermsMessage },
        { "resend needs the password length", true, "a@b", "short", "", true, kLengthMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh fixture per row, so no submission, status or pending state carries over between
        // rows.
        Form f;
        // A successful result puts the form in its pending state, where the resend path skips the
        // confirmation check.
        if (c.pending)
            f.form.result (true, "Check your email and verify your address, then return here to sign in.");
        f.fill (c.email, c.password, c.confirm, c.terms);
        // Pending rows press "Resend" because "Create account" is hidden in that state.
        Form::press (c.pending ? f.form.resend : f.form.create);

        // The row's status string decides the outcome: empty means the form must hand over exactly
        // once.
        const auto handedOver = std::string (c.expectedStatus).empty();
        // ASSERT stops this row before submissions[0] is read when nothing was handed over.
        ASSERT_EQ (f.submissions.size(), handedOver ? 1u : 0u);
        if (handedOver)
        {
            // The resend flag passed to the owner must follow the form's state, not the button
            // name.
            EXPECT_EQ (f.submissions[0].resend, c.pending);
            EXPECT_TRUE (f.form.password.isEmpty());
            EXPECT_TRUE (f.form.confirm.isEmpty());
        }
        else
        {
            EXPECT_EQ (f.form.status.getText(), c.expectedStatus);
            // A failed check leaves every field as typed, so the user can correct one field
            // without retyping the rest.
            EXPECT_EQ (f.form.password.getText(), c.password);
            EXPECT_EQ (f.form.confirm.getText(), c.confirm);
            EXPECT_EQ (f.form.email.getText(), c.email);
            // A local failure must not leave the form busy, or the user could not try again.
            EXPECT_TRUE (f.form.create.isEnabled() && f.form.back.isEnabled());
        }
    }
}

TEST (VeskSignupForm, HandsOverTheTrimmedAddressAndThePasswordAsTypedThenEmptiesBothPasswords)
{
    Form f;
    const juce::String padded = "  pass word with blanks  ";
    // The address is padded with spaces and a tab on both sides, and the password with spaces, to
    // show that only the address is trimmed.
    f.fill (" \t someone@example.test  ", padded, padded, true);
    Form::press (f.form.create);

    ASSERT_EQ (f.submissions.size(), 1u);
    EXPECT_EQ (f.submissions[0].email, "someone@example.test");
    EXPECT_EQ (f.submissions[0].password, padded);
    EXPECT_FALSE (f.submissions[0].resend);
    EXPECT_TRUE (f.form.password.isEmpty());
    EXPECT_TRUE (f.form.confirm.isEmpty());
    // Only the copy handed over is trimmed; the editor keeps the text exactly as typed.
    EXPECT_EQ (f.form.email.getText(), " \t someone@example.test  ");
    // The terms tick survives the hand-over, which the resend below relies on.
    EXPECT_TRUE (f.form.terms.getToggleState());

    // The owner accepts; the resend takes the re-entered password and the kept tick.
    f.form.result (true, "Check your email and verify your address, then return here to sign in.");
    // Only the password is typed again and the confirmation stays empty, since a resend does not
    // check it.
    f.form.password.setText (kPassword);
    Form::press (f.form.resend);
    ASSERT_EQ (f.submissions.size(), 2u);
    EXPECT_TRUE (f.submissions[1].resend);
    EXPECT_EQ (f.submissions[1].password, kPassword);
    EXPECT_TRUE (f.form.password.isEmpty());

    // Without an owner the passwords are emptied all the same.
    f.form.onSubmit = nullptr;
    // With onSubmit cleared there is no owner to receive the request, yet the press must still
    // empty the password field.
    f.form.password.setText (kPassword);
    Form::press (f.form.resend);
    EXPECT_TRUE (f.form.password.isEmpty());
}

TEST (VeskSignupForm, ABusyOrPendingFormIgnoresPresses)
{
    Form f;
    // This handler replaces the fixture's own recorder. It still records, then marks the form busy
    // inside the callback, as a real owner would once a request starts.
    f.form.onSubmit = [&f] (juce::String email, juce::String password, bool resend)
    {
        f.submissions.push_back ({ email, password, resend });
        f.form.setBusy (true); // as the owner does when it starts the request
    };
    f.fill ("a@b", kPassword, kPassword, true);
    Form::press (f.form.create);
    ASSERT_EQ (f.submissions.size(), 1u);

    // A second press, by click or by the handler itself, sends nothing.
    f.fill ("a@b", kPassword, kPassword, true);
    Form::press (f.form.create);
    // Calling onClick directly skips the button's enabled state, so this proves the form's
    // handlers check busy themselves.
    f.form.create.onClick();
    f.form.resend.onClick();
    EXPECT_EQ (f.submissions.size(), 1u);
    // An ignored press must not wipe the password or set a status, as it would after a real
    // hand-over.
    EXPECT_EQ (f.form.password.getText(), kPassword) << "an ignored press clears nothing";
    EXPECT_TRUE (f.form.status.getText().isEmpty());

    // Pending: "Create account" is hidden and its handler does nothing.
    f.form.result (true, "Check your email.");
    // Once pending, the create handler still does nothing, even when it is called directly.
    f.form.create.onClick();
    EXPECT_EQ (f.submissions.size(), 1u);
    EXPECT_FALSE (f.form.create.isVisible());
}

TEST (VeskSignupForm, EachStateShowsAndEnablesItsOwnChildren)
{
    // These fifteen names must match the names the fixture's childrenWhere reports, or the set
    // comparisons below fail.
    const std::set<std::string> all{ "title",        "emailLabel", "email",  "passwordLabel", "password",
                                     "confirmLabel", "confirm",    "terms",  "create",        "resend",
                                     "back",         "verified",   "status", "privacyLink",   "termsLink" };
    // Returns the full set minus the given names. Names not in the full set are simply ignored.
    const auto without = [&all] (std::set<std::string> removed)
    {
        std::set<std::string> rest;
        for (const auto& name : all)
            if (removed.count (name) == 0)
                rest.insert (name);
        return rest;
    };
    // Busy disables the eight inputs and buttons. The title, labels, status and policy links stay
    // enabled.
    const std::set<std::string> busyDisabled{ "email",  "terms",  "password", "confirm",
                                              "create", "resend", "back",     "verified" };

    // For each state the row sets the expected title, the password label, and the exact sets of
    // visible and enabled children. In pending, the address and the tick stay shown but disabled.
    // A failed result after busy must restore the pending enabled set.
    const struct
    {
        const char* name;
        std::function<void (VeskSignupForm&)> setUp;
        const char* title;
        const char* passwordLabel;
        std::set<std::string> shown;
        std::set<std::string> enabled;
    } cases[] = {
        { "entry", [] (VeskSignupForm&) {}, "Create your Quillfen account", "Password (12 or more characters)",
          without ({ "resend", "verified" }), all },
        { "entry, busy", [] (VeskSignupForm& form) { form.setBusy (true); }, "Create your Quillfen account",
          "Password (12 or more characters)", without ({ "resend", "verified" }), without (busyDisabled) },
        { "pending", [] (VeskSignupForm& form) { form.result (true, "Check your email."); }, "Check your email",
          "Re-enter password only to resend the email", without ({ "create", "confirm", "confirmLabel" }),
          without ({ "email", "terms" }) },
        { "pending, busy",
          [] (VeskSignupForm& form)
          {
              form.result (true, "Check your email.");
              form.setBusy (true);
          },
          "Check your email", "Re-enter password only to resend the email",
          without ({ "create", "confirm", "confirmLabel" }), without (busyDisabled) },
        { "pending, then a failed resend",
          [] (VeskSignupForm& form)
          {
              form.result (true, "Check your email.");
              form.setBusy (true);
              form.result (false, "Could not resend. Check your connection and try again.");
          },
          "Check your email", "Re-enter password only to resend the email",
          without ({ "create", "confirm", "confirmLabel" }), without ({ "email", "terms" }) },
        { "pending, then reset",
          [] (VeskSignupForm& form)
          {
              form.result (true, "Check your email.");
              form.reset();
          },
          "Create your Quillfen account", "Password (12 or more characters)", without ({ "resend", "verified" }), all },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Form f;
        // The set-up runs on a new form, so each state is reached from a clean entry state.
        c.setUp (f.form);
        EXPECT_EQ (f.form.title.getText(), c.title);
        EXPECT_EQ (f.form.passwordLabel.getText(), c.passwordLabel);
        // Exact set equality: an extra visible child fails just as a missing one does.
        EXPECT_EQ (f.childrenWhere ([] (juce::Component& child) { return child.isVisible(); }), c.shown);
        EXPECT_EQ (f.childrenWhere ([] (juce::Component& child) { return child.isEnabled(); }), c.enabled);
    }
}

TEST (VeskSignupForm, ResetAfterRegistrationReturnsToEntryButKeepsTheAddress)
{
    Form f;
    f.fill ("someone@example.test", kPassword, kPassword, true);
    Form::press (f.form.create);
    f.form.result (true, "Check your email and verify your address, then return here to sign in.");
    f.form.password.setText ("half typed");
    f.form.result (false, "Could not resend. Check your connection and try again.");
    EXPECT_EQ (f.form.status.getText(), "Could not resend. Check your connection and try again.");
    EXPECT_TRUE (f.form.verified.isVisible());

    // Reset must return to the entry state while keeping the address, so the user can start over
    // without retyping it.
    f.form.reset();
    EXPECT_EQ (f.form.email.getText(), "someone@example.test");
    EXPECT_TRUE (f.form.password.isEmpty());
    EXPECT_TRUE (f.form.status.getText().isEmpty());
    EXPECT_FALSE (f.form.terms.getToggleState());
    EXPECT_TRUE (f.form.create.isVisible());
    EXPECT_FALSE (f.form.verified.isVisible());

    // The entry checks apply again: the confirmation counts.
    f.fill ("someone@example.test", kPassword, "other", true);
    Form::press (f.form.create);
    EXPECT_EQ (f.form.status.getText(), kMismatchMessage);
    // The count stays at the one earlier submission, because the mismatch now blocks the
    // hand-over.
    EXPECT_EQ (f.submissions.size(), 1u);
}

TEST (VeskSignupForm, LeavingClearsBothPasswordsBeforeTheOwnerHearsAndWithoutAnOwner)
{
    // Both ways out of the form are checked the same way, starting from pending, where both
    // buttons are shown.
    for (const auto* which : { "Back to sign in", "I've verified: sign in" })
    {
        SCOPED_TRACE (which);
        Form f;
        f.form.result (true, "Check your email.");
        // The button is picked by its expected label, and the next check confirms that label is
        // really on it.
        auto& button = juce::String (which) == "Back to sign in" ? f.form.back : f.form.verified;
        EXPECT_EQ (button.getButtonText(), which);

        // No owner: the passwords are cleared anyway.
        f.form.password.setText (kPassword);
        f.form.confirm.setText (kPassword);
        // Pressed with no onBack or onVerified set, to show that clearing does not depend on an
        // owner.
        Form::press (button);
        EXPECT_TRUE (f.form.password.isEmpty());
        EXPECT_TRUE (f.form.confirm.isEmpty());

        int backs = 0;
        int verifieds = 0;
        bool emptyWhenCalled = false;
        // Each callback records whether both fields were already empty when it ran. This proves
        // the form clears them before it tells the owner.
        f.form.onBack = [&]
        {
            ++backs;
            emptyWhenCalled = f.form.password.isEmpty() && f.form.confirm.isEmpty();
        };
        f.form.onVerified = [&]
        {
            ++verifieds;
            emptyWhenCalled = f.form.password.isEmpty() && f.form.confirm.isEmpty();
        };
        f.form.password.setText (kPassword);
        f.form.confirm.setText (kPassword);
        Form::press (button);
        EXPECT_TRUE (emptyWhenCalled);
        // Only the callback of the pressed button may fire; the address comparison tells the two
        // buttons apart.
        EXPECT_EQ (backs, &button == &f.form.back ? 1 : 0);
        EXPECT_EQ (verifieds, &button == &f.form.verified ? 1 : 0);
        // Leaving never counts as a submission.
        EXPECT_TRUE (f.submissions.empty());
    }
}

TEST (VeskSignupForm, TypingStopsAtEachEditorsLimit)
{
    const struct
    {
        const char* name;
        // A pointer to member lets one loop drive all three editors.
        juce::TextEditor VeskSignupForm::*editor;
        int limit;
    } cases[] = {
        { "email", &VeskSignupForm::email, 254 },
        { "password", &VeskSignupForm::password, 128 },
        { "confirm", &VeskSignupForm::confirm, 128 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Form f;
        auto& editor = f.form.*(c.editor);
        // Fill to one under the limit, then add one to reach it, then try one more, which must be
        // dropped.
        editor.insertTextAtCaret (juce::String::repeatedString ("a", c.limit - 1));
        EXPECT_EQ (editor.getTotalNumChars(), c.limit - 1);
        editor.insertTextAtCaret ("b");
        EXPECT_EQ (editor.getTotalNumChars(), c.limit);
        editor.insertTextAtCaret ("c");
        EXPECT_EQ (editor.getTotalNumChars(), c.limit);
        // The dropped character must be absent, not swapped in for an earlier one.
        EXPECT_FALSE (editor.getText().containsChar ('c'));
    }

    Form f;
    // Both password editors mask with the same character. The email editor reports 0, which in
    // JUCE means no masking.
    EXPECT_EQ (f.form.password.getPasswordCharacter(), static_cast<juce::juce_wchar> (0x2022));
    EXPECT_EQ (f.form.confirm.getPasswordCharacter(), static_cast<juce::juce_wchar> (0x2022));
    EXPECT_EQ (f.form.email.getPasswordCharacter(), 0);
    // These titles are what assistive tools announce for each editor.
    EXPECT_EQ (f.form.email.getTitle(), "Email address");
    EXPECT_EQ (f.form.password.getTitle(), "New password");
    EXPECT_EQ (f.form.confirm.getTitle(), "Confirm password");
}

// Each link is the origin with a fixed path appended, whichever origin the form is built with.
TEST (VeskSignupForm, PolicyLinksAreBuiltOnTheOriginAsGiven)
{
    const struct
    {
        juce::String origin;
        juce::String privacy;
        juce::String terms;
    } cases[] = {
        { kOrigin, juce::String (kOrigin) + "/legal/privacy.html", juce::String (kOrigin) + "/legal/terms.html" },
        { build::kWebsiteUrl, juce::String (build::kWebsiteUrl) + "/legal/privacy.html",
          juce::String (build::kWebsiteUrl) + "/legal/terms.html" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.origin);
        // Built directly with the origin rather than through the fixture, so the row's origin is
        // the only input.
        VeskSignupForm form (c.origin);
        // toString (true) keeps any parameters, so the whole URL is compared.
        EXPECT_EQ (form.privacyLink.getURL().toString (true), c.privacy);
        EXPECT_EQ (form.termsLink.getURL().toString (true), c.terms);
        EXPECT_EQ (form.privacyLink.getButtonText(), "Privacy policy");
        EXPECT_EQ (form.termsLink.getButtonText(), "Terms of Sale");
    }
}

//==============================================================================
// Layout and text

TEST (VeskSignupFormRender, EveryChildFitsAtTheOwnersSizeAndTextIsDrawn)
{
    Form f;
    EXPECT_EQ (f.form.create.getBounds(), juce::Rectangle<int> (26, 302, 232, 34));
    EXPECT_EQ (f.form.back.getBounds(), juce::Rectangle<int> (262, 302, 232, 34));
    EXPECT_EQ (f.form.status.getBounds(), juce::Rectangle<int> (24, 346, 472, 66));
    EXPECT_EQ (f.form.verified.getBounds(), juce::Rectangle<int> (262, 414, 232, 34));
    EXPECT_EQ (f.form.privacyLink.getBounds(), juce::Rectangle<int> (24, 272, 150, 28));

    // Every child must have some area and lie wholly inside the form at the size the fixture gives
    // it.
    for (const auto& [name, child] : f.children())
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (child->getBounds().isEmpty());
        EXPECT_TRUE (f.form.getLocalBounds().contains (child->getBounds()));
    }

    f.fill ("someone@example.test", kPassword, kPassword, true);
    // A failed result sets the status text without any submission, so the render has a status
    // message to check.
    f.form.result (false, kTermsMessage);
    const auto entry = test::renderComponent (f.form);
    // The render is written out under this name only when the test support is asked to keep
    // renders.
    test::keepRenderIfAsked (entry, "signup-entry-failed-check");

    // Each area is given in the child's own coordinates and moved by the child's position before
    // checking. For example, create at (26, 302) with {20, 4, 190, 26} checks {46, 306, 190, 26}
    // in the form image.
    const struct
    {
        const char* name;
        juce::Component& child;
        juce::Rectangle<int> textArea; // in the child's coordinates
    } areas[] = {
        { "title", f.form.title, { 0, 0, 200, 32 } },
        { "email label", f.form.emailLabel, { 0, 0, 60, 24 } },
        { "email editor", f.form.email, { 4, 4, 200, 26 } },
        { "password editor", f.form.password, { 4, 4, 200, 26 } },
        { "toggle text, right of its tick", f.form.terms, { 30, 0, 250, 30 } },
        { "privacy link", f.form.privacyLink, { 0, 0, 150, 28 } },
        { "terms link", f.form.termsLink, { 0, 0, 150, 28 } },
        { "create", f.form.create, { 20, 4, 190, 26 } },
        { "status", f.form.status, { 0, 0, 472, 40 } },
    };
    for (const auto& a : areas)
    {
        SCOPED_TRACE (a.name);
        EXPECT_TRUE (test::areaHasDetail (entry, a.textArea + a.child.getPosition()));
    }

    f.form.result (true, "Check your email and verify your address, then return here to sign in.");
    const auto pending = test::renderComponent (f.form);
    test::keepRenderIfAsked (pending, "signup-pending");
    // The button bounds are shrunk by 20 pixels left and right and 6 top and bottom, so the check
    // looks inside the button rather than at its edge.
    EXPECT_TRUE (test::areaHasDetail (pending, f.form.verified.getBounds().reduced (20, 6)));
    EXPECT_TRUE (test::areaHasDetail (pending, f.form.resend.getBounds().reduced (20, 6)));
    // The confirmation's place is left empty.
    EXPECT_FALSE (test::areaHasDetail (pending, f.form.confirm.getBounds()));

    // The busy render is only kept for viewing; nothing here asserts on it.
    f.form.setBusy (true);
    test::keepRenderIfAsked (test::renderComponent (f.form), "signup-pending-busy");
}

} // namespace
} // namespace quillfen::vesk
