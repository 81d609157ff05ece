// The session's lock is never held across a network request or the browser step: the message
// thread's calls return while a worker waits, and many threads may use one session at once.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "model/VeskProducts.h"
#include "support/VeskSessionTestKit.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
using quillfen::transport::HttpResponse;

namespace
{

/** Runs `call` on another thread; true when it returned within a generous limit. */
template <typename Call>
bool returnsPromptly (Call call)
{
    // std::launch::async runs the call on a new thread. The result is true only if that thread
    // finishes within 10 seconds.
    auto done = std::async (std::launch::async, std::move (call));
    return done.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
}

// A flag that stays false, for session calls that take a cancel flag but are never cancelled in
// these tests.
const std::atomic<bool> notCancelled{ false };

} // namespace

// Each case blocks one session operation inside the transport. Snapshot, hasRememberedCredential,
// signOut and dismissOffline from the test thread must still return in time, and the state must
// read signedOut while the worker is still blocked.
TEST (VeskAccountSessionConcurrency, SnapshotAndSignOutReturnWhileARequestIsBlockedInTheTransport)
{
    struct Case
    {
        const char* name;
        bool signedInFirst;
        std::function<void (SessionWorld&)> work;
    };
    const Case cases[] = {
        { "code exchange", false, [] (SessionWorld& w) { w.session->signIn (w.authorizer); } },
        { "silent restore", false, [] (SessionWorld& w) { w.session->refreshRememberedSession(); } },
        { "web link", true, [] (SessionWorld& w) { w.session->requestWebLink ("home"); } },
        { "messages", true, [] (SessionWorld& w) { w.session->requestMessages (w.generation(), notCancelled); } },
        { "download", true,
          [] (SessionWorld& w)
          { w.session->requestDownload (veskProduct (VeskSku::marrowComp).code, w.generation(), notCancelled); } },
        { "revocation", true,
          [] (SessionWorld& w)
          {
              w.session->signOut();
              w.session->revokePendingSessions();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionWorld world;
        // A remembered credential is stored so that silent restore has a token to send.
        world.store->put ({ kEmail, token43 ('R') });
        if (c.signedInFirst)
            world.signIn();

        RequestGate gate;
        // Every request is held until the gate is released or the cancel flag is set, then
        // answered with 503 and an empty JSON object.
        world.transport->setHook (
            [&] (const auto&, const std::atomic<bool>& cancel)
            {
                gate.holdUntilReleased (cancel);
                return jsonReply (503, "{}");
            });
        auto worker = std::async (std::launch::async, [&] { c.work (world); });
        // The probes must start only once the worker is inside the transport. Otherwise they could
        // run before the request begins and would prove nothing about the lock.
        ASSERT_TRUE (gate.waitUntilHeld());

        EXPECT_TRUE (returnsPromptly ([&] { return world.session->snapshot(); }));
        EXPECT_TRUE (returnsPromptly ([&] { return world.session->hasRememberedCredential(); }));
        EXPECT_TRUE (returnsPromptly ([&] { world.session->signOut(); }));
        EXPECT_TRUE (returnsPromptly ([&] { world.session->dismissOffline(); }));
        EXPECT_EQ (world.session->snapshot().state, VeskAccountState::signedOut);

        // Release comes before get so the worker's held request can end. get then rethrows
        // anything the worker threw.
        gate.release();
        worker.get();
    }
}

// The browser step waits up to 30 seconds for its cancel flag. signOut must set that flag so
// signIn returns none, the generation rises by exactly one, and no request is sent.
TEST (VeskAccountSessionConcurrency, SignOutEndsTheBrowserWaitThroughTheCancelFlag)
{
    SessionWorld world;
    std::atomic<bool> waiting{ false };
    world.authorizer.setHook (
        [&] (std::string_view, const std::atomic<bool>& cancel)
        {
            waiting = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            while (! cancel && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            return VeskBrowserAuthorization{};
        });
    auto signIn = std::async (std::launch::async, [&] { return world.session->signIn (world.authorizer); });
    // Spin until the browser step has begun, so signOut lands on a wait already in progress.
    while (! waiting)
        std::this_thread::yield();

    EXPECT_TRUE (returnsPromptly ([&] { return world.session->snapshot(); }));
    const auto before = world.generation();
    world.session->signOut();
    // The 20-second limit is below the hook's 30-second deadline. Finishing in time therefore
    // proves the cancel flag ended the wait, not the deadline.
    ASSERT_EQ (signIn.wait_for (std::chrono::seconds (20)), std::future_status::ready);
    EXPECT_EQ (signIn.get(), VeskSignInOutcome::none);
    EXPECT_EQ (world.generation(), before + 1);
    EXPECT_EQ (world.transport->count(), 0u);
}

// Seven workers run 40 rounds each against canned replies per path, mixing success, 401 and plain
// replies. All of them start together when go is set.
TEST (VeskAccountSessionConcurrency, ManyThreadsUseOneSessionWithoutRaces)
{
    SessionWorld world;
    world.store->put ({ kEmail, token43 ('R') });
    world.transport->answer ("/api/vesk/token", jsonReply (200, tokenReplyBody (token43 ('A'), token43 ('R'))));
    world.transport->answer ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));
    world.transport->answer ("/api/vesk/web-link", jsonReply (401, "{}"));
    world.transport->answer ("/api/vesk/messages", jsonReply (200, R"({"messages":[{"id":"1"}]})"));
    world.transport->answer ("/api/vesk/download", jsonReply (401, "{}"));
    world.transport->answer ("/api/vesk/logout", jsonReply (200, "{}"));
    world.transport->answer ("/api/vesk-catalog", jsonReply (200, "{}"));

    constexpr int rounds = 40;
    std::atomic<bool> go{ false };
    auto loop = [&] (auto body)
    {
        return std::async (std::launch::async,
                           [&, body]
                           {
                               while (! go)
                                   std::this_thread::yield();
                               for (int i = 0; i < rounds; ++i)
                                   body (i);
                           });
    };

    std::vector<std::future<void>> workers;
    workers.push_back (loop ([&] (int) { world.session->signIn (world.authorizer); }));
    workers.push_back (loop ([&] (int) { world.session->refreshRememberedSession(); }));
    workers.push_back (loop ([&] (int) { world.session->requestWebLink ("home"); }));
    workers.push_back (loop (
        [&] (int)
        {
            const auto response = world.session->requestMessages (world.generation(), notCancelled);
            VeskAccountSession::parseCustomerInbox (response);
        }));
    workers.push_back (loop (
        [&] (int)
        { world.session->requestDownload (veskProduct (VeskSku::lumenEq).code, world.generation(), notCancelled); }));
    workers.push_back (loop ([&] (int) { world.session->revokePendingSessions(); }));
    workers.push_back (loop (
        [&] (int i)
        {
            // Every fifth round signs out. Each round also moves the test clock forward 7 minutes,
            // 280 minutes over the 40 rounds, while the other threads run.
            if (i % 5 == 0)
                world.session->signOut();
            world.session->dismissOffline();
            world.session->snapshot();
            world.session->hasRememberedCredential();
            world.clock.advance (std::chrono::minutes (7));
        }));
    // go is set only after every worker has been created, so all seven start their rounds at about
    // the same moment.
    go = true;
    for (auto& worker : workers)
        ASSERT_EQ (worker.wait_for (std::chrono::seconds (120)), std::future_status::ready);

    // After shutdown, the session must read signedOut and signIn must return none.
    world.session->shutdown();
    const auto snapshot = world.session->snapshot();
    EXPECT_EQ (snapshot.state, VeskAccountState::signedOut);
    EXPECT_EQ (world.session->signIn (world.authorizer), VeskSignInOutcome::none);
}
