// Account requests: signed web links (with their one refresh and retry), download offers, messages,
// sign-up and resend, and the catalogue.
#include <future>

#include <gtest/gtest.h>

#include "model/VeskProducts.h"
#include "support/VeskSessionTestKit.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
using quillfen::transport::HttpMethod;
using quillfen::transport::HttpResponse;
using quillfen::transport::HttpTransportError;

namespace
{

// Builds a link in the shape the session accepts: the origin, the fixed page path, then a
// fragment.
std::string linkFor (const std::string& origin, const std::string& fragment)
{
    return origin + "/vesk-link.html#" + fragment;
}

// expiresIn is sent as a JSON string; "60" is the only lifetime the checks below accept.
HttpResponse linkReply (const std::string& url, const std::string& expiresIn = "60")
{
    return jsonReply (200, R"({"url":")" + url + R"(","expiresIn":")" + expiresIn + R"("})");
}

// Every refused or dropped request returns this shape: a cancelled error, status 0, an empty body
// and retryAfterMs -1.
void expectCancelled (const HttpResponse& response)
{
    EXPECT_EQ (response.error, HttpTransportError::cancelled);
    EXPECT_EQ (response.status, 0);
    EXPECT_TRUE (response.body.empty());
    EXPECT_EQ (response.retryAfterMs, -1);
}

// A flag that is never set, for callers that do not cancel.
const std::atomic<bool> notCancelled{ false };

// Both page keys and download skus are product codes taken from veskProduct.
std::string productCode (VeskSku sku)
{
    return std::string (veskProduct (sku).code);
}

} // namespace

//==============================================================================
TEST (VeskAccountSessionRequests, WebLinkSendsThePageKeyAndReturnsTheCheckedLink)
{
    // The link request is a POST of {"page": key} with the current access token, a 4096-byte cap
    // and an 8000 ms timeout, and the checked link is returned unchanged.
    SessionWorld world;
    world.signIn();
    const auto link = linkFor (kOrigin, token43 ('L'));
    world.transport->answer ("/api/vesk/web-link", linkReply (link));

    EXPECT_EQ (world.session->requestWebLink ("subscriptions"), link);
    const auto requests = world.transport->requestsTo ("/api/vesk/web-link");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].body, R"({"page":"subscriptions"})");
    EXPECT_EQ (requests[0].bearerToken, token43 ('A'));
    EXPECT_EQ (requests[0].maxResponseBytes, 4096u);
    EXPECT_EQ (requests[0].timeoutMs, 8000);
    EXPECT_EQ (requests[0].method, HttpMethod::post);

    // A product code is accepted as a page key as well as the fixed page names.
    EXPECT_EQ (world.session->requestWebLink (productCode (VeskSku::brackenGate)), link);
    EXPECT_EQ (world.transport->requests().back().body, "{\"page\":\"" + productCode (VeskSku::brackenGate) + "\"}");
}

TEST (VeskAccountSessionRequests, WebLinkRefusesUnknownPagesAndUnconfiguredAccountsWithoutSending)
{
    SessionWorld world;
    world.signIn();
    world.transport->answer ("/api/vesk/web-link", linkReply (linkFor (kOrigin, token43 ('L'))));
    const auto before = world.transport->count();
    // Keys are matched exactly: an empty key, other letter case, a trailing space and a "product:"
    // prefix are refused, as are the three product codes listed and "privacy", all without any
    // request.
    const std::string pages[] = { "",
                                  "Home",
                                  "home ",
                                  "product:" + productCode (VeskSku::marrowComp),
                                  productCode (VeskSku::wicketMeter),
                                  productCode (VeskSku::osierTuner),
                                  "privacy" };
    for (const auto& page : pages)
    {
        SCOPED_TRACE (page);
        EXPECT_TRUE (world.session->requestWebLink (page).empty());
    }
    EXPECT_EQ (world.transport->count(), before);

    SessionWorld unconfigured (true, VeskAccountConfig{});
    EXPECT_TRUE (unconfigured.session->requestWebLink ("home").empty());
    EXPECT_EQ (unconfigured.transport->count(), 0u);
}

// Each reply breaks one check: the origin must match exactly (letter case too), the path must be
// exact, the link must use a fragment and not a query, the fragment must be exactly 43 characters
// and contain no dot, the lifetime must be the string "60", the status must be 200, and the reply
// must fit the 4096-byte cap. The last case's 250-character pad plus 4000 spaces pushes it past
// that cap.
TEST (VeskAccountSessionRequests, WebLinkRepliesThatFailTheChecksGiveNoLink)
{
    const auto fragment = token43 ('L');
    struct Case
    {
        const char* name;
        HttpResponse reply;
    };
    const Case cases[] = {
        { "origin in other letter case", linkReply (linkFor ("https://Accounts.quillfen.test", fragment)) },
        { "other origin", linkReply (linkFor ("https://accounts.quillfen.example", fragment)) },
        { "other path", linkReply (kOrigin + "/vesk-link.htm#" + fragment + "x") },
        { "query instead of fragment", linkReply (kOrigin + "/vesk-link.html?" + fragment) },
        { "fragment of 42", linkReply (linkFor (kOrigin, fragment.substr (1))) },
        { "fragment of 44", linkReply (linkFor (kOrigin, fragment + "x")) },
        { "fragment with a dot", linkReply (linkFor (kOrigin, "." + fragment.substr (1))) },
        { "lifetime 61", linkReply (linkFor (kOrigin, fragment), "61") },
        { "lifetime as a number",
          jsonReply (200, R"({"url":")" + linkFor (kOrigin, fragment) + R"(","expiresIn":60})") },
        { "no lifetime", jsonReply (200, R"({"url":")" + linkFor (kOrigin, fragment) + R"("})") },
        { "status 500", jsonReply (500, R"({"url":")" + linkFor (kOrigin, fragment) + R"(","expiresIn":"60"})") },
        { "status 403", jsonReply (403, "{}") },
        { "transport error", failedReply (HttpTransportError::timedOut) },
        { "over the cap",
          jsonReply (200, R"({"url":")" + linkFor (kOrigin, fragment) + R"(","expiresIn":"60",)" + R"("pad":")"
                              + std::string (250, 'p') + "\"" + std::string (4000, ' ') + "}") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionWorld world;
        world.signIn();
        world.transport->answer ("/api/vesk/web-link", c.reply);
        EXPECT_TRUE (world.session->requestWebLink ("home").empty());
        // Only a 401 earns a retry: each of these replies is taken after one request.
        EXPECT_EQ (world.transport->requestsTo ("/api/vesk/web-link").size(), 1u);
        // A failed link check never ends the session.
        EXPECT_TRUE (world.session->snapshot().signedIn());
    }
}

// A 401 triggers one refresh with the stored 'R' and then one retry carrying the new access token
// 'B'; the rotated 'S' is saved.
TEST (VeskAccountSessionRequests, WebLinkAnswered401RefreshesOnceAndRetriesOnce)
{
    SessionWorld world;
    world.signIn();
    const auto link = linkFor (kOrigin, token43 ('L'));
    world.transport->answerInOrder ("/api/vesk/web-link", { jsonReply (401, "{}"), linkReply (link) });
    world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));

    EXPECT_EQ (world.session->requestWebLink ("home"), link);

    const auto requests = world.transport->requests();
    // Four requests in all: the sign-in's own request, the first link request, the refresh and the
    // retry.
    ASSERT_EQ (requests.size(), 4u);
    EXPECT_EQ (requests[1].path, "/api/vesk/web-link");
    EXPECT_EQ (requests[1].bearerToken, token43 ('A'));
    EXPECT_EQ (requests[2].path, "/api/vesk/refresh");
    EXPECT_EQ (requests[2].body, "{\"refreshToken\":\"" + token43 ('R') + "\"}");
    EXPECT_EQ (requests[3].path, "/api/vesk/web-link");
    EXPECT_EQ (requests[3].bearerToken, token43 ('B'));
    EXPECT_TRUE (world.session->snapshot().signedIn());
    EXPECT_EQ (world.store->contents()->refreshToken, token43 ('S'));
}

TEST (VeskAccountSessionRequests, WebLinkAnswered401TwiceGivesNoLink)
{
    SessionWorld world;
    world.signIn();
    world.transport->answer ("/api/vesk/web-link", jsonReply (401, "{}"));
    world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));

    EXPECT_TRUE (world.session->requestWebLink ("home").empty());
    // After the second 401 no further refresh follows, so one refresh and two link requests is the
    // most a single call sends.
    EXPECT_EQ (world.transport->requestsTo ("/api/vesk/web-link").size(), 2u);
    EXPECT_EQ (world.transport->requestsTo ("/api/vesk/refresh").size(), 1u);
}

// Signed out but holding a stored credential, the link call restores first and then asks with the
// fresh access token.
TEST (VeskAccountSessionRequests, WebLinkWhileSignedOutWithARememberedCredentialRefreshesFirst)
{
    SessionWorld world;
    world.store->put ({ kEmail, token43 ('R') });
    const auto link = linkFor (kOrigin, token43 ('L'));
    world.transport->answer ("/api/vesk/web-link", linkReply (link));
    world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));

    EXPECT_EQ (world.session->requestWebLink ("downloads"), link);
    const auto requests = world.transport->requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, "/api/vesk/refresh");
    EXPECT_EQ (requests[1].path, "/api/vesk/web-link");
    EXPECT_EQ (requests[1].bearerToken, token43 ('B'));

    // Without anything to refresh, nothing is sent.
    SessionWorld bare (false);
    EXPECT_TRUE (bare.session->requestWebLink ("home").empty());
    EXPECT_EQ (bare.transport->count(), 0u);
}

// The sign-out sets the cancel flag the transport sees (waitForCancel) and the reply that arrives
// afterwards is thrown away, so no link from the old session reaches the caller.
TEST (VeskAccountSessionRequests, WebLinkInFlightDuringASignOutIsDropped)
{
    SessionWorld world;
    world.signIn();
    RequestGate gate;
    world.transport->setHook (
        [&] (const auto&, const std::atomic<bool>& cancel)
        {
            gate.holdUntilReleased (cancel);
            return linkReply (linkFor (kOrigin, token43 ('L')));
        });
    auto link = std::async (std::launch::async, [&] { return world.session->requestWebLink ("home"); });
    ASSERT_TRUE (gate.waitUntilHeld());
    world.session->signOut();
    EXPECT_TRUE (gate.waitForCancel());
    gate.release();
    EXPECT_TRUE (link.get().empty());
}

//==============================================================================
TEST (VeskAccountSessionRequests, DownloadSendsTheProductWithItsOwnLimits)
{
    // Downloads use their own limits: a 3000 ms connect timeout despite the config's 5000, 25000
    // ms in total and a 16384-byte cap, with {"sku": code} as the body.
    auto config = testConfig();
    config.connectTimeoutMs = 5000;
    SessionWorld world (true, config);
    world.signIn();
    world.transport->answer ("/api/vesk/download", jsonReply (200, R"({"offer":"x"})"));

    const auto sku = productCode (VeskSku::osierTuner);
    const auto response = world.session->requestDownload (sku, world.generation(), notCancelled);
    EXPECT_EQ (response.error, HttpTransportError::none);
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (response.body, R"({"offer":"x"})");

    const auto requests = world.transport->requestsTo ("/api/vesk/download");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].body, "{\"sku\":\"" + sku + "\"}");
    EXPECT_EQ (requests[0].bearerToken, token43 ('A'));
    EXPECT_EQ (requests[0].connectTimeoutMs, 3000);
    EXPECT_EQ (requests[0].timeoutMs, 25000);
    EXPECT_EQ (requests[0].maxResponseBytes, 16384u);
}

TEST (VeskAccountSessionRequests, DownloadRefusesUnknownProductsStaleGenerationsAndCancelledCallers)
{
    SessionWorld world;
    world.signIn();
    const auto generation = world.generation();
    const std::atomic<bool> cancelled{ true };
    const auto before = world.transport->count();

    // An unknown product code is refused without sending, and so is a value carrying quotes and
    // braces, since it is not a product code either.
    expectCancelled (world.session->requestDownload ("no-such-product", generation, notCancelled));
    expectCancelled (world.session->requestDownload ("\"},{\"sku\":\"x", generation, notCancelled));
    // A generation one behind and an already-set cancel flag are each refused without a request;
    // after sign-out so is the current generation.
    expectCancelled (world.session->requestDownload (productCode (VeskSku::lumenEq), generation - 1, notCancelled));
    expectCancelled (world.session->requestDownload (productCode (VeskSku::lumenEq), generation, cancelled));
    EXPECT_EQ (world.transport->count(), before);

    world.session->signOut();
    expectCancelled (world.session->requestDownload (productCode (VeskSku::lumenEq), world.generation(), notCancelled));
    EXPECT_EQ (world.transport->count(), before);
}

// A 401 on a download is handed back with its status and body intact. The session still signs out
// and moves the generation by one, but it keeps the refresh token, so veskSessionLapsed reports
// true.
TEST (VeskAccountSessionRequests, DownloadAnswered401ExpiresTheAccessTokenAndKeepsTheRefreshToken)
{
    SessionWorld world;
    world.signIn();
    const auto generation = world.generation();
    world.transport->answer ("/api/vesk/download", jsonReply (401, R"({"code":"EXPIRED"})"));

    const auto response = world.session->requestDownload (productCode (VeskSku::lumenEq), generation, notCancelled);
    EXPECT_EQ (response.error, HttpTransportError::none);
    EXPECT_EQ (response.status, 401);
    EXPECT_EQ (response.body, R"({"code":"EXPIRED"})");

    const auto snapshot = world.session->snapshot();
    EXPECT_EQ (snapshot.state, VeskAccountState::signedOut);
    EXPECT_EQ (snapshot.generation, generation + 1);
    EXPECT_TRUE (world.session->hasRememberedCredential());
    EXPECT_TRUE (veskSessionLapsed (true, snapshot, world.session->hasRememberedCredential()));
}

// For both calls, a 200 that arrives after a sign-out has moved the generation comes back in the
// cancelled shape.
TEST (VeskAccountSessionRequests, RepliesThatArriveAfterTheGenerationChangedAreDropped)
{
    struct Case
    {
        const char* name;
        std::function<HttpResponse (VeskAccountSession&, std::uint64_t)> send;
    };
    const Case cases[] = {
        { "download", [] (VeskAccountSession& s, std::uint64_t g)
          { return s.requestDownload (productCode (VeskSku::lumenEq), g, notCancelled); } },
        { "messages", [] (VeskAccountSession& s, std::uint64_t g) { return s.requestMessages (g, notCancelled); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionWorld world;
        world.signIn();
        RequestGate gate;
        world.transport->setHook (
            [&] (const auto&, const std::atomic<bool>& cancel)
            {
                gate.holdUntilReleased (cancel);
                return jsonReply (200, R"({"ok":"yes"})");
            });
        const auto generation = world.generation();
        auto response = std::async (std::launch::async, [&] { return c.send (*world.session, generation); });
        ASSERT_TRUE (gate.waitUntilHeld());
        world.session->signOut();
        gate.release();
        expectCancelled (response.get());
    }
}

//==============================================================================
TEST (VeskAccountSessionRequests, MessagesSendAnEmptyObjectAndA401ComesBackEmpty)
{
    // Messages are a POST of an empty object with the access token and a 16384-byte cap.
    SessionWorld world;
    world.signIn();
    const auto generation = world.generation();
    world.transport->answer ("/api/vesk/messages", jsonReply (200, R"({"ok":true,"messages":[]})"));

    const auto ok = world.session->requestMessages (generation, notCancelled);
    EXPECT_EQ (ok.status, 200);
    EXPECT_EQ (ok.body, R"({"ok":true,"messages":[]})");
    const auto requests = world.transport->requestsTo ("/api/vesk/messages");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].body, "{}");
    EXPECT_EQ (requests[0].bearerToken, token43 ('A'));
    EXPECT_EQ (requests[0].maxResponseBytes, 16384u);

    // A 401 here comes back with its status but with the body emptied and retryAfterMs -1, and it
    // signs the session out; parseCustomerInbox then shows the unavailable text.
    world.transport->answer ("/api/vesk/messages", jsonReply (401, R"({"error":"expired"})"));
    const auto refused = world.session->requestMessages (generation, notCancelled);
    EXPECT_EQ (refused.error, HttpTransportError::none);
    EXPECT_EQ (refused.status, 401);
    EXPECT_TRUE (refused.body.empty());
    EXPECT_EQ (refused.retryAfterMs, -1);
    EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signedOut);
    EXPECT_EQ (world.generation(), generation + 1);

    const auto inbox = VeskAccountSession::parseCustomerInbox (refused);
    EXPECT_FALSE (inbox.ok);
    EXPECT_EQ (inbox.error, "Messages currently unavailable.");

    // The expired session refuses the next request without sending it.
    const auto sent = world.transport->count();
    // generation + 1 is the current generation, yet the request is still refused because the
    // session is signed out.
    expectCancelled (world.session->requestMessages (generation + 1, notCancelled));
    EXPECT_EQ (world.transport->count(), sent);
}

// The transport hands back a body of over 20000 bytes against a configured cap of 1000. Each call
// turns it into invalidResponse with status 0 and an empty body, so the session checks the size
// itself. The catalogue request also carries the configured 1000 as its cap.
TEST (VeskAccountSessionRequests, OversizedBodiesFromTheTransportBecomeInvalidResponses)
{
    auto config = testConfig();
    config.maxResponseBytes = 1000;
    SessionWorld world (true, config);
    world.signIn();
    const auto big = jsonReply (200, "{\"x\":\"" + std::string (20000, 'x') + "\"}");
    for (const auto* path : { "/api/vesk/messages", "/api/vesk/download", "/api/vesk-catalog", "/api/account/signup" })
        world.transport->answer (path, big);

    struct Case
    {
        const char* name;
        HttpResponse response;
    };
    // The table's initialiser makes the four calls in array order, before the loop checks them.
    const Case cases[] = {
        { "messages", world.session->requestMessages (world.generation(), notCancelled) },
        { "download",
          world.session->requestDownload (productCode (VeskSku::lumenEq), world.generation(), notCancelled) },
        { "catalogue", world.session->requestVeskCatalog (notCancelled) },
        { "sign-up", world.session->requestRegistration (R"({"email":"a@b.c"})", false, notCancelled) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.response.error, HttpTransportError::invalidResponse);
        EXPECT_EQ (c.response.status, 0);
        EXPECT_TRUE (c.response.body.empty());
    }
    EXPECT_EQ (world.transport->requestsTo ("/api/vesk-catalog")[0].maxResponseBytes, 1000u);
}

TEST (VeskAccountSessionRequests, AThrowingTransportGivesANetworkResponse)
{
    SessionWorld world;
    world.signIn();
    // An exception from the transport becomes a network error with status 0 for the four raw
    // calls. The web link comes back empty and the session stays signed in.
    world.transport->setHook ([] (const auto&, const auto&) -> HttpResponse { throw std::runtime_error ("boom"); });
    const HttpResponse responses[] = {
        world.session->requestMessages (world.generation(), notCancelled),
        world.session->requestDownload (productCode (VeskSku::lumenEq), world.generation(), notCancelled),
        world.session->requestVeskCatalog (notCancelled),
        world.session->requestRegistration ("{}", true, notCancelled),
    };
    for (const auto& response : responses)
    {
        EXPECT_EQ (response.error, HttpTransportError::network);
        EXPECT_EQ (response.status, 0);
    }
    EXPECT_TRUE (world.session->requestWebLink ("home").empty());
    EXPECT_TRUE (world.session->snapshot().signedIn());
}

//==============================================================================
TEST (VeskAccountSessionRequests, SignUpAndResendSendTheCallersBodyWithTheOriginHeader)
{
    // Sign-up and resend send the caller's body unchanged, with no bearer token and an Origin
    // header set to the configured origin. The bool picks the resend path, and statuses such as
    // 201 or 429 pass through as they are.
    SessionWorld world;
    const std::string body = R"({"email":"new@example.com","password":"correct horse"})";
    world.transport->answer ("/api/account/signup", jsonReply (201, R"({"ok":"yes"})"));
    world.transport->answer ("/api/account/confirmation/resend", jsonReply (429, "{}"));

    const auto signup = world.session->requestRegistration (body, false, notCancelled);
    EXPECT_EQ (signup.status, 201);
    EXPECT_EQ (signup.body, R"({"ok":"yes"})");
    const auto resend = world.session->requestRegistration (R"({"email":"new@example.com"})", true, notCancelled);
    EXPECT_EQ (resend.status, 429);

    const auto requests = world.transport->requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].path, "/api/account/signup");
    EXPECT_EQ (requests[0].body, body);
    EXPECT_TRUE (requests[0].sendOrigin);
    EXPECT_TRUE (requests[0].bearerToken.empty());
    EXPECT_EQ (requests[0].origin, kOrigin);
    EXPECT_EQ (requests[1].path, "/api/account/confirmation/resend");
    EXPECT_TRUE (requests[1].sendOrigin);
}

TEST (VeskAccountSessionRequests, SignUpRefusesLongBodiesCancelledCallersAndUnconfiguredAccounts)
{
    SessionWorld world;
    world.transport->answer ("/api/account/signup", jsonReply (200, "{}"));
    const std::atomic<bool> cancelled{ true };

    // The body is 6 + 4088 + 2 = 4096 characters, exactly the limit; one extra space makes 4097
    // and is refused.
    const std::string limit = "{\"p\":\"" + std::string (4096 - 8, 'p') + "\"}";
    ASSERT_EQ (limit.size(), 4096u);
    EXPECT_EQ (world.session->requestRegistration (limit, false, notCancelled).status, 200);
    expectCancelled (world.session->requestRegistration (limit + " ", false, notCancelled));
    expectCancelled (world.session->requestRegistration ("{}", false, cancelled));
    // Only the first sign-up, the one at the limit, reached the transport.
    EXPECT_EQ (world.transport->count(), 1u);

    SessionWorld unconfigured (true, VeskAccountConfig{});
    expectCancelled (unconfigured.session->requestRegistration ("{}", false, notCancelled));
    EXPECT_EQ (unconfigured.transport->count(), 0u);
}

TEST (VeskAccountSessionRequests, CancelDuringSignUpOrCatalogueDropsTheReply)
{
    SessionWorld world;
    std::atomic<bool> cancel{ false };
    // The hook sets the caller's cancel flag while the request is in flight, so each reply arrives
    // already cancelled and is dropped even though both requests were sent.
    world.transport->setHook (
        [&] (const auto&, const auto&)
        {
            cancel = true;
            return jsonReply (200, R"({"ok":"yes"})");
        });
    expectCancelled (world.session->requestRegistration ("{}", false, cancel));
    cancel = false;
    expectCancelled (world.session->requestVeskCatalog (cancel));
    EXPECT_EQ (world.transport->count(), 2u);
}

//==============================================================================
TEST (VeskAccountSessionRequests, CatalogueIsAPlainGetThatNeedsNoSignIn)
{
    // The catalogue is a GET with no body, bearer or Origin header and a 16384-byte cap, and it
    // needs no sign-in.
    SessionWorld world;
    world.transport->answer ("/api/vesk-catalog", jsonReply (200, R"({"units":[]})"));
    const auto response = world.session->requestVeskCatalog (notCancelled);
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (response.body, R"({"units":[]})");

    const auto requests = world.transport->requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, HttpMethod::get);
    EXPECT_EQ (requests[0].path, "/api/vesk-catalog");
    EXPECT_TRUE (requests[0].body.empty());
    EXPECT_TRUE (requests[0].bearerToken.empty());
    EXPECT_FALSE (requests[0].sendOrigin);
    EXPECT_EQ (requests[0].maxResponseBytes, 16384u);

    // The transport's own verdict on an oversized reply passes through with its status.
    HttpResponse tooLarge = failedReply (HttpTransportError::invalidResponse);
    // Unlike the session's own size check, which gives status 0, an invalidResponse from the
    // transport passes through with the transport's status.
    tooLarge.status = 200;
    world.transport->answer ("/api/vesk-catalog", tooLarge);
    const auto invalid = world.session->requestVeskCatalog (notCancelled);
    EXPECT_EQ (invalid.error, HttpTransportError::invalidResponse);
    EXPECT_EQ (invalid.status, 200);

    const std::atomic<bool> cancelled{ true };
    expectCancelled (world.session->requestVeskCatalog (cancelled));
    SessionWorld unconfigured (true, VeskAccountConfig{});
    expectCancelled (unconfigured.session->requestVeskCatalog (notCancelled));
    // Only two requests went out, the first catalogue call and the oversized one; the cancelled
    // and unconfigured calls send nothing.
    EXPECT_EQ (world.transport->count() + unconfigured.transport->count(), 2u);
}
