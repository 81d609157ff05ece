// The browser step of signing in: the user signs in on the account service's page in the default
// browser, and the result comes back as an authorization code with its PKCE verifier.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "account/VeskAccountTypes.h"

namespace juce
{
class URL;
}

namespace quillfen::vesk
{

struct VeskBrowserProof
{
    std::string code;
    std::string codeVerifier;
    std::string redirectUri;
};

/** Only signedIn (proof filled), none (cancelled) and offline (failed or timed out) occur. */
struct VeskBrowserAuthorization
{
    VeskSignInOutcome outcome = VeskSignInOutcome::none;
    VeskBrowserProof proof;
};

class VeskBrowserAuthorizer
{
public:
    virtual ~VeskBrowserAuthorizer() = default;

    /** Blocks until a code arrives, the attempt fails or times out, or `cancel` is set. */
    virtual VeskBrowserAuthorization authorize (std::string_view origin, const std::atomic<bool>& cancel) = 0;
};

/** The OAuth 2.0 authorization-code flow for native applications: a PKCE verifier and S256
    challenge, a random state, and a one-shot HTTP listener on 127.0.0.1 (port chosen by the
    system) that receives the browser's redirect. Only a byte-exact callback carrying the state
    that was sent is accepted; anything else gets a 400 reply and the attempt keeps listening.
    An attempt lasts at most 5 minutes and polls `cancel` every 50 ms, also while it reads. */
class JuceVeskBrowserAuthorizer final : public VeskBrowserAuthorizer
{
public:
    /** Opens the sign-in page and tells whether that worked. Called on the authorizing thread. */
    using Opener = std::function<bool (const juce::URL&)>;

    /** An empty opener (the normal case) posts the opening of the default browser to the message
        thread. Without a message manager nothing can be posted and the attempt ends offline; a
        browser that cannot be started ends it offline too. */
    explicit JuceVeskBrowserAuthorizer (Opener openerToUse = {});

    VeskBrowserAuthorization authorize (std::string_view origin, const std::atomic<bool>& cancel) override;

    /** The self-test of the "--browser-auth-review" option: PKCE, the callback parser and whole
        exchanges over the loopback listener. Prints one PASS or FAIL line; true when it passed. */
    static bool runReview();

    Opener opener;
};

} // namespace quillfen::vesk
