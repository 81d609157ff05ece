// The browser step of signing in: the user signs in on the account service's page in the default
// browser, and the result comes back as an authorization code with its PKCE verifier.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "account/VeskAccountTypes.h"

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

} // namespace quillfen::vesk
