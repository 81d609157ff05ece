// The session's configuration check, snapshot, expiry, offline dismissal, shutdown and the strict
// reader of flat replies.
#include <gtest/gtest.h>

#include "model/VeskProducts.h"
#include "support/VeskSessionTestKit.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
using namespace std::chrono_literals;

// SessionWorld gives a signed-out session at generation zero with a credential store and nothing
// remembered. The two direct constructions show that an empty configuration, or a valid one with a
// null transport, each leaves accounts unconfigured.
TEST (VeskAccountSessionState, FreshSessionIsSignedOutAndNeedsAnOriginAndATransport)
{
    SessionWorld world;
    const auto snapshot = world.session->snapshot();
    EXPECT_EQ (snapshot.state, VeskAccountState::signedOut);
    EXPECT_EQ (snapshot.outcome, VeskSignInOutcome::none);
    EXPECT_EQ (snapshot.generation, 0u);
    EXPECT_TRUE (world.session->accountsConfigured());
    EXPECT_TRUE (world.session->hasCredentialStore());
    EXPECT_FALSE (world.session->hasRememberedCredential());

    // With an empty configuration the session also reports no credential store.
    VeskAccountSession unconfigured ({}, world.transport, {}, nullptr);
    EXPECT_FALSE (unconfigured.accountsConfigured());
    EXPECT_FALSE (unconfigured.hasCredentialStore());

    VeskAccountSession noTransport (testConfig(), nullptr, {}, nullptr);
    EXPECT_FALSE (noTransport.accountsConfigured());
}

TEST (VeskAccountSessionState, AccountsNeedAStrictHttpsOrigin)
{
    const std::string l63 (63, 'a');
    const std::string host247 = l63 + "." + l63 + "." + l63 + "." + std::string (55, 'd');
    struct Case
    {
        std::string origin;
        bool configured;
    };
    // The origin must use the https scheme. Its host is made of dot-separated labels of 1 to 63
    // letters, digits or inner hyphens, with no empty label and no leading or trailing dot. An
    // optional port must be 1 to 65535 with no leading zeros or stray characters, and nothing may
    // follow the host: no slash, path, user part or bracketed address. Upper-case letters pass.
    const Case cases[] = {
        { "https://accounts.quillfen.test", true },
        { "https://Accounts.Quillfen-Audio.test", true },
        { "https://localhost", true },
        { "https://a.test:443", true },
        { "https://a.test:65535", true },
        { "https://a.test:1", true },
        { "https://a.test:0", false },
        { "https://a.test:65536", false },
        { "https://a.test:", false },
        { "https://a.test:004430", false },
        { "https://a.test:44a", false },
        { "https://a.test.", false },
        { "https://.a.test", false },
        { "https://a..test", false },
        { "https://" + std::string (64, 'a') + ".test", false },
        { "https://" + l63 + ".test", true },
        { "https://-a.test", false },
        { "https://a-.test", false },
        { "https://a_b.test", false },
        { "https://a.test/", false },
        { "https://a.test/path", false },
        { "https://[::1]", false },
        { "https://user@a.test", false },
        { "https://", false },
        { "https://:443", false },
        { "http://a.test", false },
        { "", false },
        { "https://" + host247, true },
        { "https://" + host247 + "d", false },
    };
    // A single transport serves every case, since each one only constructs a session and reads
    // accountsConfigured.
    const auto transport = std::make_shared<FakeTransport>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.origin);
        auto config = testConfig();
        config.origin = c.origin;
        VeskAccountSession session (config, transport, {}, nullptr);
        EXPECT_EQ (session.accountsConfigured(), c.configured);
    }
    // This guards the boundary pair above: if host247 drifted from 255 characters, the last two
    // rows would test the wrong limit.
    EXPECT_EQ (std::string ("https://" + host247).size(), 255u);
}

TEST (VeskAccountSessionState, AccountsNeedSaneLimits)
{
    struct Case
    {
        const char* name;
        std::int64_t connect;
        std::int64_t request;
        std::uint64_t cap;
        std::string tokenPath;
        bool configured;
    };
    // The connect timeout must be 1 to 30000 ms. The request timeout may be at most 60000 ms and
    // never below the connect timeout, though equal is fine. The response cap must be 1 to 16384
    // bytes, and the token path must be exactly "/api/vesk/token", so a trailing slash fails.
    const Case cases[] = {
        { "defaults", 3000, 8000, 16384, "/api/vesk/token", true },
        { "largest", 30000, 60000, 16384, "/api/vesk/token", true },
        { "equal timeouts", 5000, 5000, 1, "/api/vesk/token", true },
        { "connect 30001", 30001, 60000, 16384, "/api/vesk/token", false },
        { "connect above request", 4000, 3999, 16384, "/api/vesk/token", false },
        { "connect 0", 0, 8000, 16384, "/api/vesk/token", false },
        { "request 60001", 3000, 60001, 16384, "/api/vesk/token", false },
        { "cap 16385", 3000, 8000, 16385, "/api/vesk/token", false },
        { "cap 0", 3000, 8000, 0, "/api/vesk/token", false },
        { "other token path", 3000, 8000, 16384, "/api/vesk/token/", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto config = testConfig();
        config.connectTimeoutMs = c.connect;
        config.requestTimeoutMs = c.request;
        config.maxResponseBytes = c.cap;
        config.tokenPath = c.tokenPath;
        VeskAccountSession session (config, std::make_shared<FakeTransport>(), {}, nullptr);
        EXPECT_EQ (session.accountsConfigured(), c.configured);
    }
}

TEST (VeskAccountSessionState, AccessTokenLapsesAtTheInstantOfExpiryAndKeepsTheRefreshToken)
{
    SessionWorld world;
    world.signIn();
    const auto signedIn = world.session->snapshot();
    ASSERT_TRUE (signedIn.signedIn());
    EXPECT_EQ (signedIn.email, kEmail);
    EXPECT_EQ (signedIn.accountId, kAccountId);

    // One nanosecond short of the hour the snapshot is unchanged, generation included, so reading
    // a snapshot does not by itself bump the generation.
    world.clock.advance (1h - 1ns);
    EXPECT_EQ (world.session->snapshot().generation, signedIn.generation);
    EXPECT_TRUE (world.session->snapshot().signedIn());

    // At exactly one hour the access token counts as expired. The snapshot drops to signed out
    // with empty email and account id and moves up one generation. The refresh token stays
    // remembered, so veskSessionLapsed reports a lapse.
    world.clock.advance (1ns);
    const auto lapsed = world.session->snapshot();
    EXPECT_EQ (lapsed.state, VeskAccountState::signedOut);
    EXPECT_EQ (lapsed.outcome, VeskSignInOutcome::none);
    EXPECT_TRUE (lapsed.email.empty());
    EXPECT_TRUE (lapsed.accountId.empty());
    EXPECT_EQ (lapsed.generation, signedIn.generation + 1);
    EXPECT_TRUE (world.session->hasRememberedCredential());
    EXPECT_TRUE (veskSessionLapsed (true, lapsed, world.session->hasRememberedCredential()));

    // The kept refresh token is what the silent restore sends.
    world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));
    // The restore is asked for under the generation of the lapsed snapshot and signs back in
    // through the refresh path.
    EXPECT_EQ (world.session->refreshRememberedSession (lapsed.generation), VeskSignInOutcome::signedIn);
    const auto refreshes = world.transport->requestsTo ("/api/vesk/refresh");
    ASSERT_EQ (refreshes.size(), 1u);
    // The request body is a one-field JSON object holding the refresh token kept from the first
    // sign-in, 43 'R' characters.
    EXPECT_EQ (refreshes[0].body, "{\"refreshToken\":\"" + token43 ('R') + "\"}");
}

TEST (VeskAccountSessionState, DismissOfflineOnlyLeavesTheOfflineState)
{
    SessionWorld world;
    // Resetting the authorization and setting only its outcome makes the authorizer report
    // offline, which the session takes on as its offline state.
    world.authorizer.authorization = {};
    world.authorizer.authorization.outcome = VeskSignInOutcome::offline;
    ASSERT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::offline);
    const auto offline = world.session->snapshot();
    ASSERT_EQ (offline.state, VeskAccountState::offline);

    // Dismissing turns offline into signed out but keeps offline as the last outcome, at a cost of
    // one generation step.
    world.session->dismissOffline();
    const auto dismissed = world.session->snapshot();
    EXPECT_EQ (dismissed.state, VeskAccountState::signedOut);
    EXPECT_EQ (dismissed.outcome, VeskSignInOutcome::offline);
    EXPECT_EQ (dismissed.generation, offline.generation + 1);

    // A second dismissal finds no offline state and changes nothing, not even the generation.
    world.session->dismissOffline();
    EXPECT_EQ (world.session->snapshot().generation, dismissed.generation);

    world.authorizer.authorization = goodAuthorization();
    world.signIn();
    const auto signedIn = world.session->snapshot();
    // From signed in, dismissOffline is a no-op as well.
    world.session->dismissOffline();
    EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signedIn);
    EXPECT_EQ (world.session->snapshot().generation, signedIn.generation);
}

TEST (VeskAccountSessionState, SessionLapsedNeedsAPreviousSignInARememberedCredentialAndSignedOut)
{
    struct Case
    {
        bool wasSignedIn;
        VeskAccountState state;
        bool remembered;
        bool lapsed;
    };
    // Only the first row is a lapse: previously signed in, now signed out, and a credential still
    // remembered. Every other state, offline included, or a missing flag gives false.
    const Case cases[] = {
        { true, VeskAccountState::signedOut, true, true },   { false, VeskAccountState::signedOut, true, false },
        { true, VeskAccountState::signedOut, false, false }, { true, VeskAccountState::offline, true, false },
        { true, VeskAccountState::signingIn, true, false },  { true, VeskAccountState::signedIn, true, false },
        { false, VeskAccountState::offline, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (veskAccountStateName (c.state)) + (c.wasSignedIn ? " was" : " never")
                      + (c.remembered ? " remembered" : ""));
        // Only state is set and the rest keeps its defaults, so the verdict depends on the state
        // and the two flags alone.
        VeskAccountSnapshot snapshot;
        snapshot.state = c.state;
        EXPECT_EQ (veskSessionLapsed (c.wasSignedIn, snapshot, c.remembered), c.lapsed);
    }
}

TEST (VeskAccountSessionState, StrictReaderAcceptsOnlyFlatStringObjects)
{
    struct Case
    {
        std::string json;
        const char* key;
        bool found;
        std::string value;
    };
    // The reader takes one top-level object whose values are all strings, with whitespace allowed
    // between tokens. It refuses any number, boolean, null, nested object or array anywhere; any
    // duplicated key, even one not asked for; any escape, space, tab or escaped byte inside a
    // string; and trailing text, a trailing comma or a missing brace. An empty value fails only
    // for the key asked for. Keys and values may reach 256 characters, and an empty key never
    // matches.
    const Case cases[] = {
        { R"({"a":"1","b":"two"})", "b", true, "two" },
        { " \t\r\n{ \"a\" : \"x\" ,\n\"b\":\"y\" } \n", "a", true, "x" },
        { R"({"a":"x","b":""})", "a", true, "x" },
        { R"({"a":"x"})", "b", false, "" },
        { R"({"a":"x","n":1})", "a", false, "" },
        { R"({"n":true,"a":"x"})", "a", false, "" },
        { R"({"a":"x","n":null})", "a", false, "" },
        { R"({"a":"x","o":{"b":"c"}})", "a", false, "" },
        { R"({"a":"x","l":["b"]})", "a", false, "" },
        { R"({"a":"x","a":"y"})", "a", false, "" },
        { R"({"b":"x","b":"y","a":"z"})", "a", false, "" },
        { R"({"a":"x\"y"})", "a", false, "" },
        { R"({"a":"x\\y"})", "a", false, "" },
        { R"({"a":""})", "a", false, "" },
        { R"({"a":"x y"})", "a", false, "" },
        { R"({"a":"x"} x)", "a", false, "" },
        { R"({"a":"x"}{})", "a", false, "" },
        { R"({"a":"x",})", "a", false, "" },
        { R"({})", "a", false, "" },
        { R"(["a","x"])", "a", false, "" },
        { R"({"a":"x")", "a", false, "" },
        { "{\"a\":\"x\ty\"}", "a", false, "" },
        { "{\"a\":\"\xc3\xa9\"}", "a", false, "" },
        { R"({"a":"x"})", "", false, "" },
        { "{\"a\":\"" + std::string (256, 'v') + "\"}", "a", true, std::string (256, 'v') },
        { "{\"a\":\"" + std::string (257, 'v') + "\"}", "a", false, "" },
        { "{\"a\":\"x\",\"" + std::string (257, 'k') + "\":\"y\"}", "a", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json.substr (0, 80));
        // Pre-loading "stale" shows that out is overwritten on success and emptied on every
        // failure.
        std::string out = "stale";
        EXPECT_EQ (readJsonStringField (c.json, c.key, out), c.found);
        EXPECT_EQ (out, c.value);
    }
}

// The whole text is capped at 16384 bytes, the same as the largest response cap the configuration
// allows.
TEST (VeskAccountSessionState, StrictReaderRefusesTextsOverTheReplyLimit)
{
    std::string json = "{\"a\":\"x\"";
    // Filler fields of 200 characters are added until the text is within 300 bytes of the limit,
    // so the object stays well formed and still under the cap.
    for (int i = 0; json.size() < 16384 - 300; ++i)
        json += ",\"k" + std::to_string (i) + "\":\"" + std::string (200, 'f') + "\"";
    json += "}";
    std::string out;
    ASSERT_TRUE (readJsonStringField (json, "a", out));

    // Spaces before the closing brace bring the text to exactly 16384 bytes, which still reads.
    // One more space makes 16385, which fails and clears out.
    json.insert (json.size() - 1, std::string (16384 - json.size(), ' '));
    ASSERT_EQ (json.size(), 16384u);
    EXPECT_TRUE (readJsonStringField (json, "a", out));
    json.insert (json.size() - 1, " ");
    EXPECT_FALSE (readJsonStringField (json, "a", out));
    EXPECT_TRUE (out.empty());
}

TEST (VeskAccountSessionState, ShutdownKeepsTheKeychainAndRefusesEveryLaterSessionRequest)
{
    SessionWorld world;
    // An unreadable reply leaves its tokens queued for revocation; shutdown drops them unsent.
    ASSERT_EQ (world.signInWith (R"({"accessToken":")" + token43 ('Q') + R"(","expiresIn":"3600"})"),
               VeskSignInOutcome::unreadableResponse);
    // A good sign-in follows, whose refresh token is 43 'R' characters.
    world.signIn();
    const auto generation = world.generation();
    const auto before = world.transport->count();

    world.session->shutdown();
    // A second shutdown must be harmless.
    world.session->shutdown();

    // Shutdown signs out in memory only: the store still holds the refresh token and was never
    // cleared.
    EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signedOut);
    ASSERT_TRUE (world.store->contents().has_value());
    EXPECT_EQ (world.store->contents()->refreshToken, token43 ('R'));
    EXPECT_EQ (world.store->clearCount(), 0);

    // Although this flag is never raised, the download and message requests still end as
    // cancelled. signIn and the refresh answer none, and requestWebLink returns an empty string.
    const std::atomic<bool> notCancelled{ false };
    EXPECT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::none);
    EXPECT_EQ (world.session->refreshRememberedSession(), VeskSignInOutcome::none);
    EXPECT_TRUE (world.session->requestWebLink ("home").empty());
    EXPECT_EQ (
        world.session->requestDownload (veskProduct (VeskSku::marrowComp).code, generation + 1, notCancelled).error,
        quillfen::transport::HttpTransportError::cancelled);
    EXPECT_EQ (world.session->requestMessages (generation + 1, notCancelled).error,
               quillfen::transport::HttpTransportError::cancelled);
    world.session->revokePendingSessions();

    // No request reached the transport after shutdown, the queued revocations included. The
    // authorizer was called only for the two sign-ins made before it.
    EXPECT_EQ (world.transport->count(), before);
    EXPECT_EQ (world.authorizer.calls, 2);
}
