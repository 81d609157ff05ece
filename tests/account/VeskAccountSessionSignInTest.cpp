// Browser sign-in: the token request, the mapping of statuses and replies to outcomes, the checks of
// the browser proof, the busy refusals, the keychain write, and a sign-out during the code exchange.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/VeskSessionTestKit.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
using quillfen::transport::HttpMethod;
using quillfen::transport::HttpTransportError;

namespace
{

// One logout request as it went out: the bearer token that authorized it, and the JSON body that
// names a refresh token to end as well, or is "{}" when there is none.
struct Revoked
{
    std::string bearer;
    std::string body;
};

/** Sends the queued revocations and returns what went out, in order. */
std::vector<Revoked> revokeAndCollect (SessionWorld& world)
{
    // Counting the logout requests already recorded means only the requests produced by this call
    // are returned, so logouts from earlier steps in the same world are left out.
    const auto before = world.transport->requestsTo ("/api/vesk/logout").size();
    world.session->revokePendingSessions();
    std::vector<Revoked> sent;
    const auto logouts = world.transport->requestsTo ("/api/vesk/logout");
    for (auto i = before; i < logouts.size(); ++i)
        sent.push_back ({ logouts[i].bearerToken, logouts[i].body });
    return sent;
}

// Builds the exact logout body expected when a refresh token is revoked along with the bearer; the
// token is concatenated in without any JSON escaping.
std::string refreshBody (const std::string& token)
{
    return "{\"refreshToken\":\"" + token + "\"}";
}

} // namespace

// The successful path: a single POST carries the browser proof's code, verifier and redirect as
// JSON, with fixed transport limits; the session is then published and its refresh token written
// to the store.
TEST (VeskAccountSessionSignIn, SendsTheExactTokenRequestAndPublishesTheRememberedSession)
{
    SessionWorld world;
    world.signIn();

    // The authorizer is handed the configured origin, the same origin the token request then goes
    // to.
    EXPECT_EQ (world.authorizer.lastOrigin, kOrigin);
    const auto requests = world.transport->requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ (request.origin, kOrigin);
    EXPECT_EQ (request.path, "/api/vesk/token");
    EXPECT_EQ (request.method, HttpMethod::post);
    EXPECT_EQ (request.body, "{\"code\":\"" + token43 ('C') + "\",\"codeVerifier\":\"" + token43 ('V')
                                 + "\",\"redirectUri\":\"http://127.0.0.1:54321/quillfen-auth\"}");
    // No bearer and no Origin header are sent: the exchange is vouched for only by the code and
    // verifier in the body.
    EXPECT_TRUE (request.bearerToken.empty());
    EXPECT_FALSE (request.sendOrigin);
    EXPECT_EQ (request.contentType, "application/json");
    EXPECT_TRUE (request.httpsOnly);
    EXPECT_FALSE (request.followRedirects);
    EXPECT_EQ (request.connectTimeoutMs, 3000);
    EXPECT_EQ (request.timeoutMs, 8000);
    EXPECT_EQ (request.maxResponseBytes, 16384u);

    const auto snapshot = world.session->snapshot();
    EXPECT_EQ (snapshot.state, VeskAccountState::signedIn);
    EXPECT_EQ (snapshot.outcome, VeskSignInOutcome::signedIn);
    EXPECT_EQ (snapshot.email, kEmail);
    EXPECT_EQ (snapshot.accountId, kAccountId);
    EXPECT_EQ (snapshot.generation, 2u); // the claim and the commit
    ASSERT_TRUE (world.store->contents().has_value());
    EXPECT_EQ (world.store->contents()->email, kEmail);
    EXPECT_EQ (world.store->contents()->refreshToken, token43 ('R'));
    EXPECT_TRUE (world.session->hasRememberedCredential());
    // A successful sign-in leaves nothing queued for revocation.
    EXPECT_TRUE (revokeAndCollect (world).empty());
}

// Each row gets a fresh world. The rows that pair a valid body with a non-200 status (500, 403,
// 302, 201) show that the outcome follows the status, never the body.
TEST (VeskAccountSessionSignIn, TokenStatusesAndTransportErrorsMapToOutcomes)
{
    struct Case
    {
        quillfen::transport::HttpResponse response;
        VeskSignInOutcome outcome;
        VeskAccountState state;
    };
    // A fully valid reply, so any failure in the table comes from the status or the transport
    // error alone.
    const auto good = tokenReplyBody (token43 ('A'), token43 ('R'));
    const Case cases[] = {
        { jsonReply (200, good), VeskSignInOutcome::signedIn, VeskAccountState::signedIn },
        { jsonReply (404, "{}"), VeskSignInOutcome::accountsUnavailable, VeskAccountState::signedOut },
        { jsonReply (501, "{}"), VeskSignInOutcome::accountsUnavailable, VeskAccountState::signedOut },
        { jsonReply (503, "{}"), VeskSignInOutcome::offline, VeskAccountState::offline },
        { jsonReply (500, good), VeskSignInOutcome::offline, VeskAccountState::offline },
        { jsonReply (429, "{}"), VeskSignInOutcome::offline, VeskAccountState::offline },
        { jsonReply (400, "{}"), VeskSignInOutcome::rejected, VeskAccountState::signedOut },
        { jsonReply (401, "{}"), VeskSignInOutcome::rejected, VeskAccountState::signedOut },
        { jsonReply (403, good), VeskSignInOutcome::rejected, VeskAccountState::signedOut },
        { jsonReply (499, "{}"), VeskSignInOutcome::rejected, VeskAccountState::signedOut },
        { jsonReply (302, good), VeskSignInOutcome::offline, VeskAccountState::offline },
        { jsonReply (201, good), VeskSignInOutcome::offline, VeskAccountState::offline },
        { failedReply (HttpTransportError::timedOut), VeskSignInOutcome::offline, VeskAccountState::offline },
        { failedReply (HttpTransportError::network), VeskSignInOutcome::offline, VeskAccountState::offline },
        { failedReply (HttpTransportError::refused), VeskSignInOutcome::offline, VeskAccountState::offline },
        { failedReply (HttpTransportError::invalidResponse), VeskSignInOutcome::offline, VeskAccountState::offline },
    };
    for (const auto& c : cases)
    {
        // Both the status and the error are printed, because transport failures and HTTP replies
        // are told apart only by these two fields.
        SCOPED_TRACE (std::to_string (c.response.status) + " error "
                      + std::to_string (static_cast<int> (c.response.error)));
        SessionWorld world;
        world.transport->answer ("/api/vesk/token", c.response);
        EXPECT_EQ (world.session->signIn (world.authorizer), c.outcome);
        const auto snapshot = world.session->snapshot();
        EXPECT_EQ (snapshot.state, c.state);
        EXPECT_EQ (snapshot.outcome, c.outcome);
        // Every row, success or failure, ends at generation 2: one publication when sign-in claims
        // the session and one when its result lands.
        EXPECT_EQ (snapshot.generation, 2u);
        // An e-mail is published only in the signed-in state; every failure leaves it empty.
        EXPECT_EQ (snapshot.email.empty(), c.state != VeskAccountState::signedIn);
    }
}

// A 200 reply whose body breaks a rule is reported as unreadable and nothing is stored. Whatever
// tokens in that body pass their own checks are still queued for revocation.
TEST (VeskAccountSessionSignIn, TokenRepliesThatFailValidationAreUnreadableAndTheirTokensRevoked)
{
    const auto a = token43 ('A');
    const auto r = token43 ('R');
    // A valid access token, account id and e-mail, with the object left open; each case adds its
    // lifetime and refresh fields and closes the brace.
    const std::string head = R"({"accessToken":")" + a + R"(","accountId":"acct-7","email":"user@example.com",)";
    struct Case
    {
        const char* name;
        std::string body;
        std::vector<Revoked> revoked;
    };
    // Where the body parses as flat JSON, well-formed tokens are revoked even though the reply is
    // refused. The 43-character access token becomes the bearer. A valid refresh token goes in the
    // body; otherwise the body is "{}". An access token that fails its check leaves the bearer
    // empty. A numeric expiresIn, a duplicated member, a nested object, or a bad access token with
    // no refresh token expect no revocation at all.
    const Case cases[] = {
        { "refresh token without its lifetime",
          head + R"("expiresIn":"3600","refreshToken":")" + r + R"("})",
          { { a, refreshBody (r) } } },
        { "refresh lifetime other than 30 days",
          head + R"("expiresIn":"3600","refreshToken":")" + r + R"(","refreshExpiresIn":"2592001"})",
          { { a, refreshBody (r) } } },
        { "refresh lifetime without a refresh token",
          head + R"("expiresIn":"3600","refreshExpiresIn":"2592000"})",
          { { a, "{}" } } },
        { "refresh token of 44 characters",
          head + R"("expiresIn":"3600","refreshToken":")" + r + R"(x","refreshExpiresIn":"2592000"})",
          { { a, "{}" } } },
        { "expiresIn as a number", head + R"("expiresIn":3600})", {} },
        { "expiresIn other than an hour", head + R"("expiresIn":"60"})", { { a, "{}" } } },
        { "malformed e-mail",
          R"({"accessToken":")" + a + R"(","accountId":"acct-7","email":"user-example.com","expiresIn":"3600"})",
          { { a, "{}" } } },
        { "missing account id",
          R"({"accessToken":")" + a + R"(","email":"user@example.com","expiresIn":"3600"})",
          { { a, "{}" } } },
        { "access token of 42 characters", tokenReplyBody (a.substr (1), r), { { "", refreshBody (r) } } },
        { "access token with a plus sign", tokenReplyBody ("+" + a.substr (1), ""), {} },
        { "duplicated member", head + R"("expiresIn":"3600","expiresIn":"3600"})", {} },
        { "nested object", head + R"("expiresIn":"3600","extra":{}})", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionWorld world;
        EXPECT_EQ (world.signInWith (c.body), VeskSignInOutcome::unreadableResponse);
        const auto snapshot = world.session->snapshot();
        EXPECT_EQ (snapshot.state, VeskAccountState::signedOut);
        EXPECT_EQ (snapshot.outcome, VeskSignInOutcome::unreadableResponse);
        EXPECT_FALSE (world.store->contents().has_value());
        EXPECT_FALSE (world.session->hasRememberedCredential());

        const auto sent = revokeAndCollect (world);
        // The counts must match before the elements are compared pairwise, in queue order.
        ASSERT_EQ (sent.size(), c.revoked.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_EQ (sent[i].bearer, c.revoked[i].bearer);
            EXPECT_EQ (sent[i].body, c.revoked[i].body);
        }
    }
}

// The configured cap bounds the reply size: a body of exactly 512 bytes is accepted, and one byte
// more makes it unreadable.
TEST (VeskAccountSessionSignIn, ReplyOverTheConfiguredCapIsUnreadable)
{
    auto config = testConfig();
    config.maxResponseBytes = 512;
    SessionWorld world (true, config);
    auto body = tokenReplyBody (token43 ('A'), token43 ('R'));
    // Padding with spaces just before the closing brace keeps the JSON valid; 512 - size spaces
    // bring the body to exactly 512 bytes.
    body.insert (body.size() - 1, std::string (512 - body.size(), ' '));
    ASSERT_EQ (world.signInWith (body), VeskSignInOutcome::signedIn);
    // Signing out first lets the second attempt start from signed-out, instead of being refused as
    // busy the way a signed-in session is.
    world.session->signOut();

    // One more space makes the body 513 bytes, one past the cap.
    body.insert (body.size() - 1, " ");
    EXPECT_EQ (world.signInWith (body), VeskSignInOutcome::unreadableResponse);
}

// A reply with an empty refresh token still signs in. But there is nothing to remember, so the
// older stored credential is removed rather than kept.
TEST (VeskAccountSessionSignIn, SignInWithoutARefreshTokenIsNotRemembered)
{
    SessionWorld world;
    // The pre-existing entry shows the store is actively cleared, not merely left unwritten.
    world.store->put ({ "old@example.com", token43 ('O') });
    ASSERT_EQ (world.signInWith (tokenReplyBody (token43 ('A'), "")), VeskSignInOutcome::signedIn);
    EXPECT_TRUE (world.session->snapshot().signedIn());
    EXPECT_FALSE (world.store->contents().has_value());
    EXPECT_FALSE (world.session->hasRememberedCredential());

    // Signing out revokes the access token alone.
    world.session->signOut();
    const auto sent = revokeAndCollect (world);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].bearer, token43 ('A'));
    EXPECT_EQ (sent[0].body, "{}");
}

TEST (VeskAccountSessionSignIn, BrowserStepResultsAndMalformedProofs)
{
    struct Case
    {
        const char* name;
        VeskSignInOutcome browserOutcome;
        std::string code, verifier, redirect;
        VeskSignInOutcome outcome;
        VeskAccountState state;
    };
    const auto c43 = token43 ('C');
    const auto v43 = token43 ('V');
    const Case cases[] = {
        { "cancelled browser step", VeskSignInOutcome::none, "", "", "", VeskSignInOutcome::none,
          VeskAccountState::signedOut },
        { "failed browser step", VeskSignInOutcome::offline, "", "", "", VeskSignInOutcome::offline,
          VeskAccountState::offline },
        { "port 1024", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:1024/quillfen-auth",
          VeskSignInOutcome::signedIn, VeskAccountState::signedIn },
        { "port 65535", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:65535/quillfen-auth",
          VeskSignInOutcome::signedIn, VeskAccountState::signedIn },
        { "code of 42", VeskSignInOutcome::signedIn, c43.substr (1), v43, kRedirect, VeskSignInOutcome::invalidInput,
          VeskAccountState::signedOut },
        { "verifier with a quote", VeskSignInOutcome::signedIn, c43, "\"" + v43.substr (1), kRedirect,
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
        { "port 1023", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:1023/quillfen-auth",
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
        { "port 65536", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:65536/quillfen-auth",
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
        { "three-digit port", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:999/quillfen-auth",
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
        { "leading zero", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:01024/quillfen-auth",
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
        { "no port", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:/quillfen-auth",
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
        { "localhost", VeskSignInOutcome::signedIn, c43, v43, "http://localhost:54321/quillfen-auth",
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
        { "other path", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:54321/quillfen-auth2",
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
        { "quote in the redirect", VeskSignInOutcome::signedIn, c43, v43, "http://127.0.0.1:5432\"/quillfen-auth",
          VeskSignInOutcome::invalidInput, VeskAccountState::signedOut },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionWorld world;
        // The fake authorizer returns this outcome and proof unchanged, so each row controls
        // exactly what signIn receives from the browser step.
        world.authorizer.authorization.outcome = c.browserOutcome;
        world.authorizer.authorization.proof = { c.code, c.verifier, c.redirect };
        world.transport->answer ("/api/vesk/token", jsonReply (200, tokenReplyBody (token43 ('A'), token43 ('R'))));
        EXPECT_EQ (world.session->signIn (world.authorizer), c.outcome);
        EXPECT_EQ (world.session->snapshot().state, c.state);
        // A refused proof never reaches the network; only an accepted proof produces the single
        // token request.
        EXPECT_EQ (world.transport->count(), c.outcome == VeskSignInOutcome::signedIn ? 1u : 0u);
        if (c.outcome == VeskSignInOutcome::signedIn)
        {
            // The accepted redirect is copied verbatim into the request body, so ports at both
            // ends of the range survive unchanged.
            EXPECT_NE (world.transport->requests()[0].body.find (c.redirect), std::string::npos);
        }
    }
}

// An exception thrown by the browser step or by the transport is caught inside signIn and reported
// as offline, rather than reaching the caller.
TEST (VeskAccountSessionSignIn, ThrowingBrowserStepOrTransportEndsOffline)
{
    {
        SessionWorld world;
        // The hook throws before the browser step can return any proof.
        world.authorizer.setHook ([] (std::string_view, const std::atomic<bool>&) -> VeskBrowserAuthorization
                                  { throw std::runtime_error ("browser"); });
        EXPECT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::offline);
        EXPECT_EQ (world.session->snapshot().state, VeskAccountState::offline);
    }
    {
        SessionWorld world;
        // Here the browser step succeeds and the exception comes from the token request instead.
        world.transport->setHook ([] (const auto&, const auto&) -> quillfen::transport::HttpResponse
                                  { throw std::runtime_error ("transport"); });
        EXPECT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::offline);
        EXPECT_EQ (world.session->snapshot().state, VeskAccountState::offline);
    }
}

TEST (VeskAccountSessionSignIn, UnconfiguredAccountsNeverOpenTheBrowser)
{
    // A default config leaves accounts unconfigured, so signIn answers accountsUnavailable before
    // calling either the authorizer or the transport, and publishes that outcome.
    SessionWorld world (true, VeskAccountConfig{});
    EXPECT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::accountsUnavailable);
    EXPECT_EQ (world.authorizer.calls, 0);
    EXPECT_EQ (world.transport->count(), 0u);
    EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signedOut);
    EXPECT_EQ (world.session->snapshot().outcome, VeskSignInOutcome::accountsUnavailable);
}

// Four kinds of refusal. Each is checked to leave the generation unchanged, so a refusal never
// publishes anything, and to stop before the browser step whenever the authorizer's call count
// allows that to be seen.
TEST (VeskAccountSessionSignIn, RefusesWhenBusySignedInStaleOrWithAFullRevocationQueue)
{
    {
        SCOPED_TRACE ("signed in");
        SessionWorld world;
        world.signIn();
        const auto generation = world.generation();
        // A second sign-in over a live session is refused as busy.
        EXPECT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::busy);
        EXPECT_EQ (world.generation(), generation);
        // Only the first sign-in opened the browser.
        EXPECT_EQ (world.authorizer.calls, 1);
    }
    {
        SCOPED_TRACE ("stale expected generation");
        SessionWorld world;
        // An expected generation of 5 does not match the current 0, so signIn returns none without
        // touching state or the browser. Passing the matching 0 lets the same session proceed.
        EXPECT_EQ (world.session->signIn (world.authorizer, 5), VeskSignInOutcome::none);
        EXPECT_EQ (world.generation(), 0u);
        EXPECT_EQ (world.authorizer.calls, 0);
        world.transport->answer ("/api/vesk/token", jsonReply (200, tokenReplyBody (token43 ('A'), token43 ('R'))));
        EXPECT_EQ (world.session->signIn (world.authorizer, 0), VeskSignInOutcome::signedIn);
    }
    {
        SCOPED_TRACE ("four queued revocations");
        SessionWorld world;
        // Each reply carries a valid access token but fails validation, so each queues one
        // revocation. Four fill the queue, and the next sign-in is refused as busy.
        for (char letter : { 'A', 'B', 'D', 'E' })
            EXPECT_EQ (world.signInWith (tokenReplyBody (token43 (letter), "", "bad-address")),
                       VeskSignInOutcome::unreadableResponse);
        const auto generation = world.generation();
        EXPECT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::busy);
        EXPECT_EQ (world.generation(), generation);
        // Four calls came from the four unreadable sign-ins; the refused fifth never reached the
        // authorizer.
        EXPECT_EQ (world.authorizer.calls, 4);

        // A fifth session to revoke (from an unreadable refresh reply) is dropped.
        world.store->put ({ kEmail, token43 ('R') });
        world.transport->answer ("/api/vesk/refresh",
                                 jsonReply (200, tokenReplyBody (token43 ('F'), token43 ('S'), "bad-address")));
        // With the queue full, the refresh still reports unreadable; the dropped revocation does
        // not change the outcome.
        EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::unreadableResponse);

        const auto sent = revokeAndCollect (world);
        // Only the four queued sessions go out, A first and E last, in the order they were queued;
        // the refresh reply's F token is absent.
        ASSERT_EQ (sent.size(), 4u);
        EXPECT_EQ (sent[0].bearer, token43 ('A'));
        EXPECT_EQ (sent[3].bearer, token43 ('E'));
        // Once the queue has been drained, sign-in is allowed again.
        EXPECT_EQ (world.signInWith (tokenReplyBody (token43 ('A'), token43 ('R'))), VeskSignInOutcome::signedIn);
    }
    {
        SCOPED_TRACE ("a refresh in flight");
        SessionWorld world;
        world.store->put ({ kEmail, token43 ('R') });
        RequestGate gate;
        // The refresh request parks in the gate until it is released, keeping the session busy
        // with it on another thread.
        world.transport->setHook (
            [&] (const auto&, const std::atomic<bool>& cancel)
            {
                gate.holdUntilReleased (cancel);
                return jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S')));
            });
        auto refresh = std::async (std::launch::async, [&] { return world.session->refreshRememberedSession(); });
        ASSERT_TRUE (gate.waitUntilHeld());
        const auto generation = world.generation();
        // While the refresh is held, both a sign-in and a second refresh are refused as busy, and
        // neither publishes anything.
        EXPECT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::busy);
        EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::busy);
        EXPECT_EQ (world.generation(), generation);
        gate.release();
        // The held refresh still completes normally once the gate is released.
        EXPECT_EQ (refresh.get(), VeskSignInOutcome::signedIn);
        // The busy refusal came before the browser step was reached.
        EXPECT_EQ (world.authorizer.calls, 0);
    }
}

// If the credential cannot be written, the new session is not published and the store is cleared.
// Both new tokens are queued for revocation, so no server-side session outlives the failed
// sign-in.
TEST (VeskAccountSessionSignIn, KeychainWriteFailureEndsSignedOutAndRevokesTheNewSession)
{
    SessionWorld world;
    world.store->setStoreSucceeds (false);
    EXPECT_EQ (world.signInWith (tokenReplyBody (token43 ('A'), token43 ('R'))),
               VeskSignInOutcome::credentialStorageFailure);
    const auto snapshot = world.session->snapshot();
    EXPECT_EQ (snapshot.state, VeskAccountState::signedOut);
    EXPECT_EQ (snapshot.outcome, VeskSignInOutcome::credentialStorageFailure);
    EXPECT_TRUE (snapshot.email.empty());
    EXPECT_FALSE (world.session->hasRememberedCredential());
    EXPECT_GE (world.store->clearCount(), 1);

    const auto sent = revokeAndCollect (world);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].bearer, token43 ('A'));
    EXPECT_EQ (sent[0].body, refreshBody (token43 ('R')));
}

// A sign-out while the token reply is held cancels the exchange. The reply that then arrives
// anyway is not published or stored, but its tokens are queued for revocation.
TEST (VeskAccountSessionSignIn, SignOutDuringTheCodeExchangeRevokesTheArrivingTokensAndPublishesNothing)
{
    SessionWorld world;
    RequestGate gate;
    world.transport->setHook (
        [&] (const auto& request, const std::atomic<bool>& cancel)
        {
            // Only the token request is held. Other paths get an empty 200 at once, so the later
            // revocation does not block in the gate.
            if (request.path != "/api/vesk/token")
                return jsonReply (200, "{}");
            gate.holdUntilReleased (cancel);
            // The reply arrives although the exchange was cancelled.
            return jsonReply (200, tokenReplyBody (token43 ('A'), token43 ('R')));
        });

    auto signIn = std::async (std::launch::async, [&] { return world.session->signIn (world.authorizer); });
    ASSERT_TRUE (gate.waitUntilHeld());
    // While the exchange is held, the session is published as signingIn.
    EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signingIn);

    world.session->signOut();
    const auto afterSignOut = world.session->snapshot();
    EXPECT_EQ (afterSignOut.state, VeskAccountState::signedOut);
    // Sign-out sets the cancel flag handed to the hook; the gate confirms the flag was seen before
    // the late reply is let through.
    EXPECT_TRUE (gate.waitForCancel());
    gate.release();

    EXPECT_EQ (signIn.get(), VeskSignInOutcome::none);
    const auto final = world.session->snapshot();
    EXPECT_EQ (final.state, VeskAccountState::signedOut);
    EXPECT_EQ (final.outcome, VeskSignInOutcome::none);
    // The generation stays at the value sign-out left, so the late reply published nothing.
    EXPECT_EQ (final.generation, afterSignOut.generation);
    EXPECT_FALSE (world.store->contents().has_value());
    EXPECT_FALSE (world.session->hasRememberedCredential());

    const auto sent = revokeAndCollect (world);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].bearer, token43 ('A'));
    EXPECT_EQ (sent[0].body, refreshBody (token43 ('R')));
}

// Unlike sign-out, a shutdown during the exchange writes the arriving session to the store for the
// next start, replacing the older entry, yet publishes nothing. If the write fails, the store ends
// empty, and the old entry is gone too.
TEST (VeskAccountSessionSignIn, ShutdownDuringTheCodeExchangeOnlyRemembersTheArrivingSession)
{
    struct Case
    {
        const char* name;
        bool storeSucceeds;
    };
    const Case cases[] = { { "keychain written", true }, { "keychain write fails", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionWorld world;
        // The older entry shows the new session overwrites it, or is cleared with it when the
        // write fails.
        world.store->put ({ "old@example.com", token43 ('O') });
        world.store->setStoreSucceeds (c.storeSucceeds);
        RequestGate gate;
        world.transport->setHook (
            [&] (const auto&, const std::atomic<bool>& cancel)
            {
                gate.holdUntilReleased (cancel);
                return jsonReply (200, tokenReplyBody (token43 ('A'), token43 ('R')));
            });

        auto signIn = std::async (std::launch::async, [&] { return world.session->signIn (world.authorizer); });
        ASSERT_TRUE (gate.waitUntilHeld());
        world.session->shutdown();
        const auto afterShutdown = world.session->snapshot();
        EXPECT_TRUE (gate.waitForCancel());
        gate.release();

        EXPECT_EQ (signIn.get(), VeskSignInOutcome::none);
        const auto final = world.session->snapshot();
        EXPECT_EQ (final.state, VeskAccountState::signedOut);
        EXPECT_EQ (final.outcome, VeskSignInOutcome::none);
        // Nothing is published after shutdown, whatever the store did.
        EXPECT_EQ (final.generation, afterShutdown.generation);
        EXPECT_FALSE (world.session->hasRememberedCredential());

        // The keychain keeps the new session for the next start, or is cleared when it cannot.
        const auto kept = world.store->contents();
        ASSERT_EQ (kept.has_value(), c.storeSucceeds);
        if (kept.has_value())
        {
            EXPECT_EQ (kept->email, kEmail);
            EXPECT_EQ (kept->refreshToken, token43 ('R'));
        }

        // In both rows revokePendingSessions sends nothing after shutdown: the transport has still
        // seen only the token request.
        world.session->revokePendingSessions();
        EXPECT_EQ (world.transport->count(), 1u);
    }
}
