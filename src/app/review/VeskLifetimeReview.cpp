// The lifetime review: drives a real main component with a fake transport and a fixture authorizer
// through the welcome screen, the footer on every page, a sign-in and a signed web link, and checks
// that destroying it is safe while the sign-in is in flight, after it finished, and after the timer
// collected it. No network, browser or user is needed and no file is written.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/QuillfenVeskComponent.h"
#include "model/VeskViewModel.h"
#include "ui/VeskTheme.h"
#include "updates/VeskRelease.h"
#include "updates/VeskUpdatePlatform.h"
#include "updates/VeskUpdater.h"

namespace quillfen::vesk
{
namespace
{
// The static_asserts below keep every fixture token, code and verifier at 43 characters.
constexpr std::string_view kFixtureOrigin = "https://accounts.quillfen.test";
constexpr std::string_view kFixtureEmail = "lifetime@example.com";
constexpr std::string_view kFixtureAccessToken = "AccessTokenFixture0123456789abcdefghijklmno";
constexpr std::string_view kFixtureRefreshToken = "RefreshTokenFixture0123456789abcdefghijklmn";
constexpr std::string_view kFixtureCode = "AuthorizationCodeFixture0123456789abcdefghi";
constexpr std::string_view kFixtureCodeVerifier = "CodeVerifierFixture0123456789abcdefghijklmn";
static_assert (kFixtureAccessToken.size() == 43 && kFixtureRefreshToken.size() == 43);
static_assert (kFixtureCode.size() == 43 && kFixtureCodeVerifier.size() == 43);

// Bound on every wait in this review, both the transport's hold and waitFor, so a stuck worker
// fails the review instead of hanging it.
constexpr auto kHoldLimit = std::chrono::seconds (2);

// The signed link the fixture service returns: origin, link page and the fixture access token
// after "#"; the component's web link result must equal this text exactly.
std::string fixtureLinkUrl()
{
    std::string url (kFixtureOrigin);
    url += "/vesk-link.html#";
    url += kFixtureAccessToken;
    return url;
}

/** Answers every request with a fixture reply, holding it first while `blocking` is set. Only the
    token request (the sign-in) is recorded in `entered`, `finished` and `sawCancel`: the catalogue
    request the constructor starts also passes through here and must not stand in for it. */
class FakeTransport final : public transport::ServiceHttpTransport
{
public:
    explicit FakeTransport (std::string tokenPathToRecord)
        : tokenPath (std::move (tokenPathToRecord))
    {
    }

    std::atomic<bool> entered{ false };
    std::atomic<bool> finished{ false };
    std::atomic<bool> sawCancel{ false };
    std::atomic<bool> sawWebLink{ false };
    std::string webLinkBody;
    std::string webLinkToken;
    bool blocking = true;

    transport::HttpResponse perform (const transport::HttpRequest& request, const std::atomic<bool>& cancel) override
    {
        const bool recorded = request.path == tokenPath;
        if (recorded)
            entered = true;

        const auto start = std::chrono::steady_clock::now();
        // Holds the reply while blocking is set, until cancel is raised or two seconds pass; pass
        // 0 relies on this to keep the sign-in in flight while the component is destroyed.
        while (blocking && ! cancel && std::chrono::steady_clock::now() - start < kHoldLimit)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (recorded)
        {
            // Records whether the hold ended through cancellation; only pass 0 requires it.
            sawCancel = cancel.load();
            finished = true;
        }

        transport::HttpResponse response;
        response.error = transport::HttpTransportError::none;
        response.status = 200;
        response.retryAfterMs = -1;
        if (request.path == "/api/vesk/web-link")
        {
            webLinkBody = request.body;
            webLinkToken = request.bearerToken;
            // Release store after the body and token are written, paired with the acquire load in
            // the review, so both fields are complete once the flag is seen.
            sawWebLink.store (true, std::memory_order_release);
            response.body = R"({"url":")" + fixtureLinkUrl() + R"(","expiresIn":"60"})";
        }
        else if (request.path == "/api/vesk/logout")
        {
            response.body = R"({"ok":true})";
        }
        else
        {
            // Any other path, the token request included, gets the fixture account with access and
            // refresh tokens.
            response.body = R"({"accountId":"fixture","email":")" + std::string (kFixtureEmail) + R"(","accessToken":")"
                            + std::string (kFixtureAccessToken) + R"(","expiresIn":"3600","refreshToken":")"
                            + std::string (kFixtureRefreshToken) + R"(","refreshExpiresIn":"2592000"})";
        }
        return response;
    }

private:
    const std::string tokenPath;
};

// Stands in for the browser step: returns a signed-in outcome with fixture code, verifier and a
// loopback redirect, opening nothing.
class FixtureAuthorizer final : public VeskBrowserAuthorizer
{
public:
    VeskBrowserAuthorization authorize (std::string_view, const std::atomic<bool>&) override
    {
        VeskBrowserAuthorization result;
        result.outcome = VeskSignInOutcome::signedIn;
        result.proof.code = std::string (kFixtureCode);
        result.proof.codeVerifier = std::string (kFixtureCodeVerifier);
        result.proof.redirectUri = "http://127.0.0.1:54321/quillfen-auth";
        return result;
    }
};

// Polls every millisecond for at most kHoldLimit and returns the final value, so a flag never set
// yields false after two seconds.
bool waitFor (const std::atomic<bool>& flag)
{
    const auto start = std::chrono::steady_clock::now();
    while (! flag && std::chrono::steady_clock::now() - start < kHoldLimit)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return flag;
}

/** The website mark is clipped to a circle: the corners of its square stay clear. */
bool footerMarkIsRound()
{
    // Cleared to transparent, so any pixel the mark does not paint keeps alpha 0.
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    {
        juce::Graphics g (image);
        theme::drawFooterWebsiteMark (g, { 7.0f, 7.0f, 18.0f, 18.0f });
    }
    // The mark covers 7 to 25 on each axis; its four corner pixels must stay clear while the
    // centre (16, 16) is painted.
    return image.getPixelAt (7, 7).getAlpha() == 0 && image.getPixelAt (24, 7).getAlpha() == 0
           && image.getPixelAt (7, 24).getAlpha() == 0 && image.getPixelAt (24, 24).getAlpha() == 0
           && image.getPixelAt (16, 16).getAlpha() > 0;
}

} // namespace

bool QuillfenVeskComponent::runLifetimeReview()
{
    bool ok = footerMarkIsRound();

    VeskAccountConfig config;
    config.origin = std::string (kFixtureOrigin);

    // The passes differ in when the component is destroyed: pass 0 while the sign-in is held, pass
    // 1 after the worker reports done, pass 2 after timerCallback collected it and a web link was
    // fetched.
    for (int pass = 0; pass < 3; ++pass)
    {
        auto transport = std::make_shared<FakeTransport> (config.tokenPath);
        // Only pass 0 holds the token reply; the later passes answer at once.
        transport->blocking = pass == 0;
        auto component = std::make_unique<QuillfenVeskComponent> (
            config, transport, defaultVeskUpdatePaths(), makeNativeVeskUpdatePlatform(),
            [] { return configuredVeskReleaseKeys(); }, nullptr);
        auto& c = *component;

        ok &= c.showingWelcome() && c.signInCard.isVisible() && c.createAccountButton.isVisible()
              && ! c.sidebar.isVisible() && ! c.homePanel.isVisible();

        // Dismissing the welcome and rebuilding brings up the pages, so the footer checks see the
        // navigation.
        c.welcomeDismissed = true;
        c.rebuild();

        for (const auto& [width, height] : { std::pair{ 900, 560 }, std::pair{ 1120, 800 } })
        {
            c.setSize (width, height);
            for (const auto& item : buildVeskNavigation (c.gather(), defaultVeskNavSelection()))
            {
                c.select (toJuce (item.id));
                ok &= c.footerButtons.size() == kVeskFooterLinks.size();
                int prevRight = 0;
                for (std::size_t i = 0; i < c.footerButtons.size() && i < kVeskFooterLinks.size(); ++i)
                {
                    auto& button = *c.footerButtons[i];
                    const auto& link = kVeskFooterLinks[i];
                    // Each button must match its link entry in order, lie inside the component
                    // below the viewport, be 30 wide and start at or after the previous button's
                    // right edge.
                    ok &= button.isVisible() && button.getWantsKeyboardFocus()
                          && button.getURL().toString (false) == toJuce (link.url)
                          && button.getTitle() == toJuce (link.label) && button.getTooltip().isNotEmpty()
                          && c.getLocalBounds().contains (button.getBounds()) && button.getY() >= c.viewport.getBottom()
                          && button.getX() >= prevRight && button.getWidth() == 30;
                    prevRight = button.getRight();
                }
                // The last button's right edge plus 18 must equal the viewport's right edge.
                ok &= c.viewport.getRight() == prevRight + 18;
            }
        }

        c.startAccountWork (std::make_shared<FixtureAuthorizer>(), false);
        ok &= waitFor (transport->entered);
        // Passes 1 and 2 wait for the worker to report done; pass 0 goes on to destroy while it is
        // still held.
        if (pass >= 1)
            ok &= waitFor (c.accountDone);

        if (pass == 2)
        {
            // Called directly in place of the timer; it must collect the finished worker, leaving
            // it not busy, the thread joined and the session signed in.
            c.timerCallback();
            ok &= ! c.accountBusy && ! c.accountThread.joinable() && c.session.snapshot().signedIn();

            // The first footer button asks for a signed web link; the checks need the request
            // body, the bearer token and the returned URL to match the fixtures.
            if (c.footerButtons.empty())
                ok = false;
            else
                c.footerButtons.front()->clicked();
            ok &= waitFor (c.webLinkDone);
            ok &= transport->sawWebLink.load (std::memory_order_acquire)
                  && transport->webLinkBody == R"({"page":"home"})" && transport->webLinkToken == kFixtureAccessToken
                  && c.webLinkResult == fixtureLinkUrl() && c.webLinkBusy;
        }

        // The SafePointer turns null when the component is deleted, proving the reset destroyed
        // it, and finished shows the token request had returned by then.
        juce::Component::SafePointer<juce::Component> watched (component.get());
        component.reset();
        ok &= watched == nullptr && transport->finished;
        // Only the held pass must have seen cancel: destruction has to cancel the in-flight
        // sign-in rather than wait out the hold.
        if (pass == 0)
            ok &= transport->sawCancel.load();
    }

    std::printf ("Vesk lifetime review: %s (active/completed/polled shutdown)\n", ok ? "PASS" : "FAIL");
    std::fflush (stdout);
    return ok;
}

} // namespace quillfen::vesk
