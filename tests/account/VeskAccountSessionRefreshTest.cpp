// Silent restore from the remembered credential, its keychain outcomes (and the way out of a
// keychain that cannot be read), sign-out and the revocation of given-up sessions.
#include <future>

#include <gtest/gtest.h>

#include "support/VeskSessionTestKit.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
using namespace std::chrono_literals;
using quillfen::transport::HttpTransportError;

namespace
{

// Builds the exact JSON body that both refresh and logout requests are expected to carry; the
// token is inserted without escaping.
std::string refreshBody (const std::string& token)
{
    return "{\"refreshToken\":\"" + token + "\"}";
}

} // namespace

// The config allows 8192 response bytes, yet the refresh request asks for 4096 with an 8000 ms
// timeout, so refresh keeps its own limits whatever the config says.
TEST (VeskAccountSessionRefresh, RestoresTheRememberedSessionWithTheExactRefreshRequest)
{
    auto config = testConfig();
    config.maxResponseBytes = 8192;
    SessionWorld world (true, config);
    world.store->put ({ kEmail, token43 ('R') });
    // tokenReplyBody takes the new access token first and the rotated refresh token second, so 'B'
    // becomes the access token and 'S' the next refresh token.
    world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));

    EXPECT_EQ (world.session->refreshRememberedSession (0), VeskSignInOutcome::signedIn);

    const auto requests = world.transport->requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/api/vesk/refresh");
    EXPECT_EQ (requests[0].body, refreshBody (token43 ('R')));
    // The refresh is authorised only by the token in its body; no bearer header goes with it.
    EXPECT_TRUE (requests[0].bearerToken.empty());
    EXPECT_EQ (requests[0].maxResponseBytes, 4096u);
    EXPECT_EQ (requests[0].timeoutMs, 8000);

    const auto snapshot = world.session->snapshot();
    EXPECT_EQ (snapshot.state, VeskAccountState::signedIn);
    EXPECT_EQ (snapshot.email, kEmail);
    // One restore that reached the network leaves the generation at 2, while the failures below
    // that stop before sending leave it at 1.
    EXPECT_EQ (snapshot.generation, 2u);
    ASSERT_TRUE (world.store->contents().has_value());
    // The rotated refresh token replaces the one that was loaded, so a later restore cannot resend
    // the used 'R'.
    EXPECT_EQ (world.store->contents()->refreshToken, token43 ('S'));

    // The next refresh sends the rotated token from memory, without reading the keychain again.
    world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('D'), token43 ('T'))));
    EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::signedIn);
    EXPECT_EQ (world.transport->requests().back().body, refreshBody (token43 ('S')));
    EXPECT_EQ (world.store->loadCount(), 1);
}

// Only a 401 whose body holds exactly the INVALID_REFRESH_TOKEN code rejects the credential: an
// extra member, another code or a 403 with that code all count as offline and keep the credential.
// 404 and 501 mean accounts are unavailable (signed out but credential kept), while a 200 without
// a rotated refresh token, or with refreshExpiresIn "86400", is unreadable and drops the
// credential.
TEST (VeskAccountSessionRefresh, RefreshStatusesAndRepliesMapToOutcomes)
{
    struct Case
    {
        const char* name;
        quillfen::transport::HttpResponse response;
        VeskSignInOutcome outcome;
        VeskAccountState state;
        bool credentialKept;
    };
    const auto good = tokenReplyBody (token43 ('B'), token43 ('S'));
    const Case cases[] = {
        { "200", jsonReply (200, good), VeskSignInOutcome::signedIn, VeskAccountState::signedIn, true },
        { "401 invalid token", jsonReply (401, R"({"code":"INVALID_REFRESH_TOKEN"})"), VeskSignInOutcome::rejected,
          VeskAccountState::signedOut, false },
        { "401 other code", jsonReply (401, R"({"code":"EXPIRED"})"), VeskSignInOutcome::offline,
          VeskAccountState::offline, true },
        { "401 unreadable", jsonReply (401, R"({"code":"INVALID_REFRESH_TOKEN","n":1})"), VeskSignInOutcome::offline,
          VeskAccountState::offline, true },
        { "403", jsonReply (403, R"({"code":"INVALID_REFRESH_TOKEN"})"), VeskSignInOutcome::offline,
          VeskAccountState::offline, true },
        { "404", jsonReply (404, "{}"), VeskSignInOutcome::accountsUnavailable, VeskAccountState::signedOut, true },
        { "501", jsonReply (501, "{}"), VeskSignInOutcome::accountsUnavailable, VeskAccountState::signedOut, true },
        { "429", jsonReply (429, "{}"), VeskSignInOutcome::offline, VeskAccountState::offline, true },
        { "502", jsonReply (502, "{}"), VeskSignInOutcome::offline, VeskAccountState::offline, true },
        { "timed out", failedReply (HttpTransportError::timedOut), VeskSignInOutcome::offline,
          VeskAccountState::offline, true },
        { "200 without a new refresh token", jsonReply (200, tokenReplyBody (token43 ('B'), "")),
          VeskSignInOutcome::unreadableResponse, VeskAccountState::signedOut, false },
        { "200 with another refresh lifetime",
          jsonReply (200, R"({"accessToken":")" + token43 ('B')
                              + R"(","accountId":"a","email":"user@example.com",)"
                                R"("expiresIn":"3600","refreshToken":")"
                              + token43 ('S') + R"(","refreshExpiresIn":"86400"})"),
          VeskSignInOutcome::unreadableResponse, VeskAccountState::signedOut, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionWorld world;
        world.store->put ({ kEmail, token43 ('R') });
        world.transport->answer ("/api/vesk/refresh", c.response);
        EXPECT_EQ (world.session->refreshRememberedSession(), c.outcome);
        const auto snapshot = world.session->snapshot();
        EXPECT_EQ (snapshot.state, c.state);
        EXPECT_EQ (snapshot.outcome, c.outcome);
        // Every row sends one request and ends at generation 2, whatever the outcome.
        EXPECT_EQ (snapshot.generation, 2u);
        EXPECT_EQ (world.store->contents().has_value(), c.credentialKept);
        // hasRememberedCredential follows the store in every row, so a rejected or unreadable
        // reply forgets both.
        EXPECT_EQ (world.session->hasRememberedCredential(), c.credentialKept);
    }
}

TEST (VeskAccountSessionRefresh, KeychainLoadOutcomes)
{
    {
        SCOPED_TRACE ("nothing remembered");
        SessionWorld world;
        // With nothing stored the generation stays at 0 and no request is made, so a restore at
        // start-up with no credential changes no state.
        EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::none);
        EXPECT_EQ (world.generation(), 0u);
        EXPECT_EQ (world.transport->count(), 0u);
    }
    {
        SCOPED_TRACE ("no store");
        // The false argument builds the world without a credential store; the result is the same
        // as an empty store.
        SessionWorld world (false);
        EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::none);
        EXPECT_EQ (world.transport->count(), 0u);
    }
    {
        SCOPED_TRACE ("a stored token that is not 43 characters");
        SessionWorld world;
        // A refresh token one character short is refused before any request: the store is cleared,
        // the session signs out and the generation moves once, to 1.
        world.store->put ({ kEmail, token43 ('R').substr (1) });
        EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::unreadableResponse);
        EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signedOut);
        EXPECT_EQ (world.session->snapshot().outcome, VeskSignInOutcome::unreadableResponse);
        EXPECT_EQ (world.generation(), 1u);
        EXPECT_FALSE (world.store->contents().has_value());
        EXPECT_EQ (world.transport->count(), 0u);
    }
    {
        SCOPED_TRACE ("read failure, then nothing stored");
        SessionWorld world;
        // A forced load failure puts the session offline with credentialStorageFailure but keeps
        // hasRememberedCredential true, so the caller keeps choosing the restore path.
        world.store->forceLoad (VeskCredentialLoad::failed);
        EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::credentialStorageFailure);
        EXPECT_EQ (world.session->snapshot().state, VeskAccountState::offline);
        EXPECT_EQ (world.session->snapshot().outcome, VeskSignInOutcome::credentialStorageFailure);
        EXPECT_EQ (world.generation(), 1u);
        EXPECT_TRUE (world.session->hasRememberedCredential());
        EXPECT_EQ (world.transport->count(), 0u);

        // Once the store reports absent, the next restore returns none, signs out, moves the
        // generation to 2 and clears the remembered flag.
        world.store->forceLoad (VeskCredentialLoad::absent);
        EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::none);
        EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signedOut);
        EXPECT_EQ (world.session->snapshot().outcome, VeskSignInOutcome::none);
        EXPECT_EQ (world.generation(), 2u);
        EXPECT_FALSE (world.session->hasRememberedCredential());
    }
    {
        SCOPED_TRACE ("read failure, then readable");
        SessionWorld world;
        world.store->put ({ kEmail, token43 ('R') });
        world.store->forceLoad (VeskCredentialLoad::failed);
        ASSERT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::credentialStorageFailure);
        // Lifting the forced result lets the stored credential load again: after a failure the
        // keychain is read anew rather than given up on.
        world.store->forceLoad (std::nullopt);
        world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));
        EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::signedIn);
    }
}

TEST (VeskAccountSessionRefresh, AnUnreadableKeychainStillLetsSignInReachTheBrowser)
{
    // "Sign in" and "Try Again" choose the silent restore while hasRememberedCredential() is true.
    SessionWorld world;
    world.store->forceLoad (VeskCredentialLoad::failed);
    // Two failed attempts in a row leave the flag true, so retrying alone never leads away from
    // the restore path.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        EXPECT_EQ (world.session->refreshRememberedSession (world.generation()),
                   VeskSignInOutcome::credentialStorageFailure);
        EXPECT_EQ (world.session->snapshot().state, VeskAccountState::offline);
        EXPECT_TRUE (world.session->hasRememberedCredential());
    }

    // "Continue Offline" leaves the fault behind, so the next "Sign in" opens the browser.
    world.session->dismissOffline();
    EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signedOut);
    // The state moves to signedOut but the outcome still reports the storage failure.
    EXPECT_EQ (world.session->snapshot().outcome, VeskSignInOutcome::credentialStorageFailure);
    EXPECT_FALSE (world.session->hasRememberedCredential());

    // signIn in the kit goes through the authorizer, and its single call confirms that the browser
    // sign-in ran.
    world.signIn();
    EXPECT_EQ (world.authorizer.calls, 1);
    EXPECT_TRUE (world.session->snapshot().signedIn());
}

// While signed in, a caller one generation behind gets the current outcome with no request, even
// with epoch 0. The current generation with epoch 7 gets none, so an epoch that is not the current
// one (0 while no sign-out has happened) is refused.
TEST (VeskAccountSessionRefresh, StaleGenerationsAndEpochs)
{
    SessionWorld world;
    world.signIn();
    const auto generation = world.generation();
    const auto before = world.transport->count();

    EXPECT_EQ (world.session->refreshRememberedSession (generation - 1), VeskSignInOutcome::signedIn);
    EXPECT_EQ (world.session->refreshRememberedSession (generation - 1, 0), VeskSignInOutcome::signedIn);
    EXPECT_EQ (world.session->refreshRememberedSession (generation, 7), VeskSignInOutcome::none);
    EXPECT_EQ (world.transport->count(), before);
    EXPECT_EQ (world.generation(), generation);
}

TEST (VeskAccountSessionRefresh, StaleGenerationWhileNotSignedInGoesOnOnlyWithTheCurrentEpoch)
{
    SessionWorld world;
    world.store->put ({ kEmail, token43 ('R') });
    world.transport->answer ("/api/vesk/refresh", failedReply (HttpTransportError::network));
    ASSERT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::offline);
    // One behind the generation that the failed refresh left behind.
    const auto stale = world.generation() - 1;
    const auto sent = world.transport->count();

    // Without an epoch a stale caller gets the current outcome and nothing is sent.
    EXPECT_EQ (world.session->refreshRememberedSession (stale), VeskSignInOutcome::offline);
    EXPECT_EQ (world.transport->count(), sent);

    // With the current epoch (no sign-out since) the refresh goes on, from the token kept in memory.
    world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));
    EXPECT_EQ (world.session->refreshRememberedSession (stale, 0), VeskSignInOutcome::signedIn);
    EXPECT_EQ (world.transport->count(), sent + 1);
    EXPECT_EQ (world.store->loadCount(), 1);
}

// An empty VeskAccountConfig leaves accounts unconfigured: the call returns accountsUnavailable
// without moving the generation or reading the keychain.
TEST (VeskAccountSessionRefresh, UnconfiguredAccountsLeaveTheStateAlone)
{
    SessionWorld world (true, VeskAccountConfig{});
    world.store->put ({ kEmail, token43 ('R') });
    EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::accountsUnavailable);
    EXPECT_EQ (world.generation(), 0u);
    EXPECT_EQ (world.store->loadCount(), 0);
}

// Sign-out moves the generation by one and forgets the credential at once, but revocation waits
// for revokePendingSessions. The logout then carries access token 'A' as bearer and refresh token
// 'R' in its body, with a 3000 ms connect and 8000 ms total timeout even though the config asks
// for 5000 and 20000, a 4096-byte cap and no Origin header.
TEST (VeskAccountSessionRefresh, SignOutForgetsAndRevokesWithLimitedLogoutRequests)
{
    auto config = testConfig();
    config.connectTimeoutMs = 5000;
    config.requestTimeoutMs = 20000;
    SessionWorld world (true, config);
    world.signIn();
    const auto generation = world.generation();

    world.session->signOut();
    const auto snapshot = world.session->snapshot();
    EXPECT_EQ (snapshot.state, VeskAccountState::signedOut);
    EXPECT_EQ (snapshot.generation, generation + 1);
    EXPECT_FALSE (world.store->contents().has_value());
    EXPECT_FALSE (world.session->hasRememberedCredential());

    world.session->revokePendingSessions();
    const auto logouts = world.transport->requestsTo ("/api/vesk/logout");
    ASSERT_EQ (logouts.size(), 1u);
    EXPECT_EQ (logouts[0].bearerToken, token43 ('A'));
    EXPECT_EQ (logouts[0].body, refreshBody (token43 ('R')));
    EXPECT_EQ (logouts[0].connectTimeoutMs, 3000);
    EXPECT_EQ (logouts[0].timeoutMs, 8000);
    EXPECT_EQ (logouts[0].maxResponseBytes, 4096u);
    EXPECT_FALSE (logouts[0].sendOrigin);

    // Entries are sent once and never retried.
    world.session->revokePendingSessions();
    EXPECT_EQ (world.transport->requestsTo ("/api/vesk/logout").size(), 1u);
}

// After the test clock moves one hour, the access token counts as expired, so the logout goes
// without a bearer but still sends the refresh token.
TEST (VeskAccountSessionRefresh, AnExpiredAccessTokenIsNotRevoked)
{
    SessionWorld world;
    world.signIn();
    world.clock.advance (1h);
    world.session->signOut();
    world.session->revokePendingSessions();
    const auto logouts = world.transport->requestsTo ("/api/vesk/logout");
    ASSERT_EQ (logouts.size(), 1u);
    EXPECT_TRUE (logouts[0].bearerToken.empty());
    EXPECT_EQ (logouts[0].body, refreshBody (token43 ('R')));
}

// Two sign-in and sign-out rounds leave two pending entries, with access tokens 'A' and 'B'. The
// first revocation is held inside the transport; meanwhile a second revocation and another
// sign-out return at once, and the first caller then sends both entries in order. sawCancel stays
// false because the sign-out did not cancel the logout in flight.
TEST (VeskAccountSessionRefresh, ConcurrentRevocationSendsEachEntryOnce)
{
    SessionWorld world;
    world.signIn();
    world.session->signOut();
    // The second sign-in takes its tokens from the /api/vesk/token reply, so its access token is
    // 'B'.
    world.transport->answer ("/api/vesk/token", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));
    ASSERT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::signedIn);
    world.session->signOut();

    RequestGate gate;
    world.transport->setHook (
        [&] (const auto&, const std::atomic<bool>& stopping)
        {
            gate.holdUntilReleased (stopping);
            return jsonReply (200, "{}");
        });
    auto first = std::async (std::launch::async, [&] { world.session->revokePendingSessions(); });
    ASSERT_TRUE (gate.waitUntilHeld());

    // A second caller finds the revocation running and returns at once; so does a sign-out.
    world.session->revokePendingSessions();
    world.session->signOut();
    gate.release();
    first.get();

    const auto logouts = world.transport->requestsTo ("/api/vesk/logout");
    ASSERT_EQ (logouts.size(), 2u);
    EXPECT_EQ (logouts[0].bearerToken, token43 ('A'));
    EXPECT_EQ (logouts[1].bearerToken, token43 ('B'));
    EXPECT_FALSE (gate.sawCancel());
}
