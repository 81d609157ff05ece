// Which requests the transport sends at all: every validation rule and its boundaries, and that a
// refused or cancelled request never reaches the server.
#include <functional>

#include <gtest/gtest.h>

#include "account/JuceServiceHttpTransport.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackServiceHttpTransport.h"

namespace
{

using namespace quillfen::transport;

// Baseline POST that every non-GET rule case edits: an https origin with an explicit port, the
// token endpoint and a JSON body, with every other field at its default. The first table row
// asserts this baseline is allowed, so each later row tests only the field it changes.
HttpRequest validPost()
{
    HttpRequest request;
    request.origin = "https://accounts.quillfen.example:8443";
    request.path = "/api/vesk/token";
    request.body = "{}";
    return request;
}

// Baseline GET of the catalogue path, with no port, no body and no bearer token. It is used only
// by rows whose startsFromGet is true. The catalogue is reached by GET, so starting those rows
// from the POST would fail on the method instead of the rule under test.
HttpRequest validCatalogGet()
{
    HttpRequest request;
    request.origin = "https://accounts.quillfen.example";
    request.path = "/api/vesk-catalog";
    request.method = HttpMethod::get;
    return request;
}

// One row of the rule table. change edits a fresh copy of a baseline request, and allowed is the
// verdict allowsRequest must give for the edited copy. startsFromGet chooses the catalogue GET
// instead of the token POST as that baseline.
struct RuleCase
{
    const char* name;
    std::function<void (HttpRequest&)> change;
    bool allowed;
    bool startsFromGet = false;
};

// Rules with a limit are probed on both sides of it. For example, timeoutMs 60000 is allowed but
// 60001 is refused. maxResponseBytes 1 and 65536 are allowed, while 0 and 65537 are refused.
// Moving any limit therefore flips exactly one neighbouring row.
const RuleCase kRuleCases[] = {
    { "a valid POST with a port", [] (HttpRequest&) {}, true },
    { "a valid GET of the catalogue", [] (HttpRequest&) {}, true, true },
    // policy flags
    { "httpsOnly false", [] (HttpRequest& r) { r.httpsOnly = false; }, false },
    { "followRedirects true", [] (HttpRequest& r) { r.followRedirects = true; }, false },
    // origin
    { "origin without a port", [] (HttpRequest& r) { r.origin = "https://accounts.quillfen.example"; }, true },
    { "one character after the scheme", [] (HttpRequest& r) { r.origin = "https://a"; }, true },
    { "origin with a trailing slash", [] (HttpRequest& r) { r.origin = "https://accounts.quillfen.example/"; }, false },
    { "plain http origin", [] (HttpRequest& r) { r.origin = "http://accounts.quillfen.example"; }, false },
    { "plain http loopback origin", [] (HttpRequest& r) { r.origin = "http://127.0.0.1:8080"; }, false },
    { "upper-case scheme", [] (HttpRequest& r) { r.origin = "HTTPS://accounts.quillfen.example"; }, false },
    { "nothing after the scheme", [] (HttpRequest& r) { r.origin = "https://"; }, false },
    { "empty origin", [] (HttpRequest& r) { r.origin.clear(); }, false },
    { "user information", [] (HttpRequest& r) { r.origin = "https://user@accounts.quillfen.example"; }, false },
    { "a path in the origin", [] (HttpRequest& r) { r.origin = "https://accounts.quillfen.example/api"; }, false },
    { "a query in the origin", [] (HttpRequest& r) { r.origin = "https://accounts.quillfen.example?x=1"; }, false },
    { "a fragment in the origin", [] (HttpRequest& r) { r.origin = "https://accounts.quillfen.example#top"; }, false },
    { "a backslash in the host", [] (HttpRequest& r) { r.origin = "https://accounts\\quillfen.example"; }, false },
    { "a backslash in the scheme", [] (HttpRequest& r) { r.origin = "https:\\\\accounts.quillfen.example"; }, false },
    { "a space", [] (HttpRequest& r) { r.origin = "https://accounts quillfen.example"; }, false },
    { "a tab", [] (HttpRequest& r) { r.origin = "https://accounts\tquillfen.example"; }, false },
    { "a CR LF header injection", [] (HttpRequest& r) { r.origin = "https://a.example\r\nX-Evil: 1"; }, false },
    { "a bare LF", [] (HttpRequest& r) { r.origin = "https://a.example\n"; }, false },
    // endpoints and methods
    { "GET of the catalogue with a bearer token", [] (HttpRequest& r) { r.bearerToken = "t"; }, false, true },
    { "GET of the catalogue with a body", [] (HttpRequest& r) { r.body = "{}"; }, false, true },
    { "POST of the catalogue", [] (HttpRequest& r) { r.method = HttpMethod::post; }, false, true },
    { "GET of the token path",
      [] (HttpRequest& r)
      {
          // The body is cleared with the method change so that the refusal comes from the token
          // path being POST-only. The catalogue rows already show that a GET carrying a body is
          // refused on its own.
          r.method = HttpMethod::get;
          r.body.clear();
      },
      false },
    { "token path with a query", [] (HttpRequest& r) { r.path = "/api/vesk/token?x=1"; }, false },
    { "token path with a trailing slash", [] (HttpRequest& r) { r.path = "/api/vesk/token/"; }, false },
    { "token path in other letter case", [] (HttpRequest& r) { r.path = "/API/vesk/token"; }, false },
    { "a prefix of an allowed path", [] (HttpRequest& r) { r.path = "/api/vesk/tok"; }, false },
    { "a dot segment", [] (HttpRequest& r) { r.path = "/api/vesk/../vesk/token"; }, false },
    { "an empty path", [] (HttpRequest& r) { r.path.clear(); }, false },
    { "a method outside the enumeration", [] (HttpRequest& r) { r.method = static_cast<HttpMethod> (7); }, false },
    { "POST with a bearer token", [] (HttpRequest& r) { r.bearerToken = "token"; }, true },
    // content type
    { "content type with a charset", [] (HttpRequest& r) { r.contentType = "application/json; charset=utf-8"; },
      false },
    { "content type in other letter case", [] (HttpRequest& r) { r.contentType = "Application/JSON"; }, false },
    { "empty content type", [] (HttpRequest& r) { r.contentType.clear(); }, false },
    // timeouts
    { "timeout 60000", [] (HttpRequest& r) { r.timeoutMs = 60000; }, true },
    { "timeout 60001", [] (HttpRequest& r) { r.timeoutMs = 60001; }, false },
    { "connect timeout 0", [] (HttpRequest& r) { r.connectTimeoutMs = 0; }, false },
    { "negative connect timeout", [] (HttpRequest& r) { r.connectTimeoutMs = -5; }, false },
    { "connect timeout equal to the timeout", [] (HttpRequest& r) { r.connectTimeoutMs = r.timeoutMs; }, true },
    { "connect timeout above the timeout", [] (HttpRequest& r) { r.connectTimeoutMs = r.timeoutMs + 1; }, false },
    { "connect timeout 1", [] (HttpRequest& r) { r.connectTimeoutMs = 1; }, true },
    // reply cap
    { "cap 65536", [] (HttpRequest& r) { r.maxResponseBytes = 65536; }, true },
    { "cap 65537", [] (HttpRequest& r) { r.maxResponseBytes = 65537; }, false },
    { "cap 0", [] (HttpRequest& r) { r.maxResponseBytes = 0; }, false },
    { "cap 1", [] (HttpRequest& r) { r.maxResponseBytes = 1; }, true },
};

TEST (JuceServiceHttpTransportRules, AllowsOnlyWellFormedRequestsToKnownEndpoints)
{
    const JuceServiceHttpTransport transport;
    // Each row starts from a freshly built baseline, so one row's change cannot carry into the
    // next. SCOPED_TRACE adds the row's name to any failure message, which is how a failure inside
    // this single loop is traced to its row.
    for (const auto& rule : kRuleCases)
    {
        SCOPED_TRACE (rule.name);
        auto request = rule.startsFromGet ? validCatalogGet() : validPost();
        rule.change (request);
        EXPECT_EQ (transport.allowsRequest (request), rule.allowed);
    }
}

// Every POST endpoint of the account service must be allowed. The same path sent by GET, with its
// body removed, must be refused. This checks the allowed paths together with their method.
TEST (JuceServiceHttpTransportRules, AllowsEveryPostEndpointOfTheAccountService)
{
    const JuceServiceHttpTransport transport;
    for (const auto* path :
         { "/api/vesk/token", "/api/vesk/session", "/api/vesk/logout", "/api/vesk/download", "/api/vesk/refresh",
           "/api/vesk/web-link", "/api/vesk/messages", "/api/account/signup", "/api/account/confirmation/resend" })
    {
        SCOPED_TRACE (path);
        auto request = validPost();
        request.path = path;
        EXPECT_TRUE (transport.allowsRequest (request));
        request.method = HttpMethod::get;
        request.body.clear();
        EXPECT_FALSE (transport.allowsRequest (request));
    }
}

TEST (JuceServiceHttpTransportRules, TestTransportAcceptsOnlyThePlainLoopbackOriginBesidesHttps)
{
    const quillfen::test::LoopbackServiceHttpTransport loopback;
    const JuceServiceHttpTransport production;
    const struct
    {
        const char* origin;
        bool allowedByTestTransport;
    } cases[] = {
        { "http://127.0.0.1:8080", true },
        { "http://127.0.0.1:1", true },
        { "https://accounts.quillfen.example", true },
        { "http://127.0.0.1", false },
        { "http://127.0.0.1:", false },
        { "http://127.0.0.1:808080", false },
        { "http://127.0.0.1:80/x", false },
        { "http://127.0.0.1:80@evil.example", false },
        { "http://localhost:8080", false },
        { "http://127.0.0.2:8080", false },
        { "http://accounts.quillfen.example", false },
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.origin);
        auto request = validPost();
        request.origin = entry.origin;
        EXPECT_EQ (loopback.allowsRequest (request), entry.allowedByTestTransport);
        EXPECT_EQ (production.allowsRequest (request), entry.origin[4] == 's'); // the application: https only
        // Every other rule still holds in the test transport.
        request.path = "/api/vesk/token?x=1";
        // The query appended just above makes the path invalid, so even the widened test transport
        // must refuse every origin in the table.
        EXPECT_FALSE (loopback.allowsRequest (request));
    }
}

// A refused or cancelled request must come back with nothing from the network: the expected error,
// status 0, an empty body and retryAfterMs at -1.
void expectBare (const HttpResponse& response, HttpTransportError error)
{
    EXPECT_EQ (response.error, error);
    EXPECT_EQ (response.status, 0);
    EXPECT_TRUE (response.body.empty());
    EXPECT_EQ (response.retryAfterMs, -1);
}

// The server's connection count is the evidence that nothing was sent. It must stay 0 through
// every refused or cancelled call, and reach 1 only after the single allowed call.
TEST (JuceServiceHttpTransportRules, RefusedAndCancelledRequestsSendNothing)
{
    quillfen::test::LoopbackHttpServer server (quillfen::test::LoopbackHttpReply{});
    // If the server were not listening, its connection count would read 0 no matter what the
    // transports did, so the test stops here rather than pass on a meaningless count.
    ASSERT_TRUE (server.isListening());

    JuceServiceHttpTransport production;
    quillfen::test::LoopbackServiceHttpTransport loopback;

    auto toServer = validPost();
    // server.origin() is a plain http loopback origin. The loopback transport accepts it, and the
    // production transport refuses it.
    toServer.origin = server.origin();
    auto withQuery = toServer;
    withQuery.path += "?x=1";
    auto tooLarge = toServer;
    tooLarge.maxResponseBytes = 65537;

    // notCancelled holds false and cancelled holds true. perform reads the flag as "has the caller
    // cancelled".
    std::atomic<bool> notCancelled{ false }, cancelled{ true };

    // The application's transport never speaks plain http, not even to the loopback interface.
    expectBare (production.perform (toServer, notCancelled), HttpTransportError::refused);
    // withQuery is refused because a query on the token path is outside the allowed paths.
    // tooLarge is refused because 65537 is above the reply cap. Both refusals come from rules the
    // origin widening leaves in force.
    expectBare (loopback.perform (withQuery, notCancelled), HttpTransportError::refused);
    expectBare (loopback.perform (tooLarge, notCancelled), HttpTransportError::refused);
    // The cancel flag is read before validation.
    expectBare (loopback.perform (toServer, cancelled), HttpTransportError::cancelled);
    // withQuery is both invalid and cancelled, and the expected error is cancelled. This shows
    // that the flag is checked first.
    expectBare (loopback.perform (withQuery, cancelled), HttpTransportError::cancelled);
    EXPECT_EQ (server.connectionCount(), 0);

    // The same request, allowed and not cancelled, does reach the server.
    loopback.perform (toServer, notCancelled);
    // toServer is allowed and not cancelled, so this one call opens a connection. That shows the
    // zero count above came from the refusals and cancellations, not from an unreachable server.
    EXPECT_EQ (server.connectionCount(), 1);
}

} // namespace
