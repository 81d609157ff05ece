// The HTTP exchange against real servers on the loopback interface: the reply head exactly as
// sent, framing faults, prompt ends on a cancel, a deadline or the connect timeout, and proxies.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HttpExchange.h"
#include "support/FullBacklogListener.h"
#include "support/LoopbackHttpServer.h"
#include "support/StopLatency.h"

namespace
{

using namespace std::chrono_literals;
using quillfen::platform::HttpExchangeOutcome;
using quillfen::platform::HttpExchangeRequest;
using quillfen::platform::HttpReceiver;
using quillfen::platform::HttpReplyHead;
using quillfen::platform::runHttpExchange;
using quillfen::test::connectTimeoutLateness;
using quillfen::test::DelayedCancel;
using quillfen::test::expectPromptStop;
using quillfen::test::FullBacklogListener;
using quillfen::test::LoopbackHttpReply;
using quillfen::test::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

// The deadline is an absolute time computed when this is called, `timeout` from now (20 s by
// default). Callers that shorten it must therefore build the request just before the exchange. The
// 5 s connect timeout and long deadline mean only tests that tighten them can end on time.
HttpExchangeRequest getOf (const std::string& url, std::chrono::milliseconds timeout = 20000ms)
{
    HttpExchangeRequest request;
    request.url = url;
    request.connectTimeout = 5000ms;
    request.deadline = Clock::now() + timeout;
    return request;
}

// Positive when now is past moment. The deadline tests use it to measure how late an exchange
// ended.
std::chrono::milliseconds millisecondsSince (Clock::time_point moment)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - moment);
}

/** Everything the receiver was shown. */
struct Received
{
    // Stays empty unless the head callback runs. Tests check has_value to prove the receiver never
    // saw a head.
    std::optional<HttpReplyHead> head;
    std::string body;
    // Counts calls to the body callback, not bytes.
    int bodyPieces = 0;

    // Both lambdas capture this, so the returned receiver must not outlive this Received, and the
    // Received must not be moved while an exchange uses it.
    HttpReceiver receiver()
    {
        HttpReceiver receiver;
        receiver.head = [this] (const HttpReplyHead& shown)
        {
            head = shown;
            return true;
        };
        receiver.body = [this] (std::string_view piece)
        {
            body.append (piece);
            ++bodyPieces;
            return true;
        };
        return receiver;
    }
};

LoopbackHttpReply replyWith (std::vector<std::pair<std::string, std::string>> headers, std::string body = "hello")
{
    LoopbackHttpReply reply;
    reply.headers = std::move (headers);
    reply.body = std::move (body);
    return reply;
}

//==============================================================================
TEST (HttpExchange, ShowsEveryHeaderAfterTheStatusLineInOrder)
{
    // Runs twice so header parsing is checked both with and without a space after the colon.
    for (const bool space : { true, false })
    {
        SCOPED_TRACE (space ? "Name: value" : "Name:value");
        // The empty-named entry makes the server write a continuation line for x-lower. The
        // expected value "padded value folded on" shows both pieces trimmed and joined with one
        // space.
        auto reply = replyWith ({ { "Content-Type", "application/json" },
                                  { "x-lower", "  padded value\t" },
                                  { "", "\t folded on " }, // an obsolete continuation of x-lower
                                  { "X-Empty", "" },
                                  { "Retry-After", "7" } });
        reply.status = 503;
        reply.reason = "Busy";
        reply.spaceAfterColon = space;
        // The early 1xx reply arrives first. A final status of 503 and no Link header show that
        // only the final reply's head is passed on.
        reply.earlyHints = true; // its status and Link header belong to another reply
        LoopbackHttpServer server (reply);
        std::atomic<bool> cancel{ false };
        Received received;

        ASSERT_EQ (runHttpExchange (getOf (server.origin() + "/x"), cancel, received.receiver()),
                   HttpExchangeOutcome::complete);
        ASSERT_TRUE (received.head.has_value());
        const auto& head = *received.head;
        EXPECT_EQ (head.status, 503);
        // The continuation merges into x-lower, so the list is Content-Type, x-lower, X-Empty,
        // Retry-After, then the server's Content-Length and Connection. That puts Content-Length
        // at index 4.
        ASSERT_EQ (head.headers.size(), 6u); // the four given, then Content-Length and Connection
        EXPECT_EQ (head.headers[0].name, "Content-Type");
        EXPECT_EQ (head.headers[0].value, "application/json");
        EXPECT_EQ (head.headers[1].name, "x-lower");
        EXPECT_EQ (head.headers[1].value, "padded value folded on");
        EXPECT_EQ (head.headers[2].value, "");
        EXPECT_EQ (head.headers[4].name, "Content-Length");
        // find ignores letter case, returns a pointer to the value and returns nullptr when the
        // name is absent. "Content" shows it does not match a prefix.
        ASSERT_NE (head.find ("CONTENT-TYPE"), nullptr);
        EXPECT_EQ (*head.find ("content-type"), "application/json");
        ASSERT_NE (head.find ("X-Lower"), nullptr);
        EXPECT_EQ (*head.find ("retry-after"), "7");
        EXPECT_EQ (head.find ("Content"), nullptr);
        EXPECT_EQ (head.find ("Link"), nullptr);
        EXPECT_EQ (head.contentLength, std::optional<std::uint64_t> (5));
        EXPECT_EQ (received.body, "hello");
    }
}

TEST (HttpExchange, ReportsTheAnnouncedLengthOnlyWhenTheBodyIsFramedByIt)
{
    // 3000 bytes paced at 700 per write make the chunked body arrive in several pieces.
    const auto body = std::string (3000, 'b');
    auto announced = replyWith ({}, body);
    auto chunked = replyWith ({}, body);
    chunked.chunked = true;
    chunked.paceBytes = 700;
    auto closing = replyWith ({}, body);
    closing.omitContentLength = true;
    // The 204 carries an explicit Content-Length: 0 yet expects nullopt, so contentLength is
    // reported only when that header actually frames a body.
    auto noContent = replyWith ({ { "Content-Length", "0" } }, "");
    noContent.omitContentLength = true;
    noContent.status = 204;
    // Pairs each reply with the contentLength its head must report.
    const struct
    {
        const char* name;
        LoopbackHttpReply reply;
        std::optional<std::uint64_t> length;
    } cases[] = {
        { "Content-Length", announced, 3000 },
        { "chunked", chunked, std::nullopt },
        { "ended by closing", closing, std::nullopt },
        { "204 No Content", noContent, std::nullopt },
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.name);
        LoopbackHttpServer server (entry.reply);
        std::atomic<bool> cancel{ false };
        Received received;

        EXPECT_EQ (runHttpExchange (getOf (server.origin() + "/x"), cancel, received.receiver()),
                   HttpExchangeOutcome::complete);
        ASSERT_TRUE (received.head.has_value());
        EXPECT_EQ (received.head->contentLength, entry.length);
        EXPECT_EQ (received.body, entry.reply.body);
    }
}

TEST (HttpExchange, UnsoundFramingFailsBeforeTheReceiverSeesTheHead)
{
    // The numeric cases probe the limits. 18446744073709551621 exceeds 2^64-1, and
    // 9223372036854775808 is 2^63, one past the largest signed 64-bit value. Repeated identical
    // lengths pass whatever their letter case, and any mismatch fails. The two 40000-byte fillers
    // push the head over the size limit.
    const struct
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        bool sound;
    } cases[] = {
        { "one plain length", { { "Content-Length", "5" } }, true },
        { "the same length twice", { { "Content-Length", "5" }, { "content-length", "5" } }, true },
        { "length padded with white space", { { "Content-Length", " \t5 " } }, true },
        { "two different lengths", { { "Content-Length", "5" }, { "Content-Length", "6" } }, false },
        { "two different lengths, other letter case", { { "content-length", "6" }, { "CONTENT-LENGTH", "5" } }, false },
        { "digits then letters", { { "Content-Length", "5abc" } }, false },
        { "a plus sign", { { "Content-Length", "+5" } }, false },
        { "a negative length", { { "Content-Length", "-5" } }, false },
        { "a list of lengths", { { "Content-Length", "5, 5" } }, false },
        { "an empty length", { { "Content-Length", "" } }, false },
        { "a length past 64 bits", { { "Content-Length", "18446744073709551621" } }, false },
        { "a length past the signed range", { { "Content-Length", "9223372036854775808" } }, false },
        { "a header line without a colon", { { "Content-Length", "5" }, { "", "NoColonHere" } }, false },
        { "a head over the size limit",
          { { "Content-Length", "5" },
            { "X-Filler-1", std::string (40000, 'f') },
            { "X-Filler-2", std::string (40000, 'f') } },
          false },
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.name);
        auto reply = replyWith (entry.headers, "hello");
        // The server adds no length of its own, so each case's header lines are the only framing
        // the client sees.
        reply.omitContentLength = true;
        LoopbackHttpServer server (reply);
        std::atomic<bool> cancel{ false };
        Received received;

        const auto outcome = runHttpExchange (getOf (server.origin() + "/x"), cancel, received.receiver());
        EXPECT_EQ (outcome, entry.sound ? HttpExchangeOutcome::complete : HttpExchangeOutcome::failed);
        // A refused head never reaches the receiver, so neither head nor body is recorded.
        EXPECT_EQ (received.head.has_value(), entry.sound);
        EXPECT_EQ (received.body, entry.sound ? "hello" : "");
    }
}

TEST (HttpExchange, AReplyCutShortOfItsLengthFails)
{
    // Announces 600 bytes but the server closes after 300. The head was already shown, so the
    // outcome is failed with at most 300 body bytes passed on.
    auto reply =
        replyWith ({ { "Content-Length", "600" }, { "Content-Type", "application/json" } }, std::string (600, 'c'));
    reply.omitContentLength = true;
    reply.cutBodyAfter = 300;
    LoopbackHttpServer server (reply);
    std::atomic<bool> cancel{ false };
    Received received;

    EXPECT_EQ (runHttpExchange (getOf (server.origin() + "/x"), cancel, received.receiver()),
               HttpExchangeOutcome::failed);
    ASSERT_TRUE (received.head.has_value());
    EXPECT_EQ (received.head->contentLength, std::optional<std::uint64_t> (600));
    EXPECT_LE (received.body.size(), 300u);
}

TEST (HttpExchange, SendsTheCallersHeadersAndBodyAndNeverFollowsARedirect)
{
    // target exists only to count connections. Zero at the end proves the 302 was returned as it
    // came and its Location was never followed.
    LoopbackHttpServer target (replyWith ({}));
    auto redirect = replyWith ({ { "Location", target.origin() + "/elsewhere" } }, "moved");
    redirect.status = 302;
    LoopbackHttpServer server (redirect);
    std::atomic<bool> cancel{ false };
    Received received;

    const std::string body (5000, 'p'); // large enough that libcurl would otherwise ask to continue
    auto request = getOf (server.origin() + "/post");
    request.post = true;
    request.body = body;
    // Each header must arrive exactly once, so the library adds no second Content-Type or Accept.
    // It also sends no Expect header, so the body goes out without waiting for a 100 Continue.
    request.headers = { "Content-Type: application/json", "Accept: application/json", "X-Extra: 1" };
    ASSERT_EQ (runHttpExchange (request, cancel, received.receiver()), HttpExchangeOutcome::complete);
    EXPECT_EQ (received.head->status, 302);
    EXPECT_EQ (received.body, "moved");

    const auto sent = server.requests();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].method, "POST");
    EXPECT_EQ (sent[0].target, "/post");
    EXPECT_EQ (sent[0].body, body);
    EXPECT_EQ (sent[0].headerCount ("Content-Type"), 1);
    EXPECT_EQ (sent[0].header ("Content-Type"), "application/json");
    EXPECT_EQ (sent[0].headerCount ("Accept"), 1);
    EXPECT_EQ (sent[0].header ("Accept"), "application/json");
    EXPECT_EQ (sent[0].header ("X-Extra"), "1");
    EXPECT_EQ (sent[0].headerCount ("Expect"), 0);
    EXPECT_EQ (target.connectionCount(), 0);
}

TEST (HttpExchange, TheReceiverCanEndTheExchangeAndAThrowingOneIsAFailure)
{
    LoopbackHttpServer server (replyWith ({}, std::string (50000, 'r')));
    std::atomic<bool> cancel{ false };

    // No body callback is set. Returning false from head ends the exchange as stopped before any
    // body is wanted.
    HttpReceiver refusesHead;
    refusesHead.head = [] (const HttpReplyHead&) { return false; };
    EXPECT_EQ (runHttpExchange (getOf (server.origin() + "/x"), cancel, refusesHead), HttpExchangeOutcome::stopped);

    int pieces = 0;
    HttpReceiver refusesBody;
    refusesBody.head = [] (const HttpReplyHead&) { return true; };
    refusesBody.body = [&pieces] (std::string_view)
    {
        ++pieces;
        return false;
    };
    EXPECT_EQ (runHttpExchange (getOf (server.origin() + "/x"), cancel, refusesBody), HttpExchangeOutcome::stopped);
    // The body callback is not called again after it returns false, even with 50000 bytes on
    // offer.
    EXPECT_EQ (pieces, 1);

    HttpReceiver throws;
    // An exception thrown by a callback does not escape runHttpExchange; it comes back as the
    // failed outcome.
    throws.head = [] (const HttpReplyHead&) -> bool { throw std::runtime_error ("receiver fault"); };
    EXPECT_EQ (runHttpExchange (getOf (server.origin() + "/x"), cancel, throws), HttpExchangeOutcome::failed);
}

TEST (HttpExchange, HandsTheBodyOnInPiecesNoLargerThanAsked)
{
    auto reply = replyWith ({}, std::string (20000, 'q'));
    LoopbackHttpServer server (reply);
    std::atomic<bool> cancel{ false };
    std::size_t largest = 0;
    std::size_t total = 0;
    HttpReceiver receiver;
    receiver.head = [] (const HttpReplyHead&) { return true; };
    receiver.body = [&] (std::string_view piece)
    {
        largest = std::max (largest, piece.size());
        total += piece.size();
        return true;
    };

    auto request = getOf (server.origin() + "/x");
    // Caps each body piece at 4096 bytes, so the 20000-byte body arrives in at least five pieces
    // (20000 / 4096 ≈ 4.9).
    request.receiveBufferBytes = 4096;
    EXPECT_EQ (runHttpExchange (request, cancel, receiver), HttpExchangeOutcome::complete);
    EXPECT_EQ (total, 20000u);
    EXPECT_LE (largest, 4096u);
}

TEST (HttpExchange, ThreadsStartingTheirFirstExchangesAtOnceAllComplete)
{
    // Each test runs in a process of its own, so these are the process's first exchanges and
    // libcurl's one-time set-up happens under this race.
    LoopbackHttpServer server ([] (const quillfen::test::LoopbackHttpRequest& request)
                               { return replyWith ({}, "echo " + request.target); });
    std::atomic<bool> cancel{ false };
    // Every thread spins on go, so all eight start their first exchange at nearly the same moment.
    std::atomic<bool> go{ false };
    constexpr int kThreads = 8;
    // Starts as failed so a thread that never stores its result fails the check. Each thread
    // writes only its own slot, and join makes the writes visible here.
    std::vector<HttpExchangeOutcome> outcomes (kThreads, HttpExchangeOutcome::failed);
    std::vector<std::string> bodies (kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                while (! go.load())
                    std::this_thread::yield();
                Received received;
                outcomes[(size_t)i] =
                    runHttpExchange (getOf (server.origin() + "/" + std::to_string (i)), cancel, received.receiver());
                bodies[(size_t)i] = received.body;
            });
    go.store (true);
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < kThreads; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (outcomes[(size_t)i], HttpExchangeOutcome::complete);
        // The server echoes the request target, so each body proves each thread got its own reply.
        EXPECT_EQ (bodies[(size_t)i], "echo /" + std::to_string (i));
    }
}

//==============================================================================
// Ends on a cancel, a deadline or the connect timeout, each measured.

TEST (HttpExchange, ACancelEndsTheExchangeWithinTheAllowance)
{
    LoopbackHttpReply silent;
    // The server accepts the request but never answers, so only the cancel can end the exchange.
    silent.stall = true;
    auto midBody = replyWith ({}, std::string (50000, 'm'));
    midBody.paceBytes = 10000; // the first piece, then a long silence
    midBody.paceIntervalMs = 60000;
    midBody.delayBeforeReplyMs = 0;
    const struct
    {
        const char* name;
        LoopbackHttpReply reply;
    } cases[] = {
        { "silent server", silent },
        { "silence in the middle of the body", midBody },
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.name);
        expectPromptStop (std::string ("exchange cancel, ") + entry.name,
                          [&]
                          {
                              LoopbackHttpServer server (entry.reply);
                              std::atomic<bool> cancel{ false };
                              Received received;

                              // The canceller is expected to set cancel about 300 ms after
                              // construction. latencyUntil yields how long after that the exchange
                              // ended, which expectPromptStop then judges.
                              DelayedCancel canceller (cancel, 300ms);
                              const auto outcome =
                                  runHttpExchange (getOf (server.origin() + "/x"), cancel, received.receiver());
                              const auto latency = canceller.latencyUntil (Clock::now());
                              EXPECT_EQ (outcome, HttpExchangeOutcome::cancelled);
                              return latency;
                          });
    }
}

TEST (HttpExchange, TheDeadlineEndsTheExchangeWithinTheAllowance)
{
    LoopbackHttpReply silent;
    silent.stall = true;
    auto trickle = replyWith ({}, std::string (1000, 't'));
    // One byte every 20 ms would take about 20 s for 1000 bytes, far past the 700 ms deadline, so
    // the deadline must cut the body off mid-stream.
    trickle.paceBytes = 1;
    trickle.paceIntervalMs = 20;
    const struct
    {
        const char* name;
        LoopbackHttpReply reply;
    } cases[] = {
        { "silent server", silent },
        { "body still trickling in", trickle },
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.name);
        expectPromptStop (std::string ("exchange deadline, ") + entry.name,
                          [&]
                          {
                              LoopbackHttpServer server (entry.reply);
                              std::atomic<bool> cancel{ false };
                              Received received;

                              auto request = getOf (server.origin() + "/x");
                              request.connectTimeout = 200ms; // the connection opens: this must not end it
                              request.deadline = Clock::now() + 700ms;
                              const auto outcome = runHttpExchange (request, cancel, received.receiver());
                              // How far past the deadline the exchange returned, which is the
                              // lateness expectPromptStop judges.
                              const auto late = millisecondsSince (request.deadline);
                              EXPECT_EQ (outcome, HttpExchangeOutcome::timedOut);
                              return late;
                          });
    }
}

TEST (HttpExchange, AConnectionThatNeverOpensEndsAtTheConnectTimeoutOrTheEarlierDeadline)
{
    FullBacklogListener listener;
    // The listener's backlog is full, so a connection attempt never completes.
    ASSERT_TRUE (listener.isFull());
    std::atomic<bool> cancel{ false };
    Received received;

    expectPromptStop ("connect timeout",
                      [&]
                      {
                          // With the default 20 s deadline, the 400 ms connect timeout ends the
                          // attempt as failed, not timedOut.
                          auto request = getOf (listener.origin() + "/x");
                          request.connectTimeout = 400ms;
                          const auto started = Clock::now();
                          EXPECT_EQ (runHttpExchange (request, cancel, received.receiver()),
                                     HttpExchangeOutcome::failed);
                          return connectTimeoutLateness (Clock::now() - started, 400ms);
                      });
    expectPromptStop ("deadline before the connect timeout",
                      [&]
                      {
                          auto request = getOf (listener.origin() + "/x");
                          request.connectTimeout = 5000ms;
                          // Here the deadline falls before the 5 s connect timeout, so the outcome
                          // is timedOut and lateness is measured from the deadline.
                          request.deadline = Clock::now() + 400ms;
                          EXPECT_EQ (runHttpExchange (request, cancel, received.receiver()),
                                     HttpExchangeOutcome::timedOut);
                          return millisecondsSince (request.deadline);
                      });
    // Neither attempt connected, so the shared receiver never saw a head.
    EXPECT_FALSE (received.head.has_value());
}

TEST (HttpExchange, ACancelOrDeadlineAlreadyPastSendsNothing)
{
    LoopbackHttpServer server (replyWith ({}));
    std::atomic<bool> set{ true };
    std::atomic<bool> clear{ false };
    Received received;

    // A cancel already set and a deadline already past each end the exchange before it starts. A
    // connection count of zero shows neither opened a connection.
    EXPECT_EQ (runHttpExchange (getOf (server.origin() + "/x"), set, received.receiver()),
               HttpExchangeOutcome::cancelled);
    auto late = getOf (server.origin() + "/x");
    late.deadline = Clock::now() - 1ms;
    EXPECT_EQ (runHttpExchange (late, clear, received.receiver()), HttpExchangeOutcome::timedOut);
    EXPECT_EQ (server.connectionCount(), 0);
}

//==============================================================================
/** Sets environment variables for one test and puts the old values back. */
class ScopedEnvironment
{
public:
    // Saves each name's old value before changing it. A nullptr value means unset the name.
    ScopedEnvironment (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values)
        {
            const char* old = std::getenv (name);
            saved.push_back ({ name, old == nullptr ? std::nullopt : std::optional<std::string> (old) });
            if (value == nullptr)
                ::unsetenv (name);
            else
                ::setenv (name, value, 1);
        }
    }

    // Puts back every saved value, and unsets names that had none.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
    }

private:
    // Holds copies of the names. An empty optional records that the variable was unset beforehand.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST (HttpExchange, LoopbackNeverGoesThroughAProxyWhileOtherHostsUseTheEnvironments)
{
    // The "proxy" is a loopback server too: it answers whatever it is asked, so a request that
    // went through it shows in its log with the whole address as its target.
    LoopbackHttpServer proxy (replyWith ({}, "from the proxy"));
    LoopbackHttpServer server (replyWith ({}, "direct"));
    const auto proxyAddress = proxy.origin();
    // Sets both letter cases of the proxy variables and clears NO_PROXY, so nothing in the
    // environment exempts any host from the proxy.
    const ScopedEnvironment environment{ { "http_proxy", proxyAddress.c_str() },
                                         { "HTTP_PROXY", proxyAddress.c_str() },
                                         { "https_proxy", proxyAddress.c_str() },
                                         { "ALL_PROXY", proxyAddress.c_str() },
                                         { "all_proxy", proxyAddress.c_str() },
                                         { "NO_PROXY", nullptr },
                                         { "no_proxy", nullptr } };
    std::atomic<bool> cancel{ false };

    const auto port = server.origin().substr (std::string ("http://127.0.0.1:").size());
    const struct
    {
        std::string url;
        HttpExchangeOutcome outcome;
        std::string body;
    } loopbackCases[] = {
        { server.origin() + "/a", HttpExchangeOutcome::complete, "direct" },
        { "http://localhost:" + port + "/b", HttpExchangeOutcome::complete, "direct" },
        // Loopback too, but nothing listens there: refused directly, never handed to the proxy.
        { "http://127.1.2.3:" + port + "/c", HttpExchangeOutcome::failed, "" },
    };
    for (const auto& entry : loopbackCases)
    {
        SCOPED_TRACE (entry.url);
        Received received;
        EXPECT_EQ (runHttpExchange (getOf (entry.url), cancel, received.receiver()), entry.outcome);
        EXPECT_EQ (received.body, entry.body);
    }
    // Zero connections on the proxy covers all three loopback cases, including the refused
    // 127.1.2.3.
    EXPECT_EQ (proxy.connectionCount(), 0);

    Received viaProxy;
    // An .invalid name never resolves, so completing with the proxy's body shows the request went
    // through the proxy. A proxied request names the whole URL as its target.
    EXPECT_EQ (runHttpExchange (getOf ("http://updates.quillfen.invalid/d"), cancel, viaProxy.receiver()),
               HttpExchangeOutcome::complete);
    EXPECT_EQ (viaProxy.body, "from the proxy");
    const auto proxied = proxy.requests();
    ASSERT_EQ (proxied.size(), 1u);
    EXPECT_EQ (proxied[0].target, "http://updates.quillfen.invalid/d");
}

} // namespace
