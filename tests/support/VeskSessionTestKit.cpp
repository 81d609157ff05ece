/*
 * Builds the fixtures of the session tests: fixed-length tokens, flat JSON token replies, a
 * well-formed browser proof, and a SessionWorld whose session uses that world's fake transport,
 * clock and optional store.
 */
#include "support/VeskSessionTestKit.h"

#include <gtest/gtest.h>

namespace quillfen::vesk::test
{

std::string token43 (char letter)
{
    // Every character is 'x' except the first, the middle '_' and the last '-', so each token
    // holds both URL-safe punctuation marks.
    std::string token (43, 'x');
    token[0] = letter;
    token[42] = '-';
    token[21] = '_';
    return token;
}

std::string tokenReplyBody (const std::string& access, const std::string& refresh, const std::string& email)
{
    // Values go in unescaped, and expiresIn is a JSON string, not a number.
    std::string body = "{\"accessToken\":\"" + access + "\",\"accountId\":\"" + kAccountId + "\",\"email\":\"" + email
                       + "\",\"expiresIn\":\"3600\"";
    if (! refresh.empty())
        body += ",\"refreshToken\":\"" + refresh + "\",\"refreshExpiresIn\":\"2592000\"";
    return body + "}";
}

VeskBrowserAuthorization goodAuthorization()
{
    VeskBrowserAuthorization authorization;
    authorization.outcome = VeskSignInOutcome::signedIn;
    authorization.proof.code = token43 ('C');
    authorization.proof.codeVerifier = token43 ('V');
    authorization.proof.redirectUri = kRedirect;
    return authorization;
}

VeskAccountConfig testConfig()
{
    VeskAccountConfig config;
    config.origin = kOrigin;
    return config;
}

SessionWorld::SessionWorld (bool withStore, VeskAccountConfig config)
{
    if (withStore)
        store = std::make_shared<MemoryCredentialStore>();
    // Built in the body, after every other member, so the clock, transport and store it takes
    // already exist; without a store it gets null.
    session = std::make_unique<VeskAccountSession> (std::move (config), transport, clock.function(), store);
}

VeskSignInOutcome SessionWorld::signInWith (const std::string& tokenBody)
{
    transport->answer ("/api/vesk/token", jsonReply (200, tokenBody));
    return session->signIn (authorizer);
}

void SessionWorld::signIn()
{
    // ASSERT_EQ returns only from this function, so a caller that must stop on failure checks
    // HasFatalFailure.
    ASSERT_EQ (signInWith (tokenReplyBody (token43 ('A'), token43 ('R'))), VeskSignInOutcome::signedIn);
}

} // namespace quillfen::vesk::test
