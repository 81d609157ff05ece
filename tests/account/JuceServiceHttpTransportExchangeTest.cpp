// The exchange itself against a real HTTP server on the loopback interface: what is sent, how
// replies of every kind come back, and that a cut, failed, late or cancelled transfer never comes
// back as a complete body.
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>

#include <gtest/gtest.h>

#include "support/LoopbackHttpServer.h"
#include "support/LoopbackServiceHttpTransport.h"

namespace
{

using namespace quillfen::transport;
using quillfen::test::LoopbackHttpReply;
using quillfen::test::LoopbackHttpRequest;
using quillfen::test::LoopbackHttpServer;
using quillfen::test::LoopbackServiceHttpTransport;
using Clock = std::chrono::steady_clock;

HttpRequest postTo (const LoopbackHttpServer& server, std::string path = "/api/vesk/token")
{
    HttpRequest request;
    request.origin = server.origin();
    request.path = std::move (path);
    request.body = R"({"email":"ada@example.com"})";
    request.timeoutMs = 20000; // generous: the tests also run under sanitizers on a loaded machine
    return request;
}

LoopbackHttpReply jsonReply (int status, std::string body)
{
    LoopbackHttpReply reply;
    reply.status = status;
    reply.headers = { { "Content-Type", "application/json" } };
    reply.body = std::move (body);
    return reply;
}

std::string jsonOfSize (std::size_t size)
{
    // {"a":"xxxx"} grown to exactly `size` bytes (size >= 10)
    return "{\"a\":\"" + std::string (size - 8, 'x') + "\"}";
}

long long millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

//==============================================================================
TEST (JuceServiceHttpTransportExchange, SendsTheHeaderBlockMethodAndBody)
{
    LoopbackHttpServer server (jsonReply (200, "{}"));
    LoopbackServiceHttpTransport transport;
    std::atomic<bool> cancel{ false };

    auto post = postTo (server);
    post.bearerToken = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
    post.sendOrigin = true;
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
    std::uint64_t cap;
    HttpTransportError error;
    int status;
    bool bodyComesBack;
};

std::vector<ReplyCase> replyCases()
{
    constexpr std::uint64_t cap = 1000;
    std::vector<ReplyCase> cases;
    const auto add = [&] (const char* name, LoopbackHttpReply reply, HttpTransportError error, int status, bool body) {
        cases.push_back ({ name, std::move (reply), cap, error, status, body });
    };

    add ("a JSON reply", jsonReply (200, R"({"ok":"yes"})"), HttpTransportError::none, 200, true);

    auto charset = jsonReply (200, "{}");
    charset.headers = { { "content-type", "  Application/JSON; charset=utf-8 " } };
    add ("a JSON content type with a charset in other letter case", charset, HttpTransportError::none, 200, true);

    add ("a 500 reply with a JSON body", jsonReply (500, R"({"error":"busy"})"), HttpTransportError::none, 500, true);

    auto html = jsonReply (404, "<html>missing</html>");
    html.headers = { { "Content-Type", "text/html" } };
    add ("a 404 reply with an HTML body", html, HttpTransportError::invalidResponse, 404, false);

    auto untyped = jsonReply (200, "{}");
    untyped.headers.clear();
    add ("a reply without a content type", untyped, HttpTransportError::invalidResponse, 200, false);

    // A redirect is a reply like any other; following it would reach /elsewhere (see below).
    auto redirect = jsonReply (302, "<a>moved</a>");
    redirect.headers = { { "Location", "/elsewhere" }, { "Content-Type", "text/html" } };
    add ("a redirect with an HTML body", redirect, HttpTransportError::invalidResponse, 302, false);
    auto jsonRedirect = jsonReply (307, R"({"moved":"yes"})");
    jsonRedirect.headers.push_back ({ "Location", "/elsewhere" });
    add ("a redirect with a JSON body", jsonRedirect, HttpTransportError::none, 307, true);

    add ("a body of exactly the cap", jsonReply (200, jsonOfSize (cap)), HttpTransportError::none, 200, true);
    add ("a body one byte over the cap, announced", jsonReply (200, jsonOfSize (cap + 1)),
         HttpTransportError::invalidResponse, 200, false);

    auto unannouncedAtCap = jsonReply (200, jsonOfSize (cap));
    unannouncedAtCap.omitContentLength = true;
    add ("an unannounced body of exactly the cap", unannouncedAtCap, HttpTransportError::none, 200, true);
    auto unannouncedOver = jsonReply (200, jsonOfSize (cap + 1));
    unannouncedOver.omitContentLength = true;
    add ("an unannounced body one byte over the cap", unannouncedOver, HttpTransportError::invalidResponse, 200, false);
    auto chunkedOver = jsonReply (200, jsonOfSize (cap + 1));
    chunkedOver.chunked = true;
    chunkedOver.paceBytes = 100;
    add ("a chunked body one byte over the cap", chunkedOver, HttpTransportError::invalidResponse, 200, false);
    auto chunked = jsonReply (200, jsonOfSize (cap));
    chunked.chunked = true;
    chunked.paceBytes = 64;
    add ("a complete chunked body", chunked, HttpTransportError::none, 200, true);

    // At the largest cap a body takes many reads; the byte over the cap shows on the read that crosses it.
    auto largest = jsonReply (200, jsonOfSize (65536));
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
    cut.cutBodyAfter = 300;
    add ("a body cut short of its Content-Length", cut, HttpTransportError::network, 0, false);
    auto overAnnounced = jsonReply (200, jsonOfSize (300));
    overAnnounced.announcedLength = 400;
    add ("a Content-Length larger than the body sent", overAnnounced, HttpTransportError::network, 0, false);
    auto cutChunked = jsonReply (200, jsonOfSize (600));
    cutChunked.chunked = true;
    cutChunked.paceBytes = 100;
    cutChunked.cutBodyAfter = 300;
    add ("a chunked body cut before its last chunk", cutChunked, HttpTransportError::network, 0, false);
    return cases;
}

TEST (JuceServiceHttpTransportExchange, ReturnsEachKindOfReplyAsTheRecordItDeserves)
{
    for (const auto& entry : replyCases())
    {
        SCOPED_TRACE (entry.name);
        LoopbackHttpServer server (entry.reply);
        LoopbackServiceHttpTransport transport;
        std::atomic<bool> cancel{ false };

        auto request = postTo (server);
        request.maxResponseBytes = entry.cap;
        const auto response = transport.perform (request, cancel);

        EXPECT_EQ (response.error, entry.error);
        EXPECT_EQ (response.status, entry.status);
        EXPECT_EQ (response.body, entry.bodyComesBack ? entry.reply.body : std::string());
        EXPECT_EQ (response.retryAfterMs, -1);
        EXPECT_EQ (server.requests().size(), 1u); // redirects are never followed
    }
}

TEST (JuceServiceHttpTransportExchange, ReadsRetryAfterAsWholeSecondsUpToThirty)
{
    // The server echoes the request body as the Retry-After header of a 503 JSON reply.
    LoopbackHttpServer server (
        [] (const LoopbackHttpRequest& request)
        {
            auto reply = jsonReply (503, R"({"error":"later"})");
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
// Deadlines and cancellation. Limits are generous: a cancel reaches libcurl only when its current
// wait ends (up to about a second), and the machine may be loaded.

TEST (JuceServiceHttpTransportExchange, CancellingWhileTheServerIsSilentEndsCancelled)
{
    LoopbackHttpReply silent;
    silent.stall = true;
    LoopbackHttpServer server (silent);
    LoopbackServiceHttpTransport transport;
    std::atomic<bool> cancel{ false };

    std::thread canceller (
        [&]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            cancel.store (true);
        });
    const auto start = Clock::now();
    const auto response = transport.perform (postTo (server), cancel);
    canceller.join();

    EXPECT_EQ (response.error, HttpTransportError::cancelled);
    EXPECT_EQ (response.status, 0);
    EXPECT_LT (millisecondsSince (start), 5000);
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST (JuceServiceHttpTransportExchange, ServerThatNeverAnswersEndsAtTheDeadline)
{
    LoopbackHttpReply silent;
    silent.stall = true;
    LoopbackHttpServer server (silent);
    LoopbackServiceHttpTransport transport;
    std::atomic<bool> cancel{ false };

    auto request = postTo (server);
    request.connectTimeoutMs = 500;
    request.timeoutMs = 2000;
    const auto start = Clock::now();
    const auto response = transport.perform (request, cancel);
    const auto elapsed = millisecondsSince (start);

    EXPECT_EQ (response.error, HttpTransportError::timedOut);
    EXPECT_GE (elapsed, 2000); // not at the connect timeout
    EXPECT_LT (elapsed, 2000 + 4000);
}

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
    for (const bool announced : { true, false })
        for (const auto& entry : cases)
        {
            SCOPED_TRACE (std::string (entry.name) + (announced ? ", length announced" : ", length unannounced"));
            auto slow = jsonReply (200, jsonOfSize (400));
            slow.paceBytes = 10;
            slow.paceIntervalMs = 250;
            slow.omitContentLength = ! announced;
            LoopbackHttpServer server (slow);
            LoopbackServiceHttpTransport transport;
            std::atomic<bool> cancel{ false };

            auto request = postTo (server);
            request.connectTimeoutMs = 1000;
            request.timeoutMs = entry.timeoutMs;
            std::thread canceller (
                [&]
                {
                    if (! entry.cancelMidway)
                        return;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
                    cancel.store (true);
                });
            const auto start = Clock::now();
            const auto response = transport.perform (request, cancel);
            canceller.join();

            EXPECT_EQ (response.error, entry.error);
            EXPECT_EQ (response.status, 0);
            EXPECT_TRUE (response.body.empty());
            EXPECT_LT (millisecondsSince (start), 9500); // stopped before the body could have ended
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
        EXPECT_GE (millisecondsSince (start), 3500);
    }
}

TEST (JuceServiceHttpTransportExchange, RefusedConnectionIsANetworkFailure)
{
    std::string origin;
    {
        LoopbackHttpServer server (jsonReply (200, "{}"));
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

    constexpr int kThreads = 4;
    std::vector<HttpResponse> responses (kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                auto request = postTo (server);
                request.body = R"({"n":")" + std::to_string (i) + R"("})";
                responses[(size_t)i] = transport.perform (request, cancel);
            });
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < kThreads; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (responses[(size_t)i].error, HttpTransportError::none);
        EXPECT_EQ (responses[(size_t)i].body, R"({"n":")" + std::to_string (i) + R"("})");
    }
}

//==============================================================================
/** Runs `body` on a thread of its own that cannot start threads, as in a process out of them: a
    seccomp filter (ending with the thread) fails clone3 with ENOSYS and clone with EAGAIN. False
    when it could not be installed. */
bool runWithoutNewThreads (const std::function<void()>& body)
{
#if defined(__x86_64__)
    constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    bool installed = false;
    std::thread (
        [&]
        {
            sock_filter filter[] = {
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
                BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA)),
                BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program{ static_cast<unsigned short> (std::size (filter)), filter };
            installed = ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                        && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
            if (installed)
                body();
        })
        .join();
    return installed;
}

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
    ASSERT_TRUE (runWithoutNewThreads (
        [&]
        {
            try
            {
                response = transport.perform (request, cancel);
            }
            catch (...)
            {
                threw = true;
            }
        }));

    EXPECT_FALSE (threw);
    EXPECT_EQ (response.error, HttpTransportError::none);
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (response.body, R"({"ok":"yes"})");
    EXPECT_EQ (server.requests().size(), 1u);
}

} // namespace
