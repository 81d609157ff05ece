// The default opener: the sign-in page goes to "xdg-open" through the message thread. A stand-in
// xdg-open on PATH records its arguments and exits with a chosen status.
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "account/VeskBrowserAuthorizer.h"
#include "account/VeskBrowserAuthorizerTestSupport.h"
#include "platform/OpenUrl.h"

using namespace vesk_test;
using quillfen::vesk::JuceVeskBrowserAuthorizer;
using quillfen::vesk::VeskSignInOutcome;
namespace fs = std::filesystem;

namespace
{

/** A temporary folder put in place of PATH, optionally holding a stand-in xdg-open that appends
    "<argument count>|<first argument>" to a log and exits with `exitStatus`. */
class FakeBrowserPath
{
public:
    explicit FakeBrowserPath (int exitStatus, bool installXdgOpen = true)
    {
        std::string pattern = (fs::temp_directory_path() / "vesk-browser-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            return;
        folder = pattern;
        log = folder / "opened.log";

        if (installXdgOpen)
        {
            const auto script = folder / "xdg-open";
            std::ofstream (script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string() << "'\nexit "
                                   << exitStatus << "\n";
            fs::permissions (script, fs::perms::owner_all);
        }

        if (const char* path = std::getenv ("PATH"))
            savedPath = path;
        ::setenv ("PATH", folder.c_str(), 1);
        ready = true;
    }

    ~FakeBrowserPath()
    {
        if (ready)
            ::setenv ("PATH", savedPath.c_str(), 1);
        std::error_code ignored;
        if (! folder.empty())
            fs::remove_all (folder, ignored);
    }

    FakeBrowserPath (const FakeBrowserPath&) = delete;
    FakeBrowserPath& operator= (const FakeBrowserPath&) = delete;

    std::string logText() const
    {
        std::ifstream in (log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /** The first complete log line, waiting up to `limit` for it; empty if none came. */
    std::string firstLine (std::chrono::milliseconds limit = 30s) const
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline)
        {
            const auto text = logText();
            const auto end = text.find ('\n');
            if (end != std::string::npos)
                return text.substr (0, end);
            std::this_thread::sleep_for (20ms);
        }
        return {};
    }

    bool ready = false;

private:
    fs::path folder, log;
    std::string savedPath;
};

/** A message manager on a thread of its own. Its dispatch loop starts at once, or only when
    `startLoop` is called; the destructor lets it run what is queued, then stops it. */
class MessageThread
{
public:
    explicit MessageThread (bool startAtOnce = true)
    {
        thread = std::thread ([this] {
            juce::MessageManager::getInstance();
            created.set_value();
            go.get_future().wait();
            juce::MessageManager::getInstance()->runDispatchLoop();
            juce::MessageManager::deleteInstance();
        });
        created.get_future().wait();
        if (startAtOnce)
            startLoop();
    }

    ~MessageThread()
    {
        startLoop();
        // Stopped from inside the loop, after everything queued before it has run.
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
        thread.join();
    }

    MessageThread (const MessageThread&) = delete;
    MessageThread& operator= (const MessageThread&) = delete;

    void startLoop()
    {
        if (! started)
        {
            started = true;
            go.set_value();
        }
    }

private:
    std::promise<void> created, go;
    bool started = false;
    std::thread thread;
};

/** Children of this process that have exited but were never waited for. */
int zombieChildren()
{
    int zombies = 0;
    const auto self = std::to_string (::getpid());
    for (const auto& entry : fs::directory_iterator ("/proc"))
    {
        std::ifstream in (entry.path() / "stat");
        std::string stat;
        if (! std::getline (in, stat))
            continue;
        const auto afterName = stat.rfind (')');
        if (afterName == std::string::npos)
            continue;
        std::istringstream fields (stat.substr (afterName + 1));
        std::string state, parent;
        fields >> state >> parent;
        zombies += (state == "Z" && parent == self) ? 1 : 0;
    }
    return zombies;
}

} // namespace

TEST (VeskBrowserAuthorizerDefaultOpener, WithoutAMessageManagerTheAttemptEndsOffline)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    std::atomic<bool> cancel { false };
    JuceVeskBrowserAuthorizer authorizer;
    const auto started = Clock::now();
    const auto result = authorizer.authorize (kOrigin, cancel);

    EXPECT_EQ (result.outcome, VeskSignInOutcome::offline);
    EXPECT_LT (Clock::now() - started, 5s);
}

TEST (VeskBrowserAuthorizerDefaultOpener, HandsTheWholeAddressToXdgOpenAsItsOnlyArgument)
{
    FakeBrowserPath path (0);
    ASSERT_TRUE (path.ready);
    MessageThread messages;

    std::atomic<bool> cancel { false };
    auto attempt = std::async (std::launch::async, [&cancel] {
        JuceVeskBrowserAuthorizer authorizer;
        return authorizer.authorize (kOrigin, cancel);
    });

    const auto line = path.firstLine();
    const auto bar = line.find ('|');
    ASSERT_NE (bar, std::string::npos) << "xdg-open was not started";
    const auto address = line.substr (bar + 1);

    EXPECT_EQ (line.substr (0, bar), "1"); // the '&'s of the query split nothing
    const auto expectedStart = std::string (kOrigin) + "/vesk-connect.html?redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    EXPECT_EQ (address.rfind (expectedStart, 0), 0u) << address;

    const auto page = readSignInPage (juce::URL (juce::String (address)));
    ASSERT_NE (page.port, 0) << address;
    EXPECT_EQ (askListener (page.port, callbackRequest (page)), kAcceptedReply);

    if (attempt.wait_for (60s) != std::future_status::ready)
        cancel = true;
    const auto result = attempt.get();
    EXPECT_EQ (result.outcome, VeskSignInOutcome::signedIn);
    EXPECT_EQ (result.proof.redirectUri, page.redirectUri);
    EXPECT_EQ (s256Challenge (result.proof.codeVerifier), page.challenge);
}

TEST (VeskBrowserAuthorizerDefaultOpener, ABrowserThatCannotBeOpenedEndsTheAttemptOffline)
{
    struct Case
    {
        const char* name;
        bool installXdgOpen;
        int exitStatus;
    };
    const Case cases[] = {
        { "no xdg-open on PATH", false, 0 },
        { "xdg-open finds no browser", true, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeBrowserPath path (c.exitStatus, c.installXdgOpen);
        ASSERT_TRUE (path.ready);
        MessageThread messages;

        std::atomic<bool> cancel { false };
        auto attempt = std::async (std::launch::async, [&cancel] {
            JuceVeskBrowserAuthorizer authorizer;
            return authorizer.authorize (kOrigin, cancel);
        });
        if (attempt.wait_for (60s) != std::future_status::ready)
        {
            ADD_FAILURE() << "the failed launch did not end the attempt";
            cancel = true;
        }
        EXPECT_EQ (attempt.get().outcome, VeskSignInOutcome::offline);
    }
}

TEST (VeskBrowserAuthorizerDefaultOpener, ALaunchQueuedBehindACancelledAttemptOpensNothing)
{
    FakeBrowserPath path (0);
    ASSERT_TRUE (path.ready);
    {
        MessageThread messages (false); // the message thread is busy: nothing it is sent runs yet

        std::atomic<bool> cancel { false };
        JuceVeskBrowserAuthorizer authorizer;
        auto canceller = std::async (std::launch::async, [&cancel] {
            std::this_thread::sleep_for (300ms);
            cancel = true;
        });
        EXPECT_EQ (authorizer.authorize (kOrigin, cancel).outcome, VeskSignInOutcome::none);
        canceller.get();
    } // the message thread now runs the queued launch, then stops

    // A launch made after it, waited for to the end, is the only one in the log.
    std::promise<bool> finished;
    ASSERT_TRUE (quillfen::platform::openUrlInBrowser ("https://control.test/", [&finished] (bool opened) {
        finished.set_value (opened);
    }));
    auto done = finished.get_future();
    ASSERT_EQ (done.wait_for (30s), std::future_status::ready);
    EXPECT_TRUE (done.get());
    EXPECT_EQ (path.logText(), "1|https://control.test/\n");
    EXPECT_EQ (zombieChildren(), 0);
}
