// The exchange itself against a real HTTP server on the loopback interface: what is sent, how
// replies of every kind come back, and that a cut, failed, late or cancelled transfer never comes
// back as a complete body.
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/FullBacklogListener.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackServiceHttpTransport.h"
#include "support/NoNewThreads.h"
#include "support/StopLatency.h"

namespace
{

using namespace quillfen::transport;
using quillfen::test::connectTimeoutLateness;
using quillfen::test::DelayedCancel;
using quillfen::test::expectPromptStop;
using quillfen::test::FullBacklogListener;
using quillfen::test::LoopbackHttpReply;
using quillfen::test::LoopbackHttpRequest;
using quillfen::test::LoopbackHttpServer;
using quillfen::test::LoopbackServiceHttpTransport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds a POST to the server's own origin, so every exchange stays on the loopback interface; the
// path defaults to the token endpoint and the body is a small JSON object, letting each test
// change only the field it is about.
HttpRequest postTo (const LoopbackHttpServer& server, std::string path = "/api/vesk/token")
{
    HttpRequest request;
    request.origin = server.origin();
    request.path = std::move (path);
    request.body = R"({"email":"ada@example.com"})";
    request.timeoutMs = 20000; // generous: the tests also run under sanitizers on a loaded machine
    return request;
}

// Reply with the given status and exactly one Content-Type header of application/json; cases that
// need other headers overwrite or clear the headers afterwards.
LoopbackHttpReply jsonReply (int status, std::string body)
{
    LoopbackHttpReply reply;
    reply.status = status;
    reply.headers = { { "Content-Type", "application/json" } };
    reply.body = std::move (body);
    return reply;
}

// The prefix is six bytes and the suffix two, so eight in all: jsonOfSize (1000) holds 992 x's and
// is 1000 bytes long, and jsonOfSize (1001) is one byte over.
std::string jsonOfSize (std::size_t size)
{
    // {"a":"xxxx"} grown to exactly `size` bytes (size >= 10)
    return "{\"a\":\"" + std::string (size - 8, 'x') + "\"}";
}

// Whole milliseconds elapsed on the steady clock, which wall-clock changes cannot move; used both
// for lower bounds and for lateness past a deadline.
long long millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

//==============================================================================
TEST (JuceServiceHttpTransportExchange, SendsTheHeaderBlockMethodAndBody)
{
    // One fixed reply serves all three requests, so the checks below look only at what the server
    // recorded.
    LoopbackHttpServer server (jsonReply (200, "{}"));
    LoopbackServiceHttpTransport transport;
    std::atomic<bool> cancel{ false };

    auto post = postTo (server);
    // The token mixes letters, digits, hyphen and underscore, and the Authorization header must
    // carry it verbatim after the word Bearer.
    post.bearerToken = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
    post.sendOrigin = true;
    // ASSERT stops the test if any exchange fails, because the indices into requests below assume
    // all three arrived, in this order.
    ASSERT_EQ (transport.perform (post, cancel).error, HttpTransportError::none);

    HttpRequest get;
    get.origin = server.origin();
    get.path = "/api/vesk-catalog";
    get.method = HttpMethod::get;
    ASSERT_EQ (transport.perform (get, cancel).error, HttpTransportError::none);

    auto emptyPost = postTo (server, "/api/vesk/logout");
    emptyPost.body.clear();
    ASSERT_EQ (transport.perform (emptyPost, cancel).error, HttpTransportError::none);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 3u);

    const auto& sentPost = requests[0];
    EXPECT_EQ (sentPost.method, "POST");
    EXPECT_EQ (sentPost.target, "/api/vesk/token");
    EXPECT_EQ (sentPost.body, post.body);
    EXPECT_EQ (sentPost.header ("Content-Type"), "application/json");
    // Counted as well as read, so a transport that sets the header and also appends a second one
    // is caught; reading it alone would show only one value.
    EXPECT_EQ (sentPost.headerCount ("Content-Type"), 1);
    EXPECT_EQ (sentPost.header ("Accept"), "application/json");
    EXPECT_EQ (sentPost.header ("Origin"), server.origin());
    EXPECT_EQ (sentPost.header ("Authorization"), "Bearer " + post.bearerToken);

    const auto& sentGet = requests[1];
    EXPECT_EQ (sentGet.method, "GET");
    EXPECT_EQ (sentGet.target, "/api/vesk-catalog");
    EXPECT_TRUE (sentGet.body.empty());
    EXPECT_EQ (sentGet.header ("Content-Type"), "application/json"); // sent for GET as well
    EXPECT_EQ (sentGet.header ("Accept"), "application/json");
    // Origin and Authorization appear only when the request asks for them; this GET leaves
    // sendOrigin and bearerToken at their defaults.
    EXPECT_EQ (sentGet.headerCount ("Origin"), 0);
    EXPECT_EQ (sentGet.headerCount ("Authorization"), 0);

    const auto& sentEmptyPost = requests[2];
    EXPECT_EQ (sentEmptyPost.method, "POST");
    EXPECT_EQ (sentEmptyPost.target, "/api/vesk/logout");
    EXPECT_TRUE (sentEmptyPost.body.empty());
    EXPECT_EQ (sentEmptyPost.header ("Content-Type"), "application/json");
}

//==============================================================================
struct ReplyCase
{
    const char* name;
    LoopbackHttpReply reply;
    // Largest body the transport may accept, copied into the request's maxResponseBytes.
    std::uint64_t cap;
    // Expected error; network marks a transfer that ended before a complete, well-framed body.
    HttpTransportError error;
    // Expected status: 0 whenever the exchange failed at the framing or network level, even though
    // the server did send a status line.
    int status;
    // When true the response body must equal the reply's body; otherwise it must come back empty.
    bool bodyComesBack;
    // Expected retryAfterMs, with -1 meaning none; add never sets it, so only the cases pushed
    // directly carry a value.
    std::int64_t retryAfterMs = -1;
};

// Builds the table for the reply test; every case expects exactly one request at the server, so no
// reply may be followed or retried.
std::vector<ReplyCase> replyCases()
{
    // A small cap for most cases, so bodies at and one byte past it stay cheap to build.
    constexpr std::uint64_t cap = 1000;
    std::vector<ReplyCase> cases;
    // add fills in cap from the constant above and leaves retryAfterMs at -1.
    const auto add = [&] (const char* name, LoopbackHttpReply reply, HttpTransportError error, int status, bool body) {
        cases.push_back ({ name, std::move (reply), cap, error, status, body });
    };

    add ("a JSON reply", jsonReply (200, R"({"ok":"yes"})"), HttpTransportError::none, 200, true);

    auto charset = jsonReply (200, "{}");
    // Lower-case header name, surrounding spaces, a mixed-case media type and a parameter: the
    // type must still be recognised as JSON.
    charset.headers = { { "content-type", "  Application/JSON; charset=utf-8 " } };
    add ("a JSON content type with a charset in other letter case", charset, HttpTransportError::none, 200, true);

    // A server error status is not a transport error: the body comes back with status 500 for the
    // caller to read.
    add ("a 500 reply with a JSON body", jsonReply (500, R"({"error":"busy"})"), HttpTransportError::none, 500, true);

    auto html = jsonReply (404, "<html>missing</html>");
    html.headers = { { "Content-Type", "text/html" } };
    // A non-JSON body is rejected even on an error status, while the status itself is still
    // reported.
    add ("a 404 reply with an HTML body", html, HttpTransportError::invalidResponse, 404, false);

    auto untyped = jsonReply (200, "{}");
    untyped.headers.clear();
    add ("a reply without a content type", untyped, HttpTransportError::invalidResponse, 200, false);

    // A redirect is a reply like any other; following it would reach /elsewhere (see below).
    auto redirect = jsonReply (302, "<a>moved</a>");
    // Each redirect keeps its own status and the JSON one returns its body; the single recorded
    // request in the test shows the Location was never visited.
    redirect.headers = { { "Location", "/elsewhere" }, { "Content-Type", "text/html" } };
    add ("a redirect with an HTML body", redirect, HttpTransportError::invalidResponse, 302, false);
    auto jsonRedirect = jsonReply (307, R"({"moved":"yes"})");
    jsonRedirect.headers.push_back ({ "Location", "/elsewhere" });
    add ("a redirect with a JSON body", jsonRedirect, HttpTransportError::none, 307, true);

    // At the cap the body is accepted; one byte over, with Content-Length announcing 1001, it is
    // rejected while status 200 is still reported.
    add ("a body of exactly the cap", jsonReply (200, jsonOfSize (cap)), HttpTransportError::none, 200, true);
    add ("a body one byte over the cap, announced", jsonReply (200, jsonOfSize (cap + 1)),
         HttpTransportError::invalidResponse, 200, false);

    auto unannouncedAtCap = jsonReply (200, jsonOfSize (cap));
    // With no Content-Length the size cannot be judged up front, so the transport must count bytes
    // as they arrive.
    unannouncedAtCap.omitContentLength = true;
    add ("an unannounced body of exactly the cap", unannouncedAtCap, HttpTransportError::none, 200, true);
    auto unannouncedOver = jsonReply (200, jsonOfSize (cap + 1));
    unannouncedOver.omitContentLength = true;
    add ("an unannounced body one byte over the cap", unannouncedOver, HttpTransportError::invalidResponse, 200, false);
    auto chunkedOver = jsonReply (200, jsonOfSize (cap + 1));
    chunkedOver.chunked = true;
    // paceBytes splits the body into writes of 100 bytes, so the cap is crossed partway through
    // reading rather than in the first buffer.
    chunkedOver.paceBytes = 100;
    add ("a chunked body one byte over the cap", chunkedOver, HttpTransportError::invalidResponse, 200, false);
    auto chunked = jsonReply (200, jsonOfSize (cap));
    chunked.chunked = true;
    chunked.paceBytes = 64;
    add ("a complete chunked body", chunked, HttpTransportError::none, 200, true);

    // At the largest cap a body takes many reads; the byte over the cap shows on the read that crosses it.
    auto largest = jsonReply (200, jsonOfSize (65536));
    // 65536 bytes in writes of 3000 take 22 writes, the last carrying 2536 bytes; at 65537 that
    // last write carries 2537 and is the one that crosses the cap.
    largest.omitContentLength = true;
    largest.paceBytes = 3000;
    cases.push_back (
        { "an unannounced body of exactly the largest cap", largest, 65536, HttpTransportError::none, 200, true });
    auto overLargest = jsonReply (200, jsonOfSize (65537));
    overLargest.omitContentLength = true;
    overLargest.paceBytes = 3000;
    cases.push_back ({ "an unannounced body one byte over the largest cap", overLargest, 65536,
                       HttpTransportError::invalidResponse, 200, false });

    // Transfers that end early must never pass for a complete body.
    auto cut = jsonReply (200, jsonOfSize (600));
    // The server stops after 300 of 600 announced bytes; the expected result is network with
    // status 0 and no body, never a short success.
    cut.cutBodyAfter = 300;
    add ("a body cut short of its Content-Length", cut, HttpTransportError::network, 0, false);
    auto overAnnounced = jsonReply (200, jsonOfSize (300));
    // 400 bytes announced but only 300 sent: the missing 100 must read as a cut transfer.
    overAnnounced.announcedLength = 400;
    add ("a Content-Length larger than the body sent", overAnnounced, HttpTransportError::network, 0, false);
    auto cutChunked = jsonReply (200, jsonOfSize (600));
    cutChunked.chunked = true;
    cutChunked.paceBytes = 100;
    cutChunked.cutBodyAfter = 300;
    add ("a chunked body cut before its last chunk", cutChunked, HttpTransportError::network, 0, false);

    // Every header line counts, the first one included, written with or without a space.
    auto typeFirst = jsonReply (200, R"({"first":"type"})");
    typeFirst.omitContentLength = true;
    // omitContentLength keeps the server from adding its own length header, so the header lines go
    // out exactly as listed; 16 is the body's length in bytes.
    typeFirst.headers = { { "Content-Type", "application/json" }, { "Content-Length", "16" } };
    add ("a reply whose first header is Content-Type", typeFirst, HttpTransportError::none, 200, true);
    auto lengthFirstCut = jsonReply (200, jsonOfSize (600));
    lengthFirstCut.omitContentLength = true;
    lengthFirstCut.headers = { { "Content-Length", "600" }, { "Content-Type", "application/json" } };
    lengthFirstCut.cutBodyAfter = 300;
    add ("a reply whose first header is Content-Length, body cut short", lengthFirstCut, HttpTransportError::network, 0,
         false);
    auto retryFirst = jsonReply (503, R"({"error":"later"})");
    // A Retry-After of 7 seconds is expected as 7000 ms even when it is the first header line.
    retryFirst.headers = { { "Retry-After", "7" }, { "Content-Type", "application/json" } };
    cases.push_back (
        { "a reply whose first header is Retry-After", retryFirst, cap, HttpTransportError::none, 503, true, 7000 });
    auto noSpace = jsonReply (503, R"({"error":"later"})");
    noSpace.headers = { { "Content-Type", "application/json" }, { "Retry-After", "9" } };
    // Header lines are written as Name:value with no space; both the JSON type and the Retry-After
    // of 9 seconds must still be read.
    noSpace.spaceAfterColon = false;
    cases.push_back (
        { "headers without a space after the colon", noSpace, cap, HttpTransportError::none, 503, true, 9000 });
    auto htmlNoSpace = jsonReply (200, "<p>no</p>");
    htmlNoSpace.headers = { { "Content-Type", "text/html" } };
    htmlNoSpace.spaceAfterColon = false;
    add ("a non-JSON type without a space after the colon", htmlNoSpace, HttpTransportError::invalidResponse, 200,
         false);

    // Content-Length must be one plain number: anything else is a framing fault, never a success.
    const struct
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> lengths;
        HttpTransportError error;
    } framings[] = {
        { "the same Content-Length twice",
          { { "Content-Length", "12" }, { "Content-Length", "12" } },
          HttpTransportError::none },
        { "two different Content-Lengths, the true one last",
          { { "Content-Length", "300" }, { "Content-Length", "12" } },
          HttpTransportError::network },
        { "two different Content-Lengths, the true one first",
          { { "Content-Length", "12" }, { "content-length", "5" } },
          HttpTransportError::network },
        { "a Content-Length with letters after the digits",
          { { "Content-Length", "12abc" } },
          HttpTransportError::network },
        { "a Content-Length of 300abc", { { "Content-Length", "300abc" } }, HttpTransportError::network },
        { "a Content-Length with a sign", { { "Content-Length", "+12" } }, HttpTransportError::network },
        { "an empty Content-Length", { { "Content-Length", "" } }, HttpTransportError::network },
    };
    // Each framing adds its Content-Length lines to the 12-byte body with the automatic header
    // suppressed; only the twice-repeated 12 counts as whole, so 300 followed by 12, for instance,
    // ends as network with status 0 and an empty body.
    for (const auto& framing : framings)
    {
        auto reply = jsonReply (200, R"({"ok":"yes"})"); // 12 bytes
        reply.omitContentLength = true;
        reply.headers.insert (reply.headers.end(), framing.lengths.begin(), framing.lengths.end());
        const bool whole = framing.error == HttpTransportError::none;
        add (framing.name, reply, framing.error, whole ? 200 : 0, whole);
    }
    return cases;
}

TEST (JuceServiceHttpTransportExchange, ReturnsEachKindOfReplyAsTheRecordItDeserves)
{
    for (const auto& entry : replyCases())
    {
        SCOPED_TRACE (entry.name);
        // A fresh server and transport per case keep each case's recorded requests and connections
        // apart.
        LoopbackHttpServer server (entry.reply);
        LoopbackServiceHttpTransport transport;
        std::atomic<bool> cancel{ false };

        auto request = postTo (server);
        // maxResponseBytes carries the case's cap into the transport.
        request.maxResponseBytes = entry.cap;
        const auto response = transport.perform (request, cancel);

        EXPECT_EQ (response.error, entry.error);
        EXPECT_EQ (response.status, entry.status);
        EXPECT_EQ (response.body, entry.bodyComesBack ? entry.reply.body : std::string());
        EXPECT_EQ (response.retryAfterMs, entry.retryAfterMs);
        EXPECT_EQ (server.requests().size(), 1u); // redirects are never followed
    }
}

// The table shows the expected parse: surrounding spaces trimmed, plain digits only, seconds times
// 1000, capped at 30000; 9223372036854775807, the largest signed 64-bit value, still caps, one
// more overflows and yields -1, as do fractions, signs, units, HTTP dates, and empty or absent
// headers.
TEST (JuceServiceHttpTransportExchange, ReadsRetryAfterAsWholeSecondsUpToThirty)
{
    // The server echoes the request body as the Retry-After header of a 503 JSON reply.
    LoopbackHttpServer server (
        [] (const LoopbackHttpRequest& request)
        {
            auto reply = jsonReply (503, R"({"error":"later"})");
            // The word absent sends no Retry-After header at all, unlike the empty string, which
            // sends an empty one.
            if (request.body != "absent")
                reply.headers.push_back ({ "Retry-After", request.body });
            return reply;
        });
    LoopbackServiceHttpTransport transport;
    std::atomic<bool> cancel{ false };

    const struct
    {
        const char* header;
        std::int64_t expected;
    } cases[] = {
        { "7", 7000 },
        { "  5  ", 5000 },
        { "30", 30000 },
        { "31", 30000 },
        { "120", 30000 },
        { "0", 0 },
        { "9223372036854775807", 30000 },
        { "9223372036854775808", -1 },
        { "1.5", -1 },
        { "-3", -1 },
        { "+3", -1 },
        { "7s", -1 },
        { "Wed, 21 Oct 2026 07:28:00 GMT", -1 },
        { "", -1 },
        { "absent", -1 },
    };
    // One server and transport serve every case in turn, so this also checks that nothing carries
    // over between exchanges on one instance.
    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.header);
        auto request = postTo (server);
        request.body = entry.header;
        const auto response = transport.perform (request, cancel);
        EXPECT_EQ (response.error, HttpTransportError::none);
        EXPECT_EQ (response.status, 503);
        EXPECT_EQ (response.retryAfterMs, entry.expected);
    }
}

//==============================================================================
// Deadlines and cancellation: each ends the exchange within the allowance, measured from the
// moment the flag is set or the deadline passes.

TEST (JuceServiceHttpTransportExchange, CancellingWhileTheServerIsSilentEndsCancelled)
{
    LoopbackHttpReply silent;
    // stall keeps the server from answering, so only the cancel can end the exchange.
    silent.stall = true;
    expectPromptStop ("transport cancel, silent server",
                      [&]
                      {
                          LoopbackHttpServer server (silent);
                          LoopbackServiceHttpTransport transport;
                          std::atomic<bool> cancel{ false };

                          // Sets the flag after 300 ms; latencyUntil measures from that moment to
                          // the return, and expectPromptStop checks the result against its
                          // allowance.
                          DelayedCancel canceller (cancel, 300ms);
                          const auto response = transport.perform (postTo (server), cancel);
                          const auto latency = canceller.latencyUntil (Clock::now());

                          EXPECT_EQ (response.error, HttpTransportError::cancelled);
                          EXPECT_EQ (response.status, 0);
                          // One recorded request shows it was sent before the cancel arrived, so
                          // the cancel ended the wait for a reply rather than the connect.
                          EXPECT_EQ (server.requests().size(), 1u);
                          return latency;
                      });
}

TEST (JuceServiceHttpTransportExchange, ServerThatNeverAnswersEndsAtTheDeadline)
{
    LoopbackHttpReply silent;
    silent.stall = true;
    expectPromptStop ("transport deadline, silent server",
                      [&]
                      {
                          LoopbackHttpServer server (silent);
                          LoopbackServiceHttpTransport transport;
                          std::atomic<bool> cancel{ false };

                          auto request = postTo (server);
                          request.connectTimeoutMs = 500; // the connection opens: this must not end it
                          request.timeoutMs = 2000;
                          const auto start = Clock::now();
                          const auto response = transport.perform (request, cancel);
                          // Lateness is the time past the 2000 ms deadline; a negative value means
                          // the exchange ended before it.
                          const auto late = std::chrono::milliseconds (millisecondsSince (start) - 2000);

                          EXPECT_EQ (response.error, HttpTransportError::timedOut);
                          EXPECT_EQ (response.status, 0);
                          return late;
                      });
}

TEST (JuceServiceHttpTransportExchange, ConnectionThatNeverOpensEndsAtTheConnectTimeout)
{
    FullBacklogListener listener;
    // With the listener's backlog full, the connection attempt cannot complete, so the connect
    // timeout is what must end it.
    ASSERT_TRUE (listener.isFull());
    expectPromptStop ("transport connect timeout",
                      [&]
                      {
                          LoopbackServiceHttpTransport transport;
                          std::atomic<bool> cancel{ false };
                          HttpRequest request;
                          request.origin = listener.origin();
                          request.path = "/api/vesk/token";
                          request.connectTimeoutMs = 500;
                          request.timeoutMs = 20000;
                          const auto start = Clock::now();
                          const auto response = transport.perform (request, cancel);
                          // connectTimeoutLateness turns the elapsed time into lateness past the
                          // 500 ms connect timeout, while the 20000 ms request deadline stays far
                          // off.
                          const auto late = connectTimeoutLateness (Clock::now() - start, 500ms);

                          // A connection that failed, not the request's deadline.
                          EXPECT_EQ (response.error, HttpTransportError::network);
                          EXPECT_EQ (response.status, 0);
                          return late;
                      });
}

// One way of stopping a slow body, by cancel or by the request deadline, with the error each must
// produce.
struct StoppedCase
{
    const char* name;
    bool cancelMidway;
    std::int64_t timeoutMs;
    HttpTransportError error;
};

TEST (JuceServiceHttpTransportExchange, CancelOrDeadlineDuringTheBodyNeverReturnsAPartialBody)
{
    // A body of 400 bytes sent 10 bytes every 250 ms takes about 10 s; the request stops after
    // about 1.5 s, when part of it has arrived.
    const StoppedCase cases[] = {
        { "cancelled while reading", true, 20000, HttpTransportError::cancelled },
        { "deadline while reading", false, 1500, HttpTransportError::timedOut },
    };
    // Each stop is tried with and without Content-Length, since only with it does the transport
    // know the expected size; 10 bytes every 250 ms give about 60 of 400 bytes by 1.5 s, far from
    // complete.
    for (const bool announced : { true, false })
        for (const auto& entry : cases)
        {
            const auto name = std::string (entry.name) + (announced ? ", length announced" : ", length unannounced");
            SCOPED_TRACE (name);
            auto slow = jsonReply (200, jsonOfSize (400));
            slow.paceBytes = 10;
            slow.paceIntervalMs = 250;
            slow.omitContentLength = ! announced;
            expectPromptStop ("transport, " + name,
                              [&]
                              {
                                  LoopbackHttpServer server (slow);
                                  LoopbackServiceHttpTransport transport;
                                  std::atomic<bool> cancel{ false };

                                  auto request = postTo (server);
                                  request.connectTimeoutMs = 1000;
                                  request.timeoutMs = entry.timeoutMs;
                                  std::optional<DelayedCancel> canceller;
                                  if (entry.cancelMidway)
                                      canceller.emplace (cancel, 1500ms);
                                  const auto start = Clock::now();
                                  const auto response = transport.perform (request, cancel);
                                  const auto ended = Clock::now();

                                  EXPECT_EQ (response.error, entry.error);
                                  EXPECT_EQ (response.status, 0);
                                  EXPECT_TRUE (response.body.empty());
                                  // Cancel latency counts from when the flag was set; deadline
                                  // lateness counts from 1.5 s after the start, the deadline of
                                  // that case.
                                  return canceller.has_value() ? canceller->latencyUntil (ended)
                                                               : std::chrono::duration_cast<std::chrono::milliseconds> (
                                                                   ended - start - 1500ms);
                              });
        }
}

TEST (JuceServiceHttpTransportExchange, SlowButSteadyRepliesAreReadUntilTheDeadline)
{
    // libcurl's low-speed limit must not cut a live reply after the connect timeout: one reply
    // trickles for about 4.5 s, another starts after 4 s of silence; both end well within the
    // request's deadline and come back complete.
    auto trickle = jsonReply (200, jsonOfSize (45));
    trickle.paceBytes = 1;
    trickle.paceIntervalMs = 100;
    auto late = jsonReply (200, jsonOfSize (45));
    // 4000 ms of silence before replying exceeds the 1000 ms connect timeout, so a speed rule tied
    // to that timeout would end this exchange.
    late.delayBeforeReplyMs = 4000;

    for (const auto& reply : { trickle, late })
    {
        SCOPED_TRACE (reply.delayBeforeReplyMs == 0 ? "trickling body" : "late reply");
        LoopbackHttpServer server (reply);
        LoopbackServiceHttpTransport transport;
        std::atomic<bool> cancel{ false };

        auto request = postTo (server);
        request.connectTimeoutMs = 1000;
        request.timeoutMs = 30000;
        const auto start = Clock::now();
        const auto response = transport.perform (request, cancel);

        EXPECT_EQ (response.error, HttpTransportError::none);
        EXPECT_EQ (response.status, 200);
        EXPECT_EQ (response.body, reply.body);
        // At least 3500 ms shows the slow path really ran: the trickle sends 45 bytes at one per
        // 100 ms, about 4.5 s.
        EXPECT_GE (millisecondsSince (start), 3500);
    }
}

TEST (JuceServiceHttpTransportExchange, RefusedConnectionIsANetworkFailure)
{
    std::string origin;
    {
        LoopbackHttpServer server (jsonReply (200, "{}"));
        // The origin outlives its server, leaving a loopback port on which nothing accepts
        // connections.
        origin = server.origin();
    } // closed: nothing listens on its port any more

    LoopbackServiceHttpTransport transport;
    std::atomic<bool> cancel{ false };
    HttpRequest request;
    request.origin = origin;
    request.path = "/api/vesk/token";
    const auto response = transport.perform (request, cancel);

    EXPECT_EQ (response.error, HttpTransportError::network);
    EXPECT_EQ (response.status, 0);
}

TEST (JuceServiceHttpTransportExchange, OneInstanceServesConcurrentRequests)
{
    LoopbackHttpServer server (
        [] (const LoopbackHttpRequest& request)
        {
            auto reply = jsonReply (200, request.body);
            reply.paceBytes = 8;
            reply.paceIntervalMs = 10;
            return reply;
        });
    LoopbackServiceHttpTransport transport;
    std::atomic<bool> cancel{ false };

    // Four threads share one transport and one cancel flag; paced replies of 8 bytes every 10 ms
    // keep their transfers overlapping.
    constexpr int kThreads = 4;
    std::vector<HttpResponse> responses (kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                auto request = postTo (server);
                request.body = R"({"n":")" + std::to_string (i) + R"("})";
                // Each thread writes only its own slot, so responses needs no lock; the joins
                // below order these writes before the checks.
                responses[(size_t)i] = transport.perform (request, cancel);
            });
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < kThreads; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (responses[(size_t)i].error, HttpTransportError::none);
        // Each thread must get back its own echoed body, showing that replies are not swapped
        // between concurrent exchanges.
        EXPECT_EQ (responses[(size_t)i].body, R"({"n":")" + std::to_string (i) + R"("})");
    }
}

//==============================================================================
using quillfen::test::runWithoutNewThreads;

TEST (JuceServiceHttpTransportExchange, NeedsNoThreadOfItsOwnAndNeverThrows)
{
    // A process out of threads still gets its exchange: the wait, the cancel and the deadline all
    // run on the calling thread. A numeric loopback host needs no name-lookup thread either.
    LoopbackHttpServer server (jsonReply (200, R"({"ok":"yes"})"));
    LoopbackServiceHttpTransport transport;
    std::atomic<bool> cancel{ false };
    const auto request = postTo (server);

    HttpResponse response;
    bool threw = false;
    // The ASSERT requires runWithoutNewThreads to report success before the response is checked.
    ASSERT_TRUE (runWithoutNewThreads (
        [&]
        {
            try
            {
                response = transport.perform (request, cancel);
            }
            catch (...)
            {
                // Any exception is caught so the test reports it as a failure instead of ending
                // the run.
                threw = true;
            }
        }));

    // Together with the checks below, this shows a complete exchange with no thread of the
    // transport's own and no exception.
    EXPECT_FALSE (threw);
    EXPECT_EQ (response.error, HttpTransportError::none);
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (response.body, R"({"ok":"yes"})");
    EXPECT_EQ (server.requests().size(), 1u);
}

} // namespace
