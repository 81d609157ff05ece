#include "account/JuceServiceHttpTransport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string_view>
#include <thread>

#include <juce_core/juce_core.h>
#include <openssl/crypto.h>

#include "account/VeskCredentialStore.h"

namespace quillfen::transport
{
namespace
{

constexpr std::int64_t kLongestTimeoutMs = 60000;
constexpr std::uint64_t kLargestResponseCap = 65536;
constexpr std::int64_t kLongestRetryAfterSeconds = 30;
constexpr int kReadChunkBytes = 4096;
constexpr auto kWatchdogPoll = std::chrono::milliseconds (5);

// JUCE hands the stream's timeout to libcurl both as its connect timeout and as a low-speed limit
// (100 bytes per second over the same number of seconds). Given the request's connect timeout, a
// slow but live reply would be cut after a few seconds; given the overall deadline plus this margin,
// neither curl limit can end the exchange before the watchdog's deadline does.
constexpr std::int64_t kCurlLimitMarginMs = 1000;

bool isHttpsOrigin (std::string_view origin)
{
    constexpr std::string_view scheme = "https://";
    if (origin.size() <= scheme.size() || origin.substr (0, scheme.size()) != scheme || origin.back() == '/')
        return false;
    if (origin.find ('\\') != std::string_view::npos)
        return false;
    return origin.find_first_of (std::string_view ("/@?# \t\r\n", 9), scheme.size()) == std::string_view::npos;
}

bool isPlainLoopbackOrigin (std::string_view origin)
{
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (origin.size() <= prefix.size() || origin.size() > prefix.size() + 5
        || origin.substr (0, prefix.size()) != prefix)
        return false;
    const auto port = origin.substr (prefix.size());
    return std::all_of (port.begin(), port.end(), [] (char c) { return c >= '0' && c <= '9'; });
}

bool isVeskAccountPath (const HttpRequest& request)
{
    if (request.method == HttpMethod::get)
        return request.path == "/api/vesk-catalog" && request.body.empty() && request.bearerToken.empty();

    if (request.method != HttpMethod::post)
        return false;

    static constexpr std::array<std::string_view, 9> postPaths {
        "/api/vesk/token",    "/api/vesk/session",   "/api/vesk/logout",
        "/api/vesk/download", "/api/vesk/refresh",   "/api/vesk/web-link",
        "/api/vesk/messages", "/api/account/signup", "/api/account/confirmation/resend",
    };
    return std::find (postPaths.begin(), postPaths.end(), request.path) != postPaths.end();
}

std::int64_t retryAfterMilliseconds (const juce::StringPairArray& headers)
{
    const auto text = headers["Retry-After"].trim().toStdString();
    if (text.empty())
        return -1;

    std::int64_t seconds = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, seconds, 10);
    if (error != std::errc() || stop != end || seconds < 0)
        return -1;
    return std::min (seconds, kLongestRetryAfterSeconds) * 1000;
}

HttpResponse bareResponse (HttpTransportError error)
{
    HttpResponse response;
    response.error = error;
    return response;
}

HttpResponse invalidResponse (int status)
{
    auto response = bareResponse (HttpTransportError::invalidResponse);
    response.status = status;
    return response;
}

//==============================================================================
/** Cancels the stream when the caller's cancel flag is set or the deadline passes. */
class StreamWatchdog
{
public:
    StreamWatchdog (juce::WebInputStream& streamToWatch, const std::atomic<bool>& cancelFlag, std::int64_t timeoutMs)
        : stream (streamToWatch)
        , cancel (cancelFlag)
        , deadline (std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs))
    {
        // Without a thread (the process is out of them) nothing may be sent: isRunning tells.
        try
        {
            thread = std::thread ([this] { run(); });
        }
        catch (...)
        {
        }
    }

    ~StreamWatchdog()
    {
        stop.store (true);
        if (thread.joinable())
            thread.join();
    }

    bool timedOut() const { return timedOutFlag.load (std::memory_order_acquire); }

    bool isRunning() const { return thread.joinable(); }

private:
    void run()
    {
        for (;;)
        {
            if (stop.load())
                return;
            if (cancel.load())
            {
                stream.cancel();
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline)
            {
                timedOutFlag.store (true, std::memory_order_release);
                stream.cancel();
                return;
            }
            std::this_thread::sleep_for (kWatchdogPoll);
        }
    }

    juce::WebInputStream& stream;
    const std::atomic<bool>& cancel;
    const std::chrono::steady_clock::time_point deadline;
    std::atomic<bool> stop { false };
    std::atomic<bool> timedOutFlag { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (StreamWatchdog)
};

HttpResponse stoppedResponse (const std::atomic<bool>& cancel, const StreamWatchdog& watchdog)
{
    if (cancel.load())
        return bareResponse (HttpTransportError::cancelled);
    if (watchdog.timedOut())
        return bareResponse (HttpTransportError::timedOut);
    return bareResponse (HttpTransportError::network);
}

struct BodyWipe
{
    std::string& body;
    std::array<char, kReadChunkBytes>& buffer;

    ~BodyWipe()
    {
        vesk::clearVeskSecret (body);
        OPENSSL_cleanse (buffer.data(), buffer.size());
    }
};

juce::String extraHeaders (const HttpRequest& request)
{
    juce::String block;
    block << "Content-Type: application/json\r\n"
          << "Accept: application/json\r\n";
    if (request.sendOrigin)
        block << "Origin: " << juce::String::fromUTF8 (request.origin.data(), (int) request.origin.size()) << "\r\n";
    if (! request.bearerToken.empty())
        block << "Authorization: Bearer "
              << juce::String::fromUTF8 (request.bearerToken.data(), (int) request.bearerToken.size()) << "\r\n";
    return block;
}

} // namespace

//==============================================================================
bool JuceServiceHttpTransport::allowsRequest (const HttpRequest& request) const
{
    if (! request.httpsOnly || request.followRedirects)
        return false;

    const bool originAllowed =
        isHttpsOrigin (request.origin)
        || (originPolicy == OriginPolicy::httpsOrLoopbackForTests && isPlainLoopbackOrigin (request.origin));
    if (! originAllowed || ! isVeskAccountPath (request))
        return false;

    return request.contentType == "application/json" && request.connectTimeoutMs > 0
           && request.connectTimeoutMs <= request.timeoutMs && request.timeoutMs <= kLongestTimeoutMs
           && request.maxResponseBytes > 0 && request.maxResponseBytes <= kLargestResponseCap;
}

HttpResponse JuceServiceHttpTransport::perform (const HttpRequest& request, const std::atomic<bool>& cancel)
{
    if (cancel.load())
        return bareResponse (HttpTransportError::cancelled);
    if (! allowsRequest (request))
        return bareResponse (HttpTransportError::refused);

    const bool post = request.method == HttpMethod::post;
    const auto address = request.origin + request.path;
    auto url = juce::URL (juce::String::fromUTF8 (address.data(), (int) address.size()));
    // An empty body is sent as an empty POST without this step (JUCE copies an empty block through
    // a null pointer).
    if (post && ! request.body.empty())
        url = url.withPOSTData (juce::MemoryBlock (request.body.data(), request.body.size()));

    juce::WebInputStream stream (url, post);
    stream.withCustomRequestCommand (post ? "POST" : "GET")
        .withExtraHeaders (extraHeaders (request))
        .withConnectionTimeout (static_cast<int> (request.timeoutMs + kCurlLimitMarginMs))
        .withNumRedirectsToFollow (0);

    // Declared after the stream, so it is stopped and joined before the stream is destroyed.
    const StreamWatchdog watchdog (stream, cancel, request.timeoutMs);
    if (! watchdog.isRunning())
        return bareResponse (HttpTransportError::network); // no deadline or cancel could be enforced

    // connect() also returns true when no reply came: a status of 0 or the error state tell.
    if (! stream.connect (nullptr) || stream.isError() || stream.getStatusCode() <= 0)
        return stoppedResponse (cancel, watchdog);

    const auto status = stream.getStatusCode();
    const auto headers = stream.getResponseHeaders();
    if (! headers["Content-Type"].trim().startsWithIgnoreCase ("application/json"))
        return invalidResponse (status);

    const auto cap = request.maxResponseBytes;
    const auto announced = stream.getTotalLength();
    if (announced >= 0 && static_cast<std::uint64_t> (announced) > cap)
        return invalidResponse (status);

    // Replies carry tokens: the copies held here are overwritten on every exit (a returned body
    // has been moved out by then).
    std::string body;
    std::array<char, kReadChunkBytes> buffer {};
    const BodyWipe wipe { body, buffer };
    if (announced > 0)
        body.reserve (static_cast<std::size_t> (announced));

    for (;;)
    {
        if (cancel.load() || watchdog.timedOut())
        {
            stream.cancel();
            return stoppedResponse (cancel, watchdog);
        }
        if (stream.isExhausted())
            break;

        // One byte more than the room left, so a body one byte over the cap shows on this read.
        const auto room = cap - body.size();
        const auto wanted = static_cast<int> (std::min<std::uint64_t> (kReadChunkBytes, room + 1));
        const auto got = stream.read (buffer.data(), wanted);
        if (got < 0)
            return stoppedResponse (cancel, watchdog);
        if (got == 0)
            break;
        if (static_cast<std::uint64_t> (got) > room)
            return invalidResponse (status);
        body.append (buffer.data(), static_cast<std::size_t> (got));
    }

    // The stream ends the same way after a complete body, a cancel and a transfer error; only the
    // flags, its error state and the announced length tell a complete body from a cut one.
    if (cancel.load() || watchdog.timedOut() || stream.isError()
        || (announced >= 0 && body.size() != static_cast<std::uint64_t> (announced)))
        return stoppedResponse (cancel, watchdog);

    HttpResponse response;
    response.error = HttpTransportError::none;
    response.status = status;
    response.body = std::move (body);
    response.retryAfterMs = retryAfterMilliseconds (headers);
    return response;
}

} // namespace quillfen::transport
