// The loopback listener as the browser and as a hostile local client meet it.
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/VeskBrowserAuthorizer.h"
#include "account/VeskBrowserAuthorizerTestSupport.h"

using namespace vesk_test;
using quillfen::vesk::VeskSignInOutcome;

namespace
{

/** The genuine callback with one header line added before the empty line. */
std::string withHeader (const SignInPage& page, const std::string& line)
{
    // The line goes in before the final CRLF, so it joins the headers ahead of the empty line and
    // must carry its own CRLF.
    auto request = callbackRequest (page);
    request.insert (request.size() - 2, line);
    return request;
}

std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced. If from is absent the text comes back unchanged, and
    // that case would then send the genuine request.
    const auto at = text.find (from);
    if (at != std::string::npos)
        text.replace (at, from.size(), to);
    return text;
}

// A refused or cancelled attempt must leave all three proof fields empty.
void expectEmptyProof (const quillfen::vesk::VeskBrowserProof& proof)
{
    EXPECT_TRUE (proof.code.empty());
    EXPECT_TRUE (proof.codeVerifier.empty());
    EXPECT_TRUE (proof.redirectUri.empty());
}

} // namespace

TEST (VeskBrowserAuthorizer, GenuineCallbackSignsInWithAProofThatMatchesTheSignInPage)
{
    // kCode is checked as 43 URL-safe characters first, so that an acceptance cannot be blamed on
    // a code the listener ought to refuse.
    ASSERT_TRUE (isUrlSafe43 (kCode));
    AuthorizeRun run;
    const auto page = run.page();
    ASSERT_NE (page.port, 0) << "the opener was not called";

    EXPECT_EQ (page.pageAddress, std::string (kOrigin) + "/vesk-connect.html");
    // Exactly these four parameters are expected, in this order.
    EXPECT_EQ (page.parameterNames,
               (std::vector<std::string> { "redirect_uri", "state", "code_challenge", "code_challenge_method" }));
    EXPECT_EQ (page.method, "S256");
    EXPECT_GE (page.port, 1024);
    EXPECT_EQ (page.redirectUri, "http://127.0.0.1:" + std::to_string (page.port) + "/quillfen-auth");
    EXPECT_TRUE (isUrlSafe43 (page.state)) << page.state;
    EXPECT_TRUE (isUrlSafe43 (page.challenge)) << page.challenge;

    EXPECT_EQ (askListener (page.port, callbackRequest (page)), kAcceptedReply);

    const auto result = run.result();
    EXPECT_EQ (result.outcome, VeskSignInOutcome::signedIn);
    EXPECT_EQ (result.proof.code, kCode);
    EXPECT_EQ (result.proof.redirectUri, page.redirectUri);
    EXPECT_TRUE (isUrlSafe43 (result.proof.codeVerifier)) << result.proof.codeVerifier;
    // The verifier hashes to the challenge that the page carried and differs from the state, so
    // the two values are separate secrets.
    EXPECT_EQ (s256Challenge (result.proof.codeVerifier), page.challenge);
    EXPECT_NE (result.proof.codeVerifier, page.state);

    // Once the result is in, connecting to the port is refused.
    EXPECT_TRUE (connectionRefused (page.port)) << "the listener outlived the attempt";
}

TEST (VeskBrowserAuthorizer, EachAttemptHasItsOwnStateVerifierAndPort)
{
    AuthorizeRun first, second;
    const auto a = first.page();
    const auto b = second.page();
    ASSERT_NE (a.port, 0);
    ASSERT_NE (b.port, 0);
    EXPECT_NE (a.state, b.state);
    EXPECT_NE (a.challenge, b.challenge);
    EXPECT_NE (a.port, b.port);

    // A callback carrying the other attempt's state is refused by each listener.
    auto crossed = a;
    crossed.state = b.state;
    // This refusal does not end attempt a: its own callback is accepted afterwards.
    EXPECT_EQ (askListener (a.port, callbackRequest (crossed)), kRefusedReply);

    EXPECT_EQ (askListener (b.port, callbackRequest (b)), kAcceptedReply);
    EXPECT_EQ (askListener (a.port, callbackRequest (a)), kAcceptedReply);
    EXPECT_EQ (first.result().outcome, VeskSignInOutcome::signedIn);
    EXPECT_EQ (second.result().outcome, VeskSignInOutcome::signedIn);
}

TEST (VeskBrowserAuthorizer, AcceptsTheCallbackInItsPermittedForms)
{
    struct Case
    {
        const char* name;
        std::function<std::string (const SignInPage&)> request;
    };
    // The two query parameters may come in either order. The Host header name is case-insensitive,
    // its value may be padded with spaces and tabs, and other headers, even an empty one, may
    // surround it.
    const Case cases[] = {
        { "code then state", [] (const SignInPage& p) { return callbackRequest (p); } },
        { "state then code",
          [] (const SignInPage& p) {
              return "GET /quillfen-auth?state=" + p.state + "&code=" + kCode
                     + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (p.port) + "\r\n\r\n";
          } },
        { "Host name in capitals, value padded with blanks, other headers around it",
          [] (const SignInPage& p) {
              return "GET /quillfen-auth?code=" + kCode + "&state=" + p.state
                     + " HTTP/1.1\r\nUser-Agent: Test/1.0\r\nHOST: \t 127.0.0.1:" + std::to_string (p.port)
                     + "  \r\nAccept: text/html\r\nx-empty:\r\n\r\n";
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AuthorizeRun run;
        const auto page = run.page();
        ASSERT_NE (page.port, 0);
        EXPECT_EQ (askListener (page.port, c.request (page)), kAcceptedReply);
        const auto result = run.result();
        EXPECT_EQ (result.outcome, VeskSignInOutcome::signedIn);
        EXPECT_EQ (result.proof.code, kCode);
    }
}

TEST (VeskBrowserAuthorizer, RefusesHostileRequestsWith400AndKeepsListening)
{
    AuthorizeRun run;
    const auto page = run.page();
    ASSERT_NE (page.port, 0);

    const auto port = std::to_string (page.port);
    // Stepping down when the listener sits on 65535 keeps the other port inside the valid range.
    const auto otherPort = std::to_string (page.port == 65535 ? page.port - 1 : page.port + 1);
    const auto genuine = callbackRequest (page);

    struct Case
    {
        const char* name;
        std::string request;
        bool endWriting = false; // the client half-closes after sending
    };
    auto forgedState = page.state;
    // Changing only the last character checks that the state is compared in full, not by prefix.
    forgedState.back() = forgedState.back() == 'A' ? 'B' : 'A';

    const Case cases[] = {
        { "state differing in its last character", replaced (genuine, page.state, forgedState) },
        { "state with an extra character", replaced (genuine, page.state, page.state + "A") },
        { "wrong port in Host", replaced (genuine, "Host: 127.0.0.1:" + port, "Host: 127.0.0.1:" + otherPort) },
        { "Host naming localhost", replaced (genuine, "Host: 127.0.0.1:", "Host: localhost:") },
        { "Host without port", replaced (genuine, "Host: 127.0.0.1:" + port, "Host: 127.0.0.1") },
        { "second Host line", withHeader (page, "Host: 127.0.0.1:" + port + "\r\n") },
        { "no Host line", replaced (genuine, "Host: 127.0.0.1:" + port + "\r\n", "") },
        { "Transfer-Encoding header", withHeader (page, "Transfer-Encoding: chunked\r\n") },
        { "Content-Length of zero", withHeader (page, "content-length: 0\r\n") },
        { "bytes after the empty line", genuine + "x" },
        { "a second request after the empty line", genuine + genuine },
        { "HTTP/1.0 request line", replaced (genuine, " HTTP/1.1\r\n", " HTTP/1.0\r\n") },
        { "POST", replaced (genuine, "GET ", "POST ") },
        { "lower-case method", replaced (genuine, "GET ", "get ") },
        { "other path", replaced (genuine, "/quillfen-auth?", "/quillfen-auth/x?") },
        { "third query parameter", replaced (genuine, " HTTP/1.1", "&extra=1 HTTP/1.1") },
        { "third parameter before the others", replaced (genuine, "?code=", "?x=1&code=") },
        { "percent-encoded code character", replaced (genuine, "code=C", "code=%43") },
        { "42-character code", replaced (genuine, "code=" + kCode, "code=" + kCode.substr (1)) },
        { "44-character code", replaced (genuine, "code=" + kCode, "code=" + kCode + "x") },
        { "code outside the alphabet", replaced (genuine, "code=C", "code=+") },
        { "state twice, no code", replaced (genuine, "code=" + kCode, "state=" + page.state) },
        { "header line without a colon", withHeader (page, "Accept text/html\r\n") },
        { "header line starting with a colon", withHeader (page, ": value\r\n") },
        { "request line ended by LF only", replaced (genuine, " HTTP/1.1\r\n", " HTTP/1.1\n") },
        { "request without its empty line", genuine.substr (0, genuine.size() - 2), true },
        { "empty request", "", true },
        { "binary noise", std::string ("\x16\x03\x01\x00\xff\x00\r\n\r\n", 10) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (askListener (page.port, c.request, c.endWriting), kRefusedReply);
    }

    // After every refusal the genuine callback is still accepted, so a refused request never ends
    // the attempt.
    EXPECT_EQ (askListener (page.port, genuine), kAcceptedReply);
    const auto result = run.result();
    EXPECT_EQ (result.outcome, VeskSignInOutcome::signedIn);
    EXPECT_EQ (result.proof.code, kCode);
}

TEST (VeskBrowserAuthorizer, RequestsOverEightKilobytesAreRefused)
{
    AuthorizeRun run;
    const auto page = run.page();
    ASSERT_NE (page.port, 0);

    // The genuine callback padded with one extra header to exactly `size` bytes.
    const auto padded = [&page] (std::size_t size) {
        const auto genuine = callbackRequest (page);
        // The padding subtracts the fixed "X-Pad: " and its CRLF, so the request comes out at
        // exactly size bytes, as the assertion confirms for 8193.
        const auto padding = size - genuine.size() - std::string ("X-Pad: \r\n").size();
        return withHeader (page, "X-Pad: " + std::string (padding, 'p') + "\r\n");
    };
    ASSERT_EQ (padded (8193).size(), 8193u);

    // Sent as 8000 bytes and then the rest, so that the last read carries the total past the limit.
    EXPECT_EQ (askListener (page.port, padded (8193), false, 8000), kRefusedReply);
    EXPECT_EQ (askListener (page.port, std::string (20000, 'G')), kRefusedReply);
    EXPECT_EQ (askListener (page.port, padded (8192), false, 8000), kAcceptedReply);
    EXPECT_EQ (run.result().outcome, VeskSignInOutcome::signedIn);
}

TEST (VeskBrowserAuthorizer, SilentConnectionIsAnsweredAfterTwoSecondsAndTheCallbackBehindItSucceeds)
{
    AuthorizeRun run;
    const auto page = run.page();
    ASSERT_NE (page.port, 0);

    const auto connectedAt = Clock::now();
    const int silent = connectLoopback (page.port);
    ASSERT_GE (silent, 0);
    // The pause makes the genuine callback connect after the silent one, so it waits behind it.
    std::this_thread::sleep_for (200ms); // queued behind the silent one

    auto genuine = std::async (std::launch::async, [&page] { return askListener (page.port, callbackRequest (page)); });

    const auto silentReply = readUntilClosed (silent);
    const auto heldFor = Clock::now() - connectedAt;
    ::close (silent);

    EXPECT_EQ (silentReply, kRefusedReply);
    // The silent client gets the refusal after about two seconds, with 1.9 seconds allowing for
    // timer slack. The callback queued behind it still succeeds.
    EXPECT_GE (heldFor, 1900ms);
    EXPECT_EQ (genuine.get(), kAcceptedReply);
    EXPECT_EQ (run.result().outcome, VeskSignInOutcome::signedIn);
}

TEST (VeskBrowserAuthorizer, ManyConnectionsAtOnceAreEachRefusedAndTheAttemptGoesOn)
{
    AuthorizeRun run;
    const auto page = run.page();
    ASSERT_NE (page.port, 0);

    auto forged = page;
    // A state of 43 'F' characters is sent so that every one of the 32 concurrent callbacks is
    // refused as a wrong state.
    forged.state = std::string (43, 'F');

    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < 32; ++i)
        replies.push_back (std::async (std::launch::async, [&forged] {
            return askListener (forged.port, callbackRequest (forged));
        }));

    for (auto& reply : replies)
        EXPECT_EQ (reply.get(), kRefusedReply);

    EXPECT_EQ (askListener (page.port, callbackRequest (page)), kAcceptedReply);
    EXPECT_EQ (run.result().outcome, VeskSignInOutcome::signedIn);
}

TEST (VeskBrowserAuthorizer, OnlyTheFirstGenuineCallbackIsAnsweredAndTheListenerThenCloses)
{
    AuthorizeRun run;
    const auto page = run.page();
    ASSERT_NE (page.port, 0);

    auto first = std::async (std::launch::async, [&page] { return askListener (page.port, callbackRequest (page)); });
    auto second = std::async (std::launch::async, [&page] { return askListener (page.port, callbackRequest (page)); });
    // Both callbacks race and the winner is not fixed, so the check counts acceptances rather than
    // naming one.
    const std::string replies[] = { first.get(), second.get() };

    const auto accepted = std::count (std::begin (replies), std::end (replies), kAcceptedReply);
    EXPECT_EQ (accepted, 1);
    for (const auto& reply : replies)
    {
        if (reply != kAcceptedReply)
        {
            // The losing client may be refused or cut off, but must never receive any HTTP reply.
            EXPECT_EQ (reply.find ("HTTP/1.1"), std::string::npos) << "the second callback was answered: " << reply;
        }
    }

    EXPECT_EQ (run.result().outcome, VeskSignInOutcome::signedIn);
    EXPECT_TRUE (connectionRefused (page.port));
}

TEST (VeskBrowserAuthorizer, CancelWhileWaitingEndsWithNoneAndClosesTheListener)
{
    AuthorizeRun run;
    const auto page = run.page();
    ASSERT_NE (page.port, 0);

    // The cancel is raised while the listener waits with no client. The attempt must end within
    // 1.5 seconds with outcome none, an empty proof and a closed port.
    run.cancel = true;
    const auto cancelledAt = Clock::now();
    const auto result = run.result();

    EXPECT_EQ (result.outcome, VeskSignInOutcome::none);
    expectEmptyProof (result.proof);
    EXPECT_LT (Clock::now() - cancelledAt, 1500ms);
    EXPECT_TRUE (connectionRefused (page.port));
}

TEST (VeskBrowserAuthorizer, CancelDuringAStalledRequestEndsAtOnceWithoutAnAnswer)
{
    AuthorizeRun run;
    const auto page = run.page();
    ASSERT_NE (page.port, 0);

    const int stalled = connectLoopback (page.port);
    ASSERT_GE (stalled, 0);
    // A request line with no end keeps the listener inside its read of this connection.
    ASSERT_TRUE (sendAll (stalled, "GET /"));
    std::this_thread::sleep_for (100ms);

    run.cancel = true;
    const auto cancelledAt = Clock::now();
    const auto result = run.result();
    const auto tookAfterCancel = Clock::now() - cancelledAt;

    EXPECT_EQ (result.outcome, VeskSignInOutcome::none);
    expectEmptyProof (result.proof);
    EXPECT_LT (tookAfterCancel, 1500ms) << "the read of the stalled request ignored the cancel flag";
    // The stalled client is cut off with no bytes at all, not given the 400 reply.
    EXPECT_EQ (readUntilClosed (stalled), "");
    ::close (stalled);
}

TEST (VeskBrowserAuthorizer, CancelledBeforeTheStartEndsWithNoneAndOpensNothing)
{
    // With cancel already raised when authorize starts, the opener is never called and the outcome
    // is none.
    AuthorizeRun run (true, true);
    const auto result = run.result();
    EXPECT_EQ (result.outcome, VeskSignInOutcome::none);
    expectEmptyProof (result.proof);
    EXPECT_FALSE (run.openerCalled());
}

TEST (VeskBrowserAuthorizer, OpenerThatFailsEndsOfflineAndClosesTheListener)
{
    // Here the opener reports failure. A port is still known from the page it was given, but the
    // attempt ends offline in under five seconds and closes its listener.
    AuthorizeRun run (false);
    const auto page = run.page();
    ASSERT_NE (page.port, 0);

    const auto result = run.result();
    EXPECT_EQ (result.outcome, VeskSignInOutcome::offline);
    expectEmptyProof (result.proof);
    EXPECT_LT (run.duration(), 5s);
    EXPECT_TRUE (connectionRefused (page.port));
}

TEST (VeskBrowserAuthorizer, NoListenerEndsOfflineWithoutOpeningThePage)
{
    quillfen::vesk::VeskBrowserAuthorization result;
    bool openerCalled = true;
    // When no socket can be created the attempt ends offline before the opener is called.
    // runWithoutSockets must report success, or this would prove nothing.
    ASSERT_TRUE (runWithoutSockets ([&] {
        AuthorizeRun run;
        result = run.result();
        openerCalled = run.openerCalled();
    }));
    EXPECT_EQ (result.outcome, VeskSignInOutcome::offline);
    expectEmptyProof (result.proof);
    EXPECT_FALSE (openerCalled);
}
