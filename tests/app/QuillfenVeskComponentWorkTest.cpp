// The main component's background work and timer: destruction while every kind of work waits, the
// timer's collection and rates tick by tick, sign-up, web links, failed thread starts, and the user
// actions that need no display.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "QuillfenVeskComponentTestKit.h"
#include "platform/OpenUrl.h"
#include "support/FakeAuthorizer.h"
#include "support/NoNewThreads.h"
#include "support/VeskSessionTestKit.h"
#include "ui/VeskUiChildren.h"
#include "ui/VeskUiTestSupport.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;
namespace fs = std::filesystem;
namespace transport = quillfen::transport;

namespace
{

using Clock = std::chrono::steady_clock;

/** Records what the component would open or start, instead of spawning anything. */
class QuillfenVeskComponentWork : public ::testing::Test
{
protected:
    // Swaps the component's static open and start hooks for recorders, so no browser or process is
    // launched during a test.
    void SetUp() override
    {
        savedOpen = QuillfenVeskComponent::openAddress;
        savedStart = QuillfenVeskComponent::startApplication;
        QuillfenVeskComponent::openAddress = [this] (const std::string& address) { opened.push_back (address); };
        // Records the path and reports success, so the component treats the start as done.
        QuillfenVeskComponent::startApplication = [this] (const fs::path& executable)
        {
            started.push_back (executable);
            return true;
        };
    }

    // Puts the real hooks back, so tests outside this fixture see them.
    void TearDown() override
    {
        QuillfenVeskComponent::openAddress = savedOpen;
        QuillfenVeskComponent::startApplication = savedStart;
    }

    /** Ticks until `done` holds or 20 s passed. */
    template <typename Condition>
    static bool tickUntil (QuillfenVeskComponentTestAccess access, Condition done)
    {
        // Ticks the timer by hand every 2 ms on the test thread, so collection runs without a
        // message loop. done is checked before each tick: a condition already true ticks nothing,
        // and false is returned once 20 s pass.
        const auto deadline = Clock::now() + std::chrono::seconds (20);
        while (! done())
        {
            if (Clock::now() > deadline)
                return false;
            access.timerCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    std::vector<std::string> opened;
    std::vector<fs::path> started;

private:
    std::function<void (const std::string&)> savedOpen;
    std::function<bool (const fs::path&)> savedStart;
};

std::string signedLink (char letter)
{
    // The signed address for a letter: origin, /vesk-link.html#, then the 43-character token of
    // that letter.
    return kOrigin + "/vesk-link.html#" + token43 (letter);
}

transport::HttpResponse webLinkReply (char letter)
{
    // expiresIn is sent as a JSON string.
    return jsonReply (200, "{\"url\":\"" + signedLink (letter) + "\",\"expiresIn\":\"60\"}");
}

const std::string kWebsite = build::kWebsiteUrl;

} // namespace

//==============================================================================
TEST_F (QuillfenVeskComponentWork, DestructionWhileEachKindOfWorkWaitsEndsEveryWorkerWithinASecond)
{
    // Where the worker blocks when the component is destroyed.
    enum class Wait
    {
        transport,
        browser,
        platform,
    };
    struct Case
    {
        const char* name;
        Wait wait;
        std::string heldPath; // for waits in the transport
        bool signIn = false;  // before the work starts
        bool settle = true;   // false when the constructor's own work is the one that waits
        bool remembered = false;
        HoldPoint hold = HoldPoint::none;
        std::function<void (ComponentWorld&)> start;
    };

    // Submitting the form starts sign-up work against the signup path.
    const auto submitSignup = [] (ComponentWorld& world)
    { world.access().signupForm().onSubmit ("new@example.com", "a long password", false); };
    const auto browserSignIn = [] (ComponentWorld& world)
    { world.access().startAccountWork (std::make_shared<FakeAuthorizer> (goodAuthorization()), false); };
    // Checks first, so an offer for the first product exists, then starts installing it in the
    // Audio Unit format.
    const auto install = [] (ComponentWorld& world)
    {
        world.checkForOffer();
        world.access().startUpdateWork (allVeskProducts()[0].sku, false, { VeskPluginFormat::audioUnit });
    };

    // Cases without a start function rely on the constructor's own work (catalogue, silent
    // restore) or on the browser branch below. Each heldPath is the transport path the gate keeps
    // waiting.
    const std::vector<Case> cases = {
        { "sign-up", Wait::transport, "/api/account/signup", false, true, false, HoldPoint::none, submitSignup },
        { "catalogue", Wait::transport, "/api/vesk-catalog", false, false, false, HoldPoint::none, {} },
        { "inbox", Wait::transport, "/api/vesk/messages", true, true, false, HoldPoint::none,
          [] (ComponentWorld& world) { world.access().startMessagesWork(); } },
        { "web link", Wait::transport, std::string (VeskAccountSession::kWebLinkPath), true, true, false,
          HoldPoint::none, [] (ComponentWorld& world) { world.access().openWebsitePage ("home", kWebsite); } },
        { "token exchange", Wait::transport, "/api/vesk/token", false, true, false, HoldPoint::none, browserSignIn },
        { "silent restore", Wait::transport, "/api/vesk/refresh", false, false, true, HoldPoint::none, {} },
        { "revocation after sign-out", Wait::transport, "/api/vesk/logout", true, true, false, HoldPoint::none,
          [] (ComponentWorld& world) { world.access().invoke (VeskActionId::signOut); } },
        { "the check's offer request", Wait::transport, "/api/vesk/download", true, true, false, HoldPoint::none,
          [] (ComponentWorld& world) { world.access().startUpdateWork (std::nullopt, false, {}); } },
        { "browser step", Wait::browser, {}, false, true, false, HoldPoint::none, {} },
        { "installation in download", Wait::platform, {}, true, true, false, HoldPoint::download, install },
        { "installation in unpack", Wait::platform, {}, true, true, false, HoldPoint::unpack, install },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The web-link path is held by the world's own webLinkGate, so the general heldPath is
        // left empty for it.
        const bool webLink = c.heldPath == VeskAccountSession::kWebLinkPath;
        ComponentWorld world (
            { .rememberedSignIn = c.remembered, .settle = c.settle, .heldPath = webLink ? std::string() : c.heldPath });
        auto access = world.access();
        // Other cases open webLinkGate at once, so only the chosen path blocks.
        if (! webLink)
            world.webLinkGate.release();
        if (c.signIn)
        {
            world.signInAndTick();
        }

        // inBrowser counts threads inside the browser hook; it must be back to zero once the
        // component is gone.
        std::atomic<bool> browserSawCancel{ false };
        std::atomic<int> inBrowser{ 0 };
        std::atomic<bool> browserEntered{ false };
        if (c.wait == Wait::browser)
        {
            auto authorizer = std::make_shared<FakeAuthorizer>();
            // The hook spins until its cancel is set, then returns an empty authorization.
            authorizer->setHook (
                [&] (std::string_view, const std::atomic<bool>& cancel)
                {
                    ++inBrowser;
                    browserEntered = true;
                    while (! cancel)
                        std::this_thread::sleep_for (std::chrono::milliseconds (2));
                    browserSawCancel = true;
                    --inBrowser;
                    return VeskBrowserAuthorization{};
                });
            access.startAccountWork (authorizer, false);
            // Waits up to 20 s for the hook to be entered, so the reset below happens while the
            // worker is inside the browser step.
            const auto deadline = Clock::now() + std::chrono::seconds (20);
            while (! browserEntered && Clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            ASSERT_TRUE (browserEntered);
        }
        else
        {
            // The hold point must be set before the work starts, or the installation would run
            // past it.
            if (c.wait == Wait::platform)
                world.platform->holdAt = c.hold;
            if (c.start)
                c.start (world);
            if (c.wait == Wait::platform)
            {
                ASSERT_TRUE (world.platform->waitUntilHeld());
            }
            else
            {
                // Waits until the request is held, so the component is destroyed mid-request.
                ASSERT_TRUE (webLink ? world.webLinkGate.waitUntilHeld() : world.gate.waitUntilHeld());
            }
        }

        // Only the reset is timed. A worker that ignored its cancel would sit in its wait and
        // break the one-second bound.
        const auto start = Clock::now();
        world.component.reset();
        EXPECT_LT (Clock::now() - start, std::chrono::seconds (1));

        // Every waiting call saw its cancel and has returned: no worker outlived the component.
        switch (c.wait)
        {
            case Wait::transport: EXPECT_TRUE (webLink ? world.webLinkGate.sawCancel() : world.gate.sawCancel()); break;
            case Wait::browser: EXPECT_TRUE (browserSawCancel); break;
            case Wait::platform: EXPECT_TRUE (world.platform->sawCancel); break;
        }
        // No thread may still be inside the transport, the browser hook or the platform hold.
        EXPECT_EQ (world.inTransport(), 0);
        EXPECT_EQ (inBrowser, 0);
        EXPECT_EQ (world.platform->holding, 0);
    }
}

//==============================================================================
TEST_F (QuillfenVeskComponentWork, EachTickCollectsFinishedWorkAndSetsTheRate)
{
    // Bit flags, so one case can name several kinds as finished or as running.
    enum Kind : unsigned
    {
        signup = 1u << 0,
        catalogue = 1u << 1,
        webLink = 1u << 2,
        inbox = 1u << 3,
        update = 1u << 4,
        account = 1u << 5,
    };
    struct Case
    {
        const char* name;
        int before;        // interval before the tick
        unsigned finished; // busy and done
        unsigned running;  // busy, not done
        int after;
    };
    // Each row gives the interval before the tick, which kinds finished and which still run, and
    // the interval expected after it. For example, catalogue finished with account work running
    // keeps 33, but account work finished while the catalogue still loads drops to 1000.
    const Case cases[] = {
        { "idle", 1000, 0, 0, 1000 },
        { "sign-up, nothing else", 100, signup, 0, 1000 },
        { "sign-up while account work runs", 100, signup, account, 100 },
        { "catalogue, nothing else", 66, catalogue, 0, 1000 },
        { "catalogue while account work runs", 33, catalogue, account, 33 },
        { "catalogue while an update runs", 66, catalogue, update, 66 },
        { "catalogue while a web link resolves", 33, catalogue, webLink, 33 },
        { "last web link, nothing else", 33, webLink, 0, 1000 },
        { "last web link while an update runs", 66, webLink, update, 66 },
        { "web link and account work together", 33, webLink | account, 0, 1000 },
        { "web link while account work runs", 33, webLink, account, 33 },
        { "account work, nothing else", 33, account, 0, 1000 },
        { "account work while a web link resolves", 33, account, webLink, 33 },
        { "account work while an update runs", 33, account, update, 33 },
        { "account work while the catalogue loads", 33, account, catalogue, 1000 },
        // Collecting update or inbox work leaves the rate; once nothing is left it idles.
        { "inbox while the catalogue loads", 66, inbox, catalogue, 66 },
        { "inbox, nothing else", 66, inbox, 0, 1000 },
        { "update while the catalogue loads", 66, update, catalogue, 66 },
        { "update, nothing else", 66, update, 0, 1000 },
        { "nothing finished, the catalogue loads", 66, 0, catalogue, 66 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        // Signs in and ticks first, so every case starts from a settled signed-in state.
        world.signInAndTick();
        auto access = world.access();
        access.selection() = "plugins";

        struct Flags
        {
            unsigned kind;
            bool& busy;
            std::atomic<bool>& done;
        };
        // Ties each kind's bit to its busy flag and its done flag in the component.
        const Flags flags[] = {
            { signup, access.signupBusy(), access.signupDone() },
            { catalogue, access.catalogBusy(), access.catalogDone() },
            { webLink, access.webLinkBusy(), access.webLinkDone() },
            { inbox, access.messagesBusy(), access.messagesDone() },
            { update, access.updateBusy(), access.updateDone() },
            { account, access.accountBusy(), access.accountDone() },
        };
        for (const auto& f : flags)
        {
            // Finished and running kinds are both busy, but only finished kinds are done, so one
            // tick should collect just the finished ones.
            f.busy = ((c.finished | c.running) & f.kind) != 0;
            f.done = (c.finished & f.kind) != 0;
        }
        // Preloads a result for each kind, so a collected kind shows a known value in the checks
        // below.
        access.signupResponse() = jsonReply (200, "{\"ok\":true}");
        access.pendingCatalog().message = "collected catalogue";
        access.webLinkResult() = "https://www.quillfen-audio.example/collected";
        access.pendingInbox().ok = true;
        access.pendingInbox().unreadCount = 2;
        // Sets the starting interval for the case.
        access.timerForTest (c.before);

        access.timerCallback();

        // After one tick, only the running kinds stay busy. The catalogue message, one opened
        // address, two unread and the sign-up confirmation appear only for kinds that finished.
        EXPECT_EQ (access.timerInterval(), c.after);
        for (const auto& f : flags)
            EXPECT_EQ (f.busy, (c.running & f.kind) != 0) << "kind " << f.kind;
        EXPECT_EQ (access.catalog().message == "collected catalogue", (c.finished & catalogue) != 0);
        EXPECT_EQ (opened.size(), (c.finished & webLink) != 0 ? 1u : 0u);
        EXPECT_EQ (access.inbox().unreadCount, (c.finished & inbox) != 0 ? 2 : 0);
        EXPECT_EQ (access.signupForm().status.getText().startsWith ("Check your email"), (c.finished & signup) != 0);
        // opened belongs to the fixture and outlives each world, so it is cleared per case.
        opened.clear();
    }
}

TEST_F (QuillfenVeskComponentWork, AChangedGenerationDropsAccountDataAndRestoresALapsedSession)
{
    {
        SCOPED_TRACE ("a sign-out and an inbox result in one tick");
        ComponentWorld world;
        world.signInAndTick();
        auto access = world.access();
        EXPECT_TRUE (access.signedInAtLastCheck());

        // An inbox result is left waiting for collection, then the sign-out changes the generation
        // before the tick.
        access.messagesBusy() = true;
        access.messagesDone() = true;
        access.pendingInbox().ok = true;
        access.pendingInbox().unreadCount = 3;
        access.pendingInbox().messages.resize (3);
        access.session().signOut();
        // The tick must drop the stale inbox, including the pending copy, set the update cancel,
        // leave the inbox idle and fall to the 1000 ms idle rate.
        access.timerCallback();

        EXPECT_FALSE (access.inbox().ok);
        EXPECT_TRUE (access.inbox().messages.empty());
        EXPECT_TRUE (access.pendingInbox().messages.empty());
        EXPECT_TRUE (access.updateCancel());
        EXPECT_FALSE (access.messagesBusy());
        EXPECT_EQ (access.timerInterval(), 1000);
    }
    {
        SCOPED_TRACE ("a lapsed session is restored at 30 Hz");
        ComponentWorld world;
        world.signInAndTick();
        auto access = world.access();

        // The service refuses the access token: the session lapses, the remembered sign-in stays.
        world.reply ("/api/vesk/messages", jsonReply (401, "{}"));
        world.reply ("/api/vesk/refresh", jsonReply (200, tokenReplyBody (token43 ('B'), token43 ('S'))));
        std::atomic<bool> noCancel{ false };
        // Called directly on the test thread with the current generation, so the lapse is there
        // before any tick.
        access.session().requestMessages (access.session().snapshot().generation, noCancel);
        ASSERT_FALSE (access.session().snapshot().signedIn());
        ASSERT_TRUE (access.session().hasRememberedCredential());

        // The tick sees a lapsed session with a remembered credential: it starts account work,
        // marks sign-in pending and runs at 33 ms.
        access.timerCallback();
        EXPECT_TRUE (access.accountBusy());
        EXPECT_TRUE (access.signInPending());
        EXPECT_EQ (access.timerInterval(), 33);

        world.settle();
        EXPECT_TRUE (access.session().snapshot().signedIn());
        // Exactly one refresh request, so the restore was not repeated by later ticks.
        EXPECT_EQ (world.transport->requestsTo ("/api/vesk/refresh").size(), 1u);
    }
}

TEST_F (QuillfenVeskComponentWork, AccountChangesStopAChecksButNeverTheStartUpRecovery)
{
    struct Case
    {
        const char* name;
        bool recovering;
        bool expectCancel;
    };
    // A recovery must keep its cancel clear through a sign-out; an ordinary check must have it
    // set.
    const Case cases[] = { { "recovery running", true, false }, { "check running", false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        world.signInAndTick();
        auto access = world.access();

        // The update worker stands in for the updater until the component ends it.
        access.updateBusy() = true;
        // Marks the fake worker as the start-up recovery or as an ordinary check.
        access.updateRecovering() = c.recovering;
        // The fake worker polls the component's own cancel flag for up to 5 s and then sets done,
        // so settle can collect it.
        access.updateThread() = std::thread (
            [&flag = access.updateCancel(), &done = access.updateDone()]
            {
                for (int i = 0; i < 5000 && ! flag; ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                done = true;
            });

        access.invoke (VeskActionId::signOut); // the account-driven cancel
        // Checked after the sign-out and again after the tick, the second place a generation
        // change can cancel.
        EXPECT_EQ (access.updateCancel().load(), c.expectCancel);
        access.timerCallback(); // the generation step: the second one
        EXPECT_EQ (access.updateCancel().load(), c.expectCancel);

        access.updateCancel() = true; // "Cancel" stops either kind
        world.settle();
    }

    // At start-up: a recovery and a silent restore that changes the generation at once.
    ComponentWorld world (
        { .rememberedSignIn = true, .stateFolder = true, .settle = false, .heldPath = "/api/vesk/refresh" });
    // Start-up with a remembered sign-in and a state folder, without settling, and with the
    // refresh held, so recovery and restore overlap.
    auto access = world.access();
    // Both kinds of work are already running right after construction.
    EXPECT_TRUE (access.updateBusy());
    EXPECT_TRUE (access.accountBusy());
    ASSERT_TRUE (world.gate.waitUntilHeld());
    access.timerCallback();
    // The recovery may already have finished by this tick; if it still runs, the generation change
    // must not have cancelled it.
    if (access.updateBusy())
    {
        EXPECT_FALSE (access.updateCancel());
    }
    world.gate.release();
    world.settle();
    // The recovery ran to completion even though the generation changed under it.
    EXPECT_EQ (access.updater().snapshot().message, "Update recovery complete.");
}

//==============================================================================
TEST_F (QuillfenVeskComponentWork, SignupSendsTheAddressThenThePasswordAndShowsTheReply)
{
    // 400 characters; the case below expects the status cut to the first 350.
    const std::string longMessage (400, 'm');
    struct Case
    {
        const char* name;
        transport::HttpResponse reply;
        bool verified; // the form entered its verification-pending state
        std::string status;
    };
    // Only status 200 with a JSON boolean true counts as accepted: ok as the text "true" shows the
    // server message, and 201 falls back to the generic failure.
    const Case cases[] = {
        { "ok true, own message", jsonReply (200, "{\"ok\":true,\"message\":\"Welcome aboard\"}"), true,
          "Check your email and verify your address. Then choose I've verified to securely connect Vesk. No access is "
          "granted before verification." },
        { "ok as text", jsonReply (200, "{\"ok\":\"true\",\"message\":\"Not really\"}"), false, "Not really" },
        { "refused with a long message", jsonReply (400, "{\"ok\":false,\"message\":\"" + longMessage + "\"}"), false,
          std::string (350, 'm') },
        { "ok true but status 201", jsonReply (201, "{\"ok\":true}"), false,
          "Could not create your account. Check your connection and try again." },
        { "network failure", failedReply (transport::HttpTransportError::network), false,
          "Could not create your account. Check your connection and try again." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        auto access = world.access();
        world.reply ("/api/account/signup", c.reply);
        // The password holds quotes, and the request body must escape them as JSON.
        access.signupForm().onSubmit ("new@example.com", "pass \"word\" 1", false);
        // Right after submit the work is busy, the timer runs at 100 ms and the create button is
        // disabled.
        EXPECT_TRUE (access.signupBusy());
        EXPECT_EQ (access.timerInterval(), 100);
        EXPECT_FALSE (access.signupForm().create.isEnabled());

        world.settle();
        const auto sent = world.transport->requestsTo ("/api/account/signup");
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].body, R"({"email": "new@example.com", "password": "pass \"word\" 1"})");
        EXPECT_EQ (access.signupForm().status.getText(), juce::String (c.status));
        EXPECT_EQ (access.signupForm().verified.isVisible(), c.verified);
        // The stored response is emptied once collected, and the rate returns to idle.
        EXPECT_TRUE (access.signupResponse().body.empty());
        EXPECT_EQ (access.timerInterval(), 1000);
    }
}

TEST_F (QuillfenVeskComponentWork, ASignupWhileOneIsSentIsIgnored)
{
    // The sign-up request is held, so the second submit arrives while the first is in flight.
    ComponentWorld world ({ .heldPath = "/api/account/signup" });
    auto access = world.access();
    access.signupForm().onSubmit ("new@example.com", "first password", false);
    ASSERT_TRUE (world.gate.waitUntilHeld());
    access.signupForm().onSubmit ("other@example.com", "second password", true);
    world.gate.release();
    world.settle();
    // Neither a second sign-up nor a confirmation resend goes out.
    EXPECT_EQ (world.transport->requestsTo ("/api/account/signup").size(), 1u);
    EXPECT_TRUE (world.transport->requestsTo ("/api/account/confirmation/resend").empty());
}

//==============================================================================
TEST_F (QuillfenVeskComponentWork, WebPagesOpenInOrderOneAtATimeAt30HzUntilTheQueueIsEmpty)
{
    ComponentWorld world;
    // Opens the web-link gate, so any web-link request returns at once.
    world.webLinkGate.release();
    auto access = world.access();

    access.openWebsitePage ("home", kWebsite + "/first");
    access.openWebsitePage ("support", kWebsite + "/second");
    // An empty address; after the three calls the queue holds two entries.
    access.openWebsitePage ("community", "");
    EXPECT_EQ (access.webLinkQueue().size(), 2u);
    // Web-link work runs the timer at 30 Hz.
    EXPECT_EQ (access.timerInterval(), 33);

    std::vector<int> intervals;
    // Records the interval at every check, including the final one taken after the tick that
    // emptied the queue.
    ASSERT_TRUE (tickUntil (access,
                            [&]
                            {
                                intervals.push_back (access.timerInterval());
                                return ! access.webLinkBusy() && access.webLinkQueue().empty();
                            }));
    // Signed out, no link comes back: each fallback opens, and the empty one opens nothing.
    EXPECT_EQ (opened, (std::vector<std::string>{ kWebsite + "/first", kWebsite + "/second" }));
    // The last entry is recorded after that final tick, once the rate has gone idle, so it is left
    // out of the 33 ms check.
    intervals.pop_back();
    for (const int interval : intervals)
        EXPECT_EQ (interval, 33);
    EXPECT_EQ (access.timerInterval(), 1000);
    // Signed out, the component asks the service for no signed link at all.
    EXPECT_EQ (world.transport->requestsTo (std::string (VeskAccountSession::kWebLinkPath)).size(), 0u);
}

TEST_F (QuillfenVeskComponentWork, TheFooterWebsiteOpensASignedLinkOnlyWhenSignedIn)
{
    for (const bool signedIn : { false, true })
    {
        SCOPED_TRACE (signedIn ? "signed in" : "signed out");
        ComponentWorld world;
        world.webLinkGate.release();
        // Any web-link request gets the signed address for the letter L.
        world.reply (std::string (VeskAccountSession::kWebLinkPath), webLinkReply ('L'));
        auto access = world.access();
        if (signedIn)
        {
            world.signInAndTick();
        }
        // Signing in may open addresses of its own; only the footer click is counted.
        opened.clear();

        // The first footer button opens the signed link when signed in, and the plain website when
        // signed out.
        access.footerButtons().front()->clicked();
        ASSERT_TRUE (tickUntil (access, [&] { return ! access.webLinkBusy(); }));
        EXPECT_EQ (opened, std::vector<std::string>{ signedIn ? signedLink ('L') : kWebsite });
        // The collected result is cleared, so it cannot be opened twice.
        EXPECT_TRUE (access.webLinkResult().empty());

        // The other links open their own page at once.
        opened.clear();
        // Footer link 3 opens its own address at once, without a tick.
        access.footerButtons()[3]->clicked();
        EXPECT_EQ (opened, std::vector<std::string>{ std::string (kVeskFooterLinks[3].url) });
    }
}

//==============================================================================
TEST_F (QuillfenVeskComponentWork, AThreadThatCannotStartLeavesEachKindIdleWithItsMessage)
{
    struct Case
    {
        const char* name;
        bool signIn;
        std::function<void (QuillfenVeskComponentTestAccess&)> start;
        std::function<void (ComponentWorld&, QuillfenVeskComponentTestAccess&, int before)> check;
    };
    // Each case starts one kind of work inside runWithoutNewThreads, then checks that the kind
    // went back to idle and shows its message, or keeps the expected rate.
    const Case cases[] = {
        { "catalogue", false, [] (auto& a) { a.startCatalogWork(); },
          [] (auto&, auto& a, int)
          {
              EXPECT_FALSE (a.catalogBusy());
              EXPECT_EQ (a.catalog().message, "The product catalogue request could not start.");
          } },
        { "update", true, [] (auto& a) { a.startUpdateWork (std::nullopt, false, {}); },
          [] (auto&, auto& a, int)
          {
              EXPECT_FALSE (a.updateBusy());
              EXPECT_EQ (a.updater().snapshot().phase, VeskUpdatePhase::failed);
              EXPECT_EQ (a.updater().snapshot().message, "The update could not start. Try again.");
              // A failed update start leaves the 66 ms rate.
              EXPECT_EQ (a.timerInterval(), 66);
          } },
        { "account", false, [] (auto& a) { a.startAccountWork (nullptr, true); },
          [] (auto&, auto& a, int before)
          {
              EXPECT_FALSE (a.accountBusy());
              EXPECT_FALSE (a.signInPending());
              // A failed account start leaves the rate where it was.
              EXPECT_EQ (a.timerInterval(), before);
          } },
        { "inbox", true, [] (auto& a) { a.startMessagesWork(); },
          [] (auto&, auto& a, int)
          {
              EXPECT_FALSE (a.messagesBusy());
              EXPECT_EQ (a.timerInterval(), 66);
          } },
        { "sign-up", false, [] (auto& a) { a.signupForm().onSubmit ("new@example.com", "password", false); },
          [] (ComponentWorld& w, auto& a, int)
          {
              EXPECT_FALSE (a.signupBusy());
              EXPECT_TRUE (a.signupForm().create.isEnabled());
              EXPECT_TRUE (a.signupForm().email.isEnabled());
              EXPECT_EQ (a.signupForm().status.getText(),
                         "Could not create your account. Check your connection and try again.");
              EXPECT_TRUE (w.transport->requestsTo ("/api/account/signup").empty());
          } },
        { "web link", false, [] (auto& a) { a.openWebsitePage ("home", "https://www.quillfen-audio.example/f"); },
          [this] (auto&, auto& a, int)
          {
              // The fallback is collected like a result at the next tick.
              EXPECT_TRUE (a.webLinkBusy());
              EXPECT_EQ (a.timerInterval(), 33);
              // One tick opens the fallback address, as if it were a collected result.
              a.timerCallback();
              EXPECT_EQ (opened, std::vector<std::string>{ "https://www.quillfen-audio.example/f" });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        auto access = world.access();
        if (c.signIn)
        {
            world.signInAndTick();
        }
        // Recorded before the start, so the account case can compare against it.
        const int before = access.timerInterval();
        ASSERT_TRUE (quillfen::test::runWithoutNewThreads ([&] { c.start (access); }));
        c.check (world, access, before);
        opened.clear();
    }
}

//==============================================================================
TEST_F (QuillfenVeskComponentWork, SelectingTheCurrentPageNeitherRebuildsNorScrolls)
{
    ComponentWorld world;
    auto access = world.access();
    // Dismisses the welcome, so selecting plugins shows the page itself.
    access.welcomeDismissed() = true;
    access.select ("plugins");
    // A rebuild writes the updater's message into the status label; this text marks "not rebuilt".
    access.updateStatus().setText ("not rebuilt", juce::dontSendNotification);
    // A tall content area lets the viewport scroll to 300.
    access.content().setSize (access.content().getWidth(), 5000);
    access.viewport().setViewPosition (0, 300);

    // Selecting the current page again must keep both the label text and the scroll position.
    access.select ("plugins");
    EXPECT_EQ (access.updateStatus().getText(), "not rebuilt");
    EXPECT_EQ (access.viewport().getViewPositionY(), 300);

    // Another page rebuilds, which overwrites the label, and scrolls back to the top.
    access.select ("family");
    EXPECT_NE (access.updateStatus().getText(), "not rebuilt");
    EXPECT_EQ (access.viewport().getViewPositionY(), 0);
}

TEST_F (QuillfenVeskComponentWork, UpdatesFollowsTheAccountAndTheUpdatersConfiguration)
{
    struct Case
    {
        const char* name;
        bool signedIn;
        bool configured;
        bool checks;
        juce::String status;
        juce::String selection;
    };
    // Signed out, the button switches to the account page. Signed in and unconfigured, it shows
    // the message and stays on family. Signed in and configured, it starts a check.
    const Case cases[] = {
        { "signed out", false, true, false, {}, "account" },
        { "signed in, not configured", true, false, false, "Product update service is not configured.", "family" },
        { "signed in, configured", true, true, true, {}, "family" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world ({ .updaterConfigured = c.configured });
        auto access = world.access();
        if (c.signedIn)
        {
            world.signInAndTick();
        }
        access.updatesButton().onClick();
        EXPECT_EQ (access.updateBusy(), c.checks);
        EXPECT_EQ (access.selection(), c.selection);
        if (c.status.isNotEmpty())
        {
            EXPECT_EQ (access.updateStatus().getText(), c.status);
            // The rendered label area must show visible detail, so the message is really drawn.
            const auto image = renderComponent (*world.component);
            EXPECT_TRUE (areaHasDetail (image, access.updateStatus().getBounds()));
            keepRenderIfAsked (image, "updates-not-configured");
        }
        // Settles, so a started check finishes before its phase is read.
        world.settle();
        if (c.checks)
        {
            EXPECT_EQ (access.updater().snapshot().phase, VeskUpdatePhase::checked);
        }
    }
}

TEST_F (QuillfenVeskComponentWork, AFormatChoiceInstallsOnlyForTheSameSessionAndApproval)
{
    struct Case
    {
        const char* name;
        int result;
        bool signOut;
        bool otherManifest;
        bool destroyed;
        std::vector<VeskPluginFormat> ticked;
        bool installs;
    };
    const std::vector<VeskPluginFormat> au{ VeskPluginFormat::audioUnit };
    // Only the first case installs: each other case changes one thing, whether the result, the
    // ticked formats, the session, the manifest or the component.
    const Case cases[] = {
        { "install selected", 1, false, false, false, au, true },
        { "cancelled", 0, false, false, false, au, false },
        { "nothing ticked", 1, false, false, false, {}, false },
        { "after a sign-out", 1, true, false, false, au, false },
        { "after a new approval", 1, false, true, false, au, false },
        { "after the component went", 1, false, false, true, au, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        world.signInAndTick();
        auto access = world.access();
        world.checkForOffer();
        const auto offer = access.updater().snapshot().offers.front();
        // Taken before any sign-out; signing out and back in gives a newer generation than this
        // one.
        const auto generation = access.session().snapshot().generation;

        if (c.signOut)
        {
            access.invoke (VeskActionId::signOut);
            // Signs in again, so only the generation differs from the first case.
            world.signIn();
        }
        // An extra character makes the manifest differ from the approved one.
        const auto manifest = c.otherManifest ? offer.manifest + "x" : offer.manifest;
        // A null component stands for one that was already destroyed when the choice came back.
        QuillfenVeskComponentTestAccess::formatChoiceMade (c.destroyed ? nullptr : world.component.get(), c.result,
                                                           offer.sku, generation, manifest, c.ticked);
        EXPECT_EQ (access.updateBusy(), c.installs);
        world.settle();
        EXPECT_EQ (access.updater().snapshot().phase == VeskUpdatePhase::installed, c.installs);
    }
}

TEST_F (QuillfenVeskComponentWork, MenusOfferWhatTheStateAllowsAndActOnTheirResults)
{
    // Lists each menu item as its id and text, in order.
    const auto items = [] (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, juce::String>> found;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            found.emplace_back (it.getItem().itemID, it.getItem().text);
        return found;
    };
    using Items = std::vector<std::pair<int, juce::String>>;
    {
        ComponentWorld world;
        auto access = world.access();
        // Signed out, the account menu offers only Account.
        EXPECT_EQ (items (access.accountMenu()), (Items{ { 1, "Account" } }));
        EXPECT_EQ (items (access.optionsMenu()), (Items{ { 1, "Account" }, { 2, "Visit website" } }));
        // A pending sign-in adds Cancel Sign-in under id 3.
        access.signInPending() = true;
        EXPECT_EQ (items (access.accountMenu()), (Items{ { 1, "Account" }, { 3, "Cancel Sign-in" } }));
        access.signInPending() = false;
        world.signIn();
        // Signed in, id 2 becomes Sign Out.
        EXPECT_EQ (items (access.accountMenu()), (Items{ { 1, "Account" }, { 2, "Sign Out" } }));
        EXPECT_EQ (items (access.optionsMenu()),
                   (Items{ { 1, "Account" }, { 2, "Visit website" }, { 3, "Sign out" } }));
    }

    struct Case
    {
        const char* name;
        bool options;
        int result;
        juce::String selection;
        bool signedIn;
        std::size_t queuedOrOpened;
    };
    // Result 0 changes nothing and 1 selects account. Account ids 2 and 3 and options id 3 end
    // signed out. Only options id 2 opens an address, counted after settle.
    const Case cases[] = {
        { "account 0", false, 0, "family", true, 0 },  { "account 1", false, 1, "account", true, 0 },
        { "account 2", false, 2, "family", false, 0 }, { "account 3", false, 3, "family", false, 0 },
        { "options 0", true, 0, "family", true, 0 },   { "options 1", true, 1, "account", true, 0 },
        { "options 2", true, 2, "family", true, 1 },   { "options 3", true, 3, "family", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world;
        // Opens the web-link gate, so the website item can finish.
        world.webLinkGate.release();
        world.signInAndTick();
        auto access = world.access();
        if (c.options)
            access.optionsMenuResult (c.result);
        else
            access.accountMenuResult (c.result);
        EXPECT_EQ (access.selection(), c.selection);
        EXPECT_EQ (access.session().snapshot().signedIn(), c.signedIn);
        world.settle();
        EXPECT_EQ (opened.size(), c.queuedOrOpened);
        opened.clear();
    }
}

TEST_F (QuillfenVeskComponentWork, CancelSignInDuringTheBrowserStepRestoresTheCardAtOnce)
{
    ComponentWorld world;
    auto access = world.access();
    auto authorizer = std::make_shared<FakeAuthorizer>();
    std::atomic<bool> entered{ false };
    // The hook waits for its cancel, so the worker stays in the browser step until cancelled.
    authorizer->setHook (
        [&] (std::string_view, const std::atomic<bool>& cancel)
        {
            entered = true;
            while (! cancel)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            return VeskBrowserAuthorization{};
        });
    access.startAccountWork (authorizer, false);
    while (! entered)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    // While the browser step runs, the card shows Cancel Sign-in.
    EXPECT_NE (buttonWithText (access.signInCard(), "Cancel Sign-in"), nullptr);

    // Cancelling clears the pending state and restores the signed-out card at once, while the
    // worker is still busy.
    access.invoke (VeskActionId::cancelSignIn);
    EXPECT_FALSE (access.signInPending());
    EXPECT_TRUE (access.accountBusy()); // the running worker ends the attempt; no second one starts
    EXPECT_EQ (buttonWithText (access.signInCard(), "Cancel Sign-in"), nullptr);
    EXPECT_EQ (access.gather().account.state, VeskAccountState::signedOut);

    // A second sign-in waits until that worker is collected.
    access.beginSignIn();
    // The second sign-in must not call the authorizer again; after settle there was still only one
    // call.
    world.settle();
    EXPECT_EQ (authorizer->calls, 1);
    EXPECT_NE (buttonWithText (access.signInCard(), "Sign in"), nullptr);
}

//==============================================================================
TEST_F (QuillfenVeskComponentWork, OpenStartsTheBundlesExecutableAndNothingWhenAPartIsMissing)
{
    ComponentWorld world;
    auto access = world.access();
    const auto root = world.home.root() / "bundles";

    // The file on disk is always Contents/MacOS/Marrow; the plist names executableName, which may
    // differ from it.
    const auto makeBundle =
        [&] (const std::string& name, const std::string& executableName, bool withExecutable, bool withPlist)
    {
        const auto bundle = root / (name + ".app");
        fs::create_directories (bundle / "Contents/MacOS");
        if (withPlist)
            quillfen::testing::writeTextFile (
                bundle / "Contents/Info.plist",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                "<string>"
                    + executableName + "</string></dict></plist>\n");
        if (withExecutable)
            quillfen::testing::writeTextFile (bundle / "Contents/MacOS/Marrow", "binary");
        return bundle;
    };

    struct Case
    {
        const char* name;
        fs::path path;
        bool starts;
    };
    fs::create_directories (root);
    // A plain file with a .app name, for the not-a-bundle case.
    quillfen::testing::writeTextFile (root / "plain-file.app", "not a folder");
    // In the escape case the plist names ../MacOS/Marrow, which resolves back to
    // Contents/MacOS/Marrow, and it must still not start.
    const Case cases[] = {
        { "a complete bundle", makeBundle ("Complete", "Marrow", true, true), true },
        { "no Info.plist", makeBundle ("NoPlist", "Marrow", true, false), false },
        { "no executable", makeBundle ("NoBinary", "Marrow", false, true), false },
        { "a name that leaves the folder", makeBundle ("Escape", "../MacOS/Marrow", true, true), false },
        { "a file, not a bundle", root / "plain-file.app", false },
        { "a missing path", root / "Missing.app", false },
        { "no path", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        started.clear();
        VeskProductRow row;
        row.action = VeskProductAction::openApp;
        row.standalonePath = c.path;
        access.openProduct (row);
        if (c.starts)
        {
            // Starts exactly the executable the plist names, inside Contents/MacOS.
            EXPECT_EQ (started, std::vector<fs::path>{ c.path / "Contents/MacOS/Marrow" });
        }
        else
        {
            EXPECT_TRUE (started.empty());
        }
    }

    // Nothing happens while update work runs.
    started.clear();
    // While update work is busy, opening a complete bundle must start nothing.
    access.updateBusy() = true;
    VeskProductRow row;
    row.action = VeskProductAction::openApp;
    row.standalonePath = root / "Complete.app";
    access.openProduct (row);
    EXPECT_TRUE (started.empty());
    access.updateBusy() = false;
}

TEST (QuillfenVeskStartApplication, RunsTheExecutableWithoutAShell)
{
    quillfen::testing::ScratchFolder scratch;
    const auto marker = scratch.path() / "started marker";
    const auto program = scratch.path() / "Contents/MacOS/Fixture";
    fs::create_directories (program.parent_path());
    // The script writes a marker file; the marker's path holds a space, so it is single-quoted in
    // the script.
    quillfen::testing::writeTextFile (program, "#!/bin/sh\necho started > '" + marker.string() + "'\n");
    ::chmod (program.c_str(), 0755);

    ASSERT_TRUE (quillfen::platform::startApplication (program));
    // The started process runs on its own, so the test polls up to 10 s for the marker.
    const auto deadline = Clock::now() + std::chrono::seconds (10);
    while (! fs::exists (marker) && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (fs::exists (marker));

    // A relative path and a missing file are both refused without starting anything.
    EXPECT_FALSE (quillfen::platform::startApplication ("relative/program"));
    EXPECT_FALSE (quillfen::platform::startApplication (scratch.path() / "missing"));
}
