// Test helpers for the browser sign-in: a plain-socket loopback client that plays the browser (or
// an attacker), the exact replies, and a harness that runs one authorize call on its own thread.
#pragma once

#include <algorithm>
#include <cctype>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <openssl/evp.h>

#include "account/VeskBrowserAuthorizer.h"
#include "support/NoNewThreads.h"

namespace vesk_test
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr std::string_view kOrigin = "https://accounts.vesk-tests.test";

// The replies, byte for byte, as the browser must see them.
inline const std::string kAcceptedReply = "HTTP/1.1 200 OK\r\n"
                                          "Content-Type: text/plain; charset=utf-8\r\n"
                                          "Cache-Control: no-store\r\n"
                                          "Referrer-Policy: no-referrer\r\n"
                                          "Content-Security-Policy: default-src 'none'\r\n"
                                          "X-Content-Type-Options: nosniff\r\n"
                                          "Connection: close\r\n"
                                          "Content-Length: 69\r\n"
                                          "\r\n"
                                          "QuillFen Audio VESK received your sign-in. You can return to the app.";

inline const std::string kRefusedReply =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "Content-Length: 80\r\n"
    "\r\n"
    "This sign-in link was not accepted. Return to QuillFen Audio VESK and try again.";

//==============================================================================
// Plain loopback sockets

/** A connected socket to 127.0.0.1:port, or -1 (errno kept). */
inline int connectLoopback (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<std::uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        const auto error = errno;
        ::close (fd);
        errno = error;
        return -1;
    }
    return fd;
}

inline bool sendAll (int fd, std::string_view bytes)
{
    while (! bytes.empty())
    {
        const auto sent = ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix (static_cast<std::size_t> (sent));
    }
    return true;
}

/** Everything the peer sends until it closes (or resets) the connection, or until `limit`. */
inline std::string readUntilClosed (int fd, std::chrono::milliseconds limit = 30s)
{
    std::string received;
    const auto deadline = Clock::now() + limit;
    std::array<char, 4096> buffer {};
    while (Clock::now() < deadline)
    {
        pollfd waiting { fd, POLLIN, 0 };
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now());
        if (::poll (&waiting, 1, static_cast<int> (std::max<long long> (1, left.count()))) <= 0)
            continue;
        const auto got = ::recv (fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        received.append (buffer.data(), static_cast<std::size_t> (got));
    }
    return received;
}

/** Sends a request on a new connection and returns the whole reply ("" when none came). With
    `endWriting` the client then half-closes, as a client that has nothing more to say. With
    `splitAt` the request goes out in two writes, the first of that many bytes, 200 ms apart. */
inline std::string askListener (int port, std::string_view request, bool endWriting = false,
                                std::size_t splitAt = 0)
{
    const int fd = connectLoopback (port);
    if (fd < 0)
        return "(connect failed)";
    std::string reply = "(send failed)";
    bool sent = true;
    if (splitAt > 0 && splitAt < request.size())
    {
        sent = sendAll (fd, request.substr (0, splitAt));
        request.remove_prefix (splitAt);
        std::this_thread::sleep_for (200ms);
    }
    if (sent && sendAll (fd, request))
    {
        if (endWriting)
            ::shutdown (fd, SHUT_WR);
        reply = readUntilClosed (fd);
    }
    ::close (fd);
    return reply;
}

inline bool connectionRefused (int port)
{
    const int fd = connectLoopback (port);
    if (fd >= 0)
    {
        ::close (fd);
        return false;
    }
    return errno == ECONNREFUSED;
}

//==============================================================================
// The sign-in page and callbacks

struct SignInPage
{
    std::string pageAddress; // without the query
    std::vector<std::string> parameterNames;
    std::string redirectUri, state, challenge, method;
    int port = 0;
};

inline SignInPage readSignInPage (const juce::URL& url)
{
    SignInPage page;
    page.pageAddress = url.toString (false).toStdString();
    const auto names = url.getParameterNames();
    const auto values = url.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
    {
        const auto name = names[i].toStdString();
        const auto value = values[i].toStdString();
        page.parameterNames.push_back (name);
        if (name == "redirect_uri")
            page.redirectUri = value;
        else if (name == "state")
            page.state = value;
        else if (name == "code_challenge")
            page.challenge = value;
        else if (name == "code_challenge_method")
            page.method = value;
    }
    page.port = juce::String (page.redirectUri)
                    .fromFirstOccurrenceOf ("http://127.0.0.1:", false, false)
                    .upToFirstOccurrenceOf ("/", false, false)
                    .getIntValue();
    return page;
}

inline const std::string kCode = "Code_with-all-kinds0f-characters-9876543210"; // 43 characters

inline std::string callbackRequest (const SignInPage& page, std::string_view code = kCode)
{
    return "GET /quillfen-auth?code=" + std::string (code) + "&state=" + page.state
           + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (page.port) + "\r\n\r\n";
}

inline bool isUrlSafe43 (std::string_view text)
{
    return text.size() == 43 && std::all_of (text.begin(), text.end(), [] (char c) {
               return std::isalnum (static_cast<unsigned char> (c)) != 0 || c == '-' || c == '_';
           });
}

/** The S256 challenge computed independently: SHA-256, Base64, then the URL-safe substitutions. */
inline std::string s256Challenge (std::string_view verifier)
{
    std::array<unsigned char, 32> digest {};
    unsigned int length = 0;
    EVP_Digest (verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
    std::array<char, 64> encoded {};
    EVP_EncodeBlock (reinterpret_cast<unsigned char*> (encoded.data()), digest.data(), 32);
    std::string text (encoded.data());
    std::replace (text.begin(), text.end(), '+', '-');
    std::replace (text.begin(), text.end(), '/', '_');
    text.erase (std::remove (text.begin(), text.end(), '='), text.end());
    return text;
}

//==============================================================================

/** One authorize call on its own thread, with an opener that records the sign-in page and
    answers `openerResult`. The destructor cancels and joins, so a failed test never hangs. */
class AuthorizeRun
{
public:
    explicit AuthorizeRun (bool openerResult = true, bool startCancelled = false)
        : cancel (startCancelled)
        , authorizer ([this, openerResult] (const juce::URL& url) {
            opened.set_value (readSignInPage (url));
            return openerResult;
        })
    {
        worker = std::thread ([this] {
            startedAt = Clock::now();
            auto outcome = authorizer.authorize (kOrigin, cancel);
            endedAt = Clock::now();
            finished.set_value (std::move (outcome));
        });
    }

    ~AuthorizeRun()
    {
        cancel = true;
        if (worker.joinable())
            worker.join();
    }

    /** The page the opener was given; an empty page (port 0) when it was not called in time. */
    SignInPage page (std::chrono::milliseconds limit = 30s)
    {
        if (! pageRead)
        {
            pageRead = true;
            if (openedPage.wait_for (limit) == std::future_status::ready)
                lastPage = openedPage.get();
        }
        return lastPage;
    }

    bool openerCalled()
    {
        return pageRead ? lastPage.port != 0 : openedPage.wait_for (0s) == std::future_status::ready;
    }

    /** The result; cancels the attempt (and fails the test) when it has not ended within `limit`. */
    quillfen::vesk::VeskBrowserAuthorization result (std::chrono::milliseconds limit = 60s)
    {
        if (resultFuture.wait_for (limit) != std::future_status::ready)
        {
            ADD_FAILURE() << "authorize did not return in time";
            cancel = true;
        }
        auto outcome = resultFuture.get();
        worker.join();
        return outcome;
    }

    Clock::duration duration() const { return endedAt - startedAt; }

    std::atomic<bool> cancel;

private:
    std::promise<SignInPage> opened;
    std::future<SignInPage> openedPage = opened.get_future();
    std::promise<quillfen::vesk::VeskBrowserAuthorization> finished;
    std::future<quillfen::vesk::VeskBrowserAuthorization> resultFuture = finished.get_future();
    bool pageRead = false;
    SignInPage lastPage;
    Clock::time_point startedAt, endedAt;
    quillfen::vesk::JuceVeskBrowserAuthorizer authorizer;
    std::thread worker;
};

using quillfen::test::runWithoutSockets;

} // namespace vesk_test
