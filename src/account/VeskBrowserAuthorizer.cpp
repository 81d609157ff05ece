/*
 * Runs the browser half of a PKCE sign-in: it makes a random verifier and state, opens the
 * service's sign-in page with the S256 challenge and a redirect to a loopback port it listens on,
 * and waits up to five minutes for the browser to call back. Each connection is read under its own
 * short limit, checked by readCallback and answered 200 or 400; only an accepted callback ends the
 * attempt, returning the code, verifier and redirect URI as proof. The browser is started on the
 * message thread through a shared BrowserLaunch, which the attempt marks ended on every return so
 * a late launch does nothing. A built-in self-test drives the exchange over real loopback sockets
 * through an injected opener.
 */
#include "account/VeskBrowserAuthorizer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <thread>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "account/VeskBrowserCallback.h"
#include "account/VeskCredentialStore.h"
#include "platform/OpenUrl.h"
#include "platform/SecureRandom.h"

namespace quillfen::vesk
{

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The whole attempt, counted from opening the browser; once it passes, authorize reports offline.
constexpr auto kAttemptLimit = std::chrono::minutes (5);
// Limits how long one connection may take to send its request head, so a silent client holds up
// the listener for no longer than this.
constexpr auto kConnectionReadLimit = std::chrono::seconds (2);
// The poll interval for both the listener and a connection; it bounds how long a cancel waits
// before it is seen.
constexpr int kPollMs = 50;
constexpr int kWriteWaitMs = 100;
// The read stops once the text reaches 8192 bytes, so a request can end up holding up to 8192 +
// 1023 bytes; authorize refuses any request above 8192.
constexpr std::size_t kRequestLimit = 8192;
constexpr std::size_t kReadSize = 1024;
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kEncodedSecretLength = browsercallback::kCodeLength;

constexpr const char* kLoopbackAddress = "127.0.0.1";
constexpr std::string_view kSignInPagePath = "/vesk-connect.html";
constexpr std::string_view kCallbackPath = "/quillfen-auth";
constexpr std::string_view kAcceptedBody = "QuillFen Audio VESK received your sign-in. You can return to the app.";
constexpr std::string_view kRefusedBody =
    "This sign-in link was not accepted. Return to QuillFen Audio VESK and try again.";

using browsercallback::isCode;
using browsercallback::readCallback;

/** What the attempt shares with the browser launch posted to the message thread, which may run
    after the attempt has ended. */
struct BrowserLaunch
{
    // Cleared by AttemptEnd when authorize returns; the posted launch checks it before opening
    // anything.
    std::atomic<bool> attemptActive { true };
    // Set by the launch when the browser cannot be started; the wait loop polls it and ends the
    // attempt as offline.
    std::atomic<bool> failed { false };
};

//==============================================================================
// PKCE and random values

/** RFC 4648 section 5 without padding. */
std::string base64Url (const std::uint8_t* bytes, std::size_t size)
{
    // EVP_EncodeBlock writes 4 characters for every 3 bytes (padded) and a terminating zero.
    std::string text (4 * ((size + 2) / 3) + 1, '\0');
    // For 32 bytes the buffer holds 4 * 11 + 1 = 45 characters; EVP_EncodeBlock writes 44 with one
    // '=' pad, the resize drops the terminator, and the erase below leaves 43.
    const auto written =
        EVP_EncodeBlock (reinterpret_cast<unsigned char*> (text.data()), bytes, static_cast<int> (size));
    // A negative return, meaning failure, leaves the result empty.
    text.resize (written > 0 ? static_cast<std::size_t> (written) : 0);

    for (auto& c : text)
    {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    text.erase (std::remove (text.begin(), text.end(), '='), text.end());
    return text;
}

/** 32 random bytes as 43 URL-safe characters, or empty when the kernel cannot supply them. */
std::string randomSecret()
{
    std::array<std::uint8_t, kSecretBytes> bytes {};
    std::string text;
    if (platform::fillSecureRandom (bytes.data(), bytes.size()))
        text = base64Url (bytes.data(), bytes.size());
    // The raw bytes are wiped whether or not they were filled; only their encoding leaves the
    // function.
    OPENSSL_cleanse (bytes.data(), bytes.size());
    return text;
}

/** The S256 challenge of a verifier; empty if the digest cannot be computed. */
std::string challengeFor (std::string_view verifier)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    // SHA-256 yields 32 bytes; a failed digest or any other length gives the empty challenge,
    // which authorize treats as offline.
    if (EVP_Digest (verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1
        || length != 32)
        return {};
    return base64Url (digest.data(), length);
}

//==============================================================================
// The connection

/** Reads one request for at most 2 seconds and 8192 bytes (plus one read), up to its empty line;
    stops early on `cancel`, at the attempt's deadline, on a wait error or at the end of input. */
std::string readRequest (juce::StreamingSocket& connection, const std::atomic<bool>& cancel,
                         Clock::time_point attemptDeadline)
{
    std::string text;
    text.reserve (kRequestLimit + kReadSize); // never reallocated, so no stray copy is left behind
    std::array<char, kReadSize> buffer {};
    const auto connectionDeadline = Clock::now() + kConnectionReadLimit;

    // The header end is searched in the whole text each turn, so a blank line split across two
    // reads is still found.
    while (! cancel && Clock::now() < attemptDeadline && Clock::now() < connectionDeadline
           && text.size() < kRequestLimit && text.find ("\r\n\r\n") == std::string::npos)
    {
        const auto ready = connection.waitUntilReady (true, kPollMs);
        if (ready < 0)
            break;
        // A timeout loops back to re-check cancel and both deadlines, which is what lets a stalled
        // client be abandoned within about one poll of a cancel.
        if (ready == 0)
            continue;

        // The buffer is zeroed before each read and wiped at the end, so no request bytes, which
        // carry the code, stay behind in it.
        buffer.fill (0);
        const auto got = connection.read (buffer.data(), static_cast<int> (buffer.size()), false);
        // Zero means the peer closed and a negative value a read error; either ends the read with
        // whatever has arrived.
        if (got < 1)
            break;
        text.append (buffer.data(), static_cast<std::size_t> (got));
    }

    OPENSSL_cleanse (buffer.data(), buffer.size());
    return text;
}

/** The whole reply in one write, only when the connection is ready for it within 100 ms. */
void respond (juce::StreamingSocket& connection, bool accepted)
{
    const std::string_view body = accepted ? kAcceptedBody : kRefusedBody;
    std::string reply = accepted ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
    reply += "Content-Type: text/plain; charset=utf-8\r\n"
             "Cache-Control: no-store\r\n"
             "Referrer-Policy: no-referrer\r\n"
             "Content-Security-Policy: default-src 'none'\r\n"
             "X-Content-Type-Options: nosniff\r\n"
             "Connection: close\r\n"
             "Content-Length: ";
    // Content-Length counts the body bytes, so the browser knows where the reply ends before the
    // connection closes.
    reply += std::to_string (body.size());
    reply += "\r\n\r\n";
    reply += body;

    // MSG_NOSIGNAL: a client that hangs up early must not raise SIGPIPE in the application.
    if (connection.waitUntilReady (false, kWriteWaitMs) == 1)
        (void) ::send (connection.getRawSocketHandle(), reply.data(), reply.size(), MSG_NOSIGNAL);
}

//==============================================================================

/** Posts the launch of the default browser to the message thread; false when it cannot be posted
    (no message manager). The launch does nothing once the attempt has ended, and reports a browser
    that could not be started into `launch`. */
bool postBrowserLaunch (const juce::URL& url, const std::shared_ptr<BrowserLaunch>& launch)
{
    // The lambda holds its own shared_ptr to launch, so the flags stay valid even when the message
    // thread runs it after authorize has returned.
    return juce::MessageManager::callAsync ([url, launch] {
        // An attempt that has already returned, whether cancelled, timed out or accepted, opens no
        // browser.
        if (! launch->attemptActive)
            return;

        // Failure can arrive two ways, from the return value when starting fails at once and
        // through the callback when opening fails later; both only set failed.
        const auto started = platform::openUrlInBrowser (url.toString (true).toStdString(), [launch] (bool opened) {
            if (! opened)
                launch->failed = true;
        });
        if (! started)
            launch->failed = true;
    });
}

} // namespace

//==============================================================================
JuceVeskBrowserAuthorizer::JuceVeskBrowserAuthorizer (Opener openerToUse)
    : opener (std::move (openerToUse))
{
}

VeskBrowserAuthorization JuceVeskBrowserAuthorizer::authorize (std::string_view origin,
                                                               const std::atomic<bool>& cancel)
{
    // none marks a cancel and offline every other failure; both carry an empty proof.
    const VeskBrowserAuthorization offline { VeskSignInOutcome::offline, {} };
    const VeskBrowserAuthorization cancelled { VeskSignInOutcome::none, {} };

    if (cancel)
        return cancelled;

    auto launch = std::make_shared<BrowserLaunch>();
    std::string verifier = randomSecret();
    std::string state = randomSecret();

    struct AttemptEnd
    {
        BrowserLaunch& launch;
        std::string& verifier;
        std::string& state;

        // Runs on every return, including the successful one: that return copies verifier into the
        // result before this wipe clears the local.
        ~AttemptEnd()
        {
            launch.attemptActive = false;
            clearVeskSecret (verifier);
            clearVeskSecret (state);
        }
    } attemptEnd { *launch, verifier, state };

    // A secret is empty when fillSecureRandom failed.
    if (verifier.empty() || state.empty())
        return offline;

    juce::StreamingSocket listener;
    // Port 0 lets the system choose a free port; binding to the loopback address keeps the
    // listener off other interfaces.
    if (! listener.createListener (0, kLoopbackAddress))
        return offline;

    const auto port = listener.getBoundPort();
    // Any port below 1024 ends the attempt as offline.
    if (port < 1024)
        return offline;

    const auto challenge = challengeFor (verifier);
    if (challenge.empty())
        return offline;

    const auto redirectUri = "http://" + std::string (kLoopbackAddress) + ":" + std::to_string (port)
                             + std::string (kCallbackPath);
    const auto pageAddress = std::string (origin) + std::string (kSignInPagePath);
    const auto pageUrl = juce::URL (juce::String::fromUTF8 (pageAddress.data(), static_cast<int> (pageAddress.size())));
    // Only state and the challenge travel in the page address; the verifier leaves this function
    // solely in the returned proof.
    const auto signInUrl = pageUrl.withParameter ("redirect_uri", juce::String (redirectUri))
                               .withParameter ("state", juce::String (state))
                               .withParameter ("code_challenge", juce::String (challenge))
                               .withParameter ("code_challenge_method", "S256");

    // An injected opener replaces the message-thread launch; the self-test uses it to play the
    // browser.
    const auto opened = opener ? opener (signInUrl) : postBrowserLaunch (signInUrl, launch);
    if (! opened)
        return offline;

    const auto deadline = Clock::now() + kAttemptLimit;

    for (;;)
    {
        // Cancel is checked first each turn, so it wins over a deadline reached at the same
        // moment.
        if (cancel)
            return cancelled;
        if (Clock::now() >= deadline || launch->failed)
            return offline;

        const auto ready = listener.waitUntilReady (true, kPollMs);
        if (ready < 0)
            return offline;
        if (ready == 0)
            continue;

        // The unique_ptr closes each connection at the end of its turn, after the reply has been
        // sent.
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection == nullptr)
            continue;

        auto request = readRequest (*connection, cancel, deadline);
        if (cancel)
        {
            clearVeskSecret (request);
            return cancelled; // the connection closes unanswered
        }

        // A request over 8192 bytes is refused unparsed; otherwise readCallback yields the code
        // only for a callback matching state and port, and empty for anything else.
        auto code = request.size() > kRequestLimit ? std::string {} : readCallback (request, state, port);
        clearVeskSecret (request);
        // A refused request is answered 400 and the loop keeps listening, so a stray or forged
        // connection does not end the attempt.
        respond (*connection, ! code.empty());

        if (! code.empty())
            return { VeskSignInOutcome::signedIn, { std::move (code), verifier, redirectUri } };
    }
}

//==============================================================================
// The review

namespace
{

constexpr std::string_view kReviewOrigin = "https://accounts.vesk-review.test";

std::string parameterOf (const juce::URL& url, const char* name)
{
    // The value of the first parameter with that name, or empty when none has it.
    const auto index = url.getParameterNames().indexOf (name);
    return index < 0 ? std::string {} : url.getParameterValues()[index].toStdString();
}

int portOf (const std::string& redirectUri)
{
    return juce::String (redirectUri)
        .fromFirstOccurrenceOf (juce::String (kLoopbackAddress) + ":", false, false)
        .upToFirstOccurrenceOf ("/", false, false)
        .getIntValue();
}

/** Plays the browser's redirect once; returns what was read of the reply (up to 1024 bytes), or
    empty when the connection or the reply failed. */
std::string sendCallback (int port, std::string_view code, std::string_view state)
{
    juce::StreamingSocket socket;
    if (! socket.connect (kLoopbackAddress, port, 2000))
        return {};

    // Mimics the browser's redirect: the callback path with code and state, and a Host header
    // naming the loopback port, which readCallback checks.
    const auto request = "GET /quillfen-auth?code=" + std::string (code) + "&state=" + std::string (state)
                         + " HTTP/1.1\r\nHost: " + kLoopbackAddress + ":" + std::to_string (port) + "\r\n\r\n";
    if (socket.write (request.data(), static_cast<int> (request.size())) != static_cast<int> (request.size()))
        return {};
    if (socket.waitUntilReady (true, 2000) != 1)
        return {};

    std::array<char, kReadSize> buffer {};
    const auto got = socket.read (buffer.data(), static_cast<int> (buffer.size()), false);
    return got > 0 ? std::string (buffer.data(), static_cast<std::size_t> (got)) : std::string {};
}

bool startsWith (std::string_view text, std::string_view start)
{
    return text.substr (0, start.size()) == start;
}

/** A forged callback is answered 400 and the attempt goes on; the genuine one signs in. */
bool reviewCompleteExchange()
{
    // Both callbacks send the same code and differ only in state, so the 400 then 200 shows that
    // state alone decides acceptance.
    const std::string fixtureCode (kEncodedSecretLength, 'K');
    const std::string forgedState (kEncodedSecretLength, 'F');
    std::atomic<bool> cancel { false };
    std::string recordedRedirect, recordedChallenge, forgedReply, genuineReply;
    std::thread browser;

    JuceVeskBrowserAuthorizer authorizer ([&] (const juce::URL& url) {
        recordedRedirect = parameterOf (url, "redirect_uri");
        recordedChallenge = parameterOf (url, "code_challenge");
        const auto sentState = parameterOf (url, "state");
        const auto port = portOf (recordedRedirect);
        // std::thread throws when it cannot start a thread; returning false then makes authorize
        // report offline, which fails the check.
        try
        {
            // The thread captures locals by reference; join follows authorize's return before any
            // of them is read.
            browser = std::thread ([&, port, sentState] {
                forgedReply = sendCallback (port, fixtureCode, forgedState);
                // A failed send sets cancel so authorize returns at once instead of waiting out
                // the five-minute limit.
                if (forgedReply.empty())
                {
                    cancel = true;
                    return;
                }
                genuineReply = sendCallback (port, fixtureCode, sentState);
                if (genuineReply.empty())
                    cancel = true;
            });
        }
        catch (...)
        {
            return false;
        }
        return true;
    });

    auto result = authorizer.authorize (kReviewOrigin, cancel);
    if (browser.joinable())
        browser.join();

    // Besides the code and redirect, the verifier must hash to the challenge that was sent in the
    // page address, tying the proof to this attempt.
    const auto passed = result.outcome == VeskSignInOutcome::signedIn && result.proof.code == fixtureCode
                        && result.proof.redirectUri == recordedRedirect && isCode (result.proof.codeVerifier)
                        && challengeFor (result.proof.codeVerifier) == recordedChallenge
                        && startsWith (forgedReply, "HTTP/1.1 400 Bad Request\r\n")
                        && startsWith (genuineReply, "HTTP/1.1 200 OK\r\n");
    clearVeskSecret (result.proof.code);
    clearVeskSecret (result.proof.codeVerifier);
    return passed;
}

/** A client that sends "GET /" and stalls must not hold up a cancel. */
bool reviewCancelDuringStalledConnection()
{
    std::atomic<bool> cancel { false };
    std::atomic<bool> stalled { false };
    std::thread client;

    JuceVeskBrowserAuthorizer authorizer ([&] (const juce::URL& url) {
        const auto port = portOf (parameterOf (url, "redirect_uri"));
        try
        {
            client = std::thread ([&, port] {
                juce::StreamingSocket socket;
                if (socket.connect (kLoopbackAddress, port, 1000))
                    stalled = socket.write ("GET /", 5) == 5;
                std::this_thread::sleep_for (100ms);
                // The cancel comes while authorize is still inside readRequest on the stalled
                // connection.
                cancel = true;
            });
        }
        catch (...)
        {
            return false;
        }
        return true;
    });

    const auto started = Clock::now();
    const auto result = authorizer.authorize (kReviewOrigin, cancel);
    const auto elapsed = Clock::now() - started;
    if (client.joinable())
        client.join();

    // Finishing under 2 s shows the cancel cut the read short, rather than the two-second
    // connection limit ending it.
    return stalled && result.outcome == VeskSignInOutcome::none && elapsed < 2s;
}

} // namespace

bool JuceVeskBrowserAuthorizer::runReview()
{
    bool passed = true;
    // Every check runs even after a failure; the result is true only when all passed.
    const auto check = [&passed] (bool ok) { passed = passed && ok; };

    // RFC 7636, Appendix B.
    check (challengeFor ("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")
           == "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    {
        const std::string code (kEncodedSecretLength, 'C');
        const std::string state (kEncodedSecretLength, 'S');
        const std::string otherState (kEncodedSecretLength, 'T');
        const std::string request =
            "GET /quillfen-auth?code=" + code + "&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1:54321\r\n\r\n";
        const auto withHeader = [&request] (std::string_view line) {
            auto changed = request;
            // Inserting at size - 2 places the extra line after the Host line's CRLF and before
            // the blank line's CRLF, so it becomes one more header.
            changed.insert (request.size() - 2, line);
            return changed;
        };

        check (readCallback (request, state, 54321) == code);
        // The same request must be refused under another state, another port, with bytes after the
        // head, with a second Host line, or with Transfer-Encoding.
        check (readCallback (request, otherState, 54321).empty());
        check (readCallback (request, state, 54322).empty());
        check (readCallback (request + "extra", state, 54321).empty());
        check (readCallback (withHeader ("Host: 127.0.0.1:54321\r\n"), state, 54321).empty());
        check (readCallback (withHeader ("Transfer-Encoding: chunked\r\n"), state, 54321).empty());
    }

    check (reviewCompleteExchange());

    {
        // A cancel set before the call returns none without listening.
        std::atomic<bool> cancel { true };
        JuceVeskBrowserAuthorizer authorizer ([] (const juce::URL&) { return true; });
        check (authorizer.authorize (kReviewOrigin, cancel).outcome == VeskSignInOutcome::none);
    }
    {
        std::atomic<bool> cancel { false };
        JuceVeskBrowserAuthorizer authorizer ([] (const juce::URL&) { return false; });
        // An opener that fails to open ends the attempt as offline.
        check (authorizer.authorize (kReviewOrigin, cancel).outcome == VeskSignInOutcome::offline);
    }

    check (reviewCancelDuringStalledConnection());

    // The result is printed and flushed so it shows even if the process ends right after.
    std::printf ("Vesk browser authorization review: %s\n", passed ? "PASS" : "FAIL");
    std::fflush (stdout);
    return passed;
}

} // namespace quillfen::vesk
