// The account review: first launch, the in-app sign-up form with its verification state, and the
// privacy choice rules, driven on a real component whose service is a fixture. No message loop runs,
// so the component's timer is stopped and nothing the workers produce is ever applied.
#include <cstdio>

#include "app/QuillfenVeskComponent.h"
#include "app/review/VeskReviewFixtures.h"
#include "app/review/VeskReviewPicture.h"
#include "updates/VeskRelease.h"

namespace quillfen::vesk
{
namespace
{
constexpr const char* kSignupEmail = "new-account@vesk-review.test";
constexpr const char* kSignupPassword = "review-fixture-passphrase";
// The review expects a stored choice exactly this old to count as expired, so the boundary value
// itself asks again.
constexpr juce::int64 kPrivacyChoiceLifetimeMs = 15552000000; // 180 days

// Service fixture for the account review: the token path gets the shared fixture token reply,
// logout gets an ok body, and every other path gets the empty-bodied reply set up in the
// constructor.
class AccountTransport final : public transport::ServiceHttpTransport
{
public:
    // Marks the stored reply as a successful transport result with no retry delay; its body stays
    // empty.
    AccountTransport()
    {
        reply.error = transport::HttpTransportError::none;
        reply.status = 200;
        reply.retryAfterMs = -1;
    }

    transport::HttpResponse perform (const transport::HttpRequest& request, const std::atomic<bool>&) override
    {
        if (request.path == "/api/vesk/token")
            return veskReviewTokenReply();
        if (request.path == "/api/vesk/logout")
        {
            // Works on a copy so the logout body never becomes part of the answer to other paths.
            auto ok = reply;
            ok.body = R"({"ok":"true"})";
            return ok;
        }
        return reply;
    }

    transport::HttpResponse reply;
};

// Collects the failure count that decides the review's result and the number of submissions made
// through the replaced onSubmit; dir receives the pictures.
struct AccountReview
{
    int failures = 0;
    int submissions = 0;
    juce::File dir;

    // Prints and flushes each result at once, so the output keeps its order even if a later step
    // crashes.
    void check (bool passed, const char* description)
    {
        std::printf ("%s: %s\n", passed ? "PASS" : "FAIL", description);
        std::fflush (stdout);
        if (! passed)
            ++failures;
    }

    // Writes the whole component to <name>.png under dir. A file that cannot be opened counts as a
    // failure without a printed line; otherwise the write result is checked like any other step.
    void snapshot (juce::Component& component, const char* name)
    {
        const auto result = writeVeskReviewPicture (component, component.getLocalBounds(),
                                                    dir.getChildFile (juce::String (name) + ".png"));
        if (! result.opened)
        {
            ++failures;
            return;
        }
        check (result.written, "render native account window");
    }
};
} // namespace

bool QuillfenVeskComponent::renderAccountReview (const juce::File& dir)
{
    // Returns false before any check when dir is unset or cannot be created.
    if (dir == juce::File() || ! dir.createDirectory().wasOk())
        return false;

    AccountReview review;
    review.dir = dir;
    // Only the service is a fixture: update paths, platform and credential store are empty, so no
    // update or stored credential takes part.
    auto fixture = std::make_shared<AccountTransport>();
    VeskAccountConfig config;
    config.origin = kVeskReviewOrigin;

    auto component = std::make_unique<QuillfenVeskComponent> (
        config, fixture, VeskUpdatePaths{}, std::shared_ptr<VeskUpdatePlatform>{},
        [] { return configuredVeskReleaseKeys(); }, std::shared_ptr<VeskCredentialStore>{});
    auto& c = *component;
    // Stopped first so the component changes only through the calls this review makes.
    c.stopTimer();

    review.check (c.showingWelcome() && c.signInCard.isVisible() && c.createAccountButton.isVisible()
                      && ! c.homePanel.isVisible() && ! c.sidebar.isVisible(),
                  "first launch shows sign-in and create-account only");

    c.setSize (900, 560);
    // The notice stays hidden for the plain pictures and is shown only for the signup-privacy
    // picture further down.
    c.privacyNotice.setVisible (false);
    review.snapshot (c, "welcome-900");

    // Handlers are called directly, as a click would, because no event loop delivers clicks.
    c.createAccountButton.onClick();
    auto& form = *c.signupForm;
    review.check (form.isVisible() && ! c.signInCard.isVisible(), "create account opens inside Vesk");
    review.snapshot (c, "signup-900");

    // The component's own handler is kept and put back after the form checks, so the fake below
    // never reaches the service.
    const auto ownerSubmit = form.onSubmit;
    // Counts submissions, checks the credentials, expects resend only on the second call (create
    // first, then the resend button), and marks the form busy as a pending request would.
    form.onSubmit = [&review, &form] (juce::String email, juce::String password, bool resend)
    {
        ++review.submissions;
        review.check (email == kSignupEmail && password == kSignupPassword,
                      "registration sends entered fixture credentials");
        review.check (resend == (review.submissions == 2), "signup and resend use distinct operations");
        form.setBusy (true);
    };

    form.email.setText (kSignupEmail, true);
    form.password.setText (kSignupPassword, true);
    form.confirm.setText (kSignupPassword, true);
    form.terms.setToggleState (true, juce::dontSendNotification);
    form.create.onClick();
    review.check (review.submissions == 1 && form.password.isEmpty() && form.confirm.isEmpty(),
                  "signup immediately clears password fields");
    review.check (! form.email.isEnabled() && ! form.back.isEnabled(),
                  "pending request freezes account fields and navigation");

    // While setBusy (true) is in force a second create must be ignored, so submissions stays at 1.
    form.create.onClick();
    review.check (review.submissions == 1, "busy signup cannot send a duplicate");

    // Simulates the service's success answer; the checks then require the verification state
    // without a signed-in session.
    form.result (true, "Check your email and verify your address, then return here to sign in.");
    review.check (! form.create.isVisible() && form.verified.isVisible() && form.resend.isVisible()
                      && ! form.email.isEnabled() && ! c.session.snapshot().signedIn(),
                  "confirmation state offers resend/sign-in without granting access");
    review.check (form.getLocalBounds().contains (form.verified.getBounds()),
                  "verification actions fit the minimum signup card");
    review.snapshot (c, "signup-confirmation-900");

    // The password is typed again, and the check expects the resend to clear it once more.
    form.password.setText (kSignupPassword, true);
    form.resend.onClick();
    review.check (review.submissions == 2 && form.password.isEmpty(),
                  "resend reuses the pending account and clears re-entered password");

    form.result (false, "Could not resend. Check your connection and try again.");
    review.check (form.verified.isVisible() && form.resend.isEnabled(),
                  "resend failure preserves verification recovery");

    form.onSubmit = ownerSubmit;
    form.reset();
    review.check (form.create.isVisible() && ! form.verified.isVisible() && form.email.isEnabled(),
                  "new signup resets the pending state");

    const auto now = juce::Time::currentTimeMillis();
    // Builds a stored choice text, for example "v1|reject|" and 1000 give "v1|reject|1000".
    const auto at = [] (const char* prefix, juce::int64 ms) { return juce::String (prefix) + juce::String (ms); };
    review.check (VeskPrivacyNotice::choiceIsCurrent (at ("v1|reject|", now), now),
                  "fresh native reject choice is retained");
    review.check (VeskPrivacyNotice::choiceIsCurrent (at ("v1|accept|", now), now),
                  "fresh native accept choice is retained");
    // Each must be refused: a non-numeric or negative time, a time one millisecond in the future,
    // an accept exactly one lifetime old, an unknown version prefix and an unknown choice word.
    for (const auto& stale :
         { juce::String ("v1|reject|garbage"), juce::String ("v1|reject|-1"), at ("v1|reject|", now + 1),
           at ("v1|accept|", now - kPrivacyChoiceLifetimeMs), at ("v2|accept|", now), at ("v1|other|", now) })
        review.check (! VeskPrivacyNotice::choiceIsCurrent (stale, now),
                      "invalid/expired/future privacy choice asks again");

    c.privacyNotice.setVisible (true);
    review.snapshot (c, "signup-privacy-900");
    c.privacyNotice.setVisible (false);

    // Back returns to the welcome card; the fit check then uses the 900x560 size set earlier.
    form.onBack();
    review.check (c.content.getLocalBounds().contains (c.createAccountButton.getBounds()),
                  "create-account fits minimum window");

    c.setSize (1800, 940);
    review.snapshot (c, "welcome-1800");

    std::printf ("Vesk account UI review: %s (%d failures)\n", review.failures == 0 ? "PASS" : "FAIL", review.failures);
    std::fflush (stdout);
    return review.failures == 0;
}

} // namespace quillfen::vesk
