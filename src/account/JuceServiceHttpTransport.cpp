/*
 * Sends one request to the account service through the platform HTTP exchange, but only after it
 * passes a fixed policy: an https origin (or a loopback origin under the test policy), an
 * allow-listed method and path, a JSON content type, and timeouts and a reply cap within limits.
 * `perform` builds the exchange, then hands it a receiver whose head callback rejects non-JSON or
 * oversized replies and whose body callback enforces the cap piece by piece. A `SecretsWipe`
 * overwrites the reply body and the header lines on every exit. The result is mapped in order: a
 * rejected reply first, then an incomplete, cancelled or short exchange, and only then a complete
 * response.
 */
#include "account/JuceServiceHttpTransport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

#include <openssl/crypto.h>

#include "account/VeskCredentialStore.h"
#include "platform/HttpExchange.h"

namespace quillfen::transport
{
namespace
{

using Clock = std::chrono::steady_clock;

// Upper bound `allowsRequest` puts on `request.timeoutMs`, the overall deadline in milliseconds.
constexpr std::int64_t kLongestTimeoutMs = 60000;
// Upper bound on `request.maxResponseBytes`; with the 16384 default a request passes.
constexpr std::uint64_t kLargestResponseCap = 65536;
// Clamp for a Retry-After header: a reply saying "120" gives 30000 ms.
constexpr std::int64_t kLongestRetryAfterSeconds = 30;
// Receive buffer size handed to the exchange for each read.
constexpr std::size_t kReadChunkBytes = 4096;

bool isHttpsOrigin (std::string_view origin)
{
    constexpr std::string_view scheme = "https://";
    if (origin.size() <= scheme.size() || origin.substr (0, scheme.size()) != scheme || origin.back() == '/')
        return false;
    if (origin.find ('\\') != std::string_view::npos)
        return false;
    // The explicit length 9 takes in the terminating NUL after the eight listed characters, so an
    // embedded NUL byte also makes the origin fail.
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

// A GET is allowed only for the catalog, and only with an empty body and no bearer token. A POST
// must name one of the nine paths exactly, so a query string fails the match. Any other method is
// refused.
bool isVeskAccountPath (const HttpRequest& request)
{
    if (request.method == HttpMethod::get)
        return request.path == "/api/vesk-catalog" && request.body.empty() && request.bearerToken.empty();

    if (request.method != HttpMethod::post)
        return false;

    static constexpr std::array<std::string_view, 9> postPaths{
        "/api/vesk/token",    "/api/vesk/session",   "/api/vesk/logout",
        "/api/vesk/download", "/api/vesk/refresh",   "/api/vesk/web-link",
        "/api/vesk/messages", "/api/account/signup", "/api/account/confirmation/resend",
    };
    return std::find (postPaths.begin(), postPaths.end(), request.path) != postPaths.end();
}

// Gives an empty view when the header is absent, so callers cannot tell an absent header from an
// empty one.
std::string_view headerValue (const platform::HttpReplyHead& head, std::string_view name)
{
    const auto* value = head.find (name);
    return value == nullptr ? std::string_view() : std::string_view (*value);
}

/** The Content-Type names JSON: "application/json" in any letter case, parameters allowed. */
bool isJsonContentType (std::string_view value)
{
    constexpr std::string_view json = "application/json";
    // Only the first 16 characters of the reply's value are compared, each lowered to ASCII lower
    // case, so "Application/JSON; charset=utf-8" matches.
    return value.size() >= json.size()
           && std::equal (json.begin(), json.end(), value.begin(),
                          [] (char expected, char c)
                          { return expected == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
}

// Gives -1 when the header is absent or is not a plain non-negative decimal count of seconds (an
// HTTP-date gives -1 too). Otherwise it gives the seconds clamped to 30, in milliseconds.
std::int64_t retryAfterMilliseconds (const platform::HttpReplyHead& head)
{
    const auto text = headerValue (head, "Retry-After");
    if (text.empty())
        return -1;

    std::int64_t seconds = 0;
    const auto* end = text.data() + text.size();
    // `from_chars` refuses a leading '+' or space, and `stop != end` refuses trailing text such as
    // "5s".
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

// Keeps the status line's code so the caller can still see what the server answered.
HttpResponse invalidResponse (int status)
{
    auto response = bareResponse (HttpTransportError::invalidResponse);
    response.status = status;
    return response;
}

/** An exchange that ended without a whole reply: the cancel flag first, then the deadline. */
HttpResponse stoppedResponse (const std::atomic<bool>& cancel, platform::HttpExchangeOutcome outcome)
{
    // The cancel flag is checked before the outcome, so a cancel that lands while the deadline
    // also passes is reported as cancelled.
    if (cancel.load() || outcome == platform::HttpExchangeOutcome::cancelled)
        return bareResponse (HttpTransportError::cancelled);
    if (outcome == platform::HttpExchangeOutcome::timedOut)
        return bareResponse (HttpTransportError::timedOut);
    return bareResponse (HttpTransportError::network);
}

/** Overwrites the reply body and the header lines (one carries the bearer token) on every exit. */
struct SecretsWipe
{
    std::string& body;
    std::vector<std::string>& headerLines;

    ~SecretsWipe()
    {
        vesk::clearVeskSecret (body);
        for (auto& line : headerLines)
            vesk::clearVeskSecret (line);
    }
};

// Always sends Content-Type and Accept, sends Origin only when `sendOrigin` is set, and appends
// Authorization last when there is a bearer token.
std::vector<std::string> headerLines (const HttpRequest& request)
{
    std::vector<std::string> lines{ "Content-Type: application/json", "Accept: application/json" };
    if (request.sendOrigin)
        lines.push_back ("Origin: " + request.origin);
    if (! request.bearerToken.empty())
    {
        // Built in place, so no unwiped temporary holds the token.
        auto& line = lines.emplace_back();
        // 22 is the length of "Authorization: Bearer ", so the line is allocated once and never
        // reallocates while it holds the token.
        line.reserve (22 + request.bearerToken.size());
        line.append ("Authorization: Bearer ").append (request.bearerToken);
    }
    return lines;
}

} // namespace

//==============================================================================
bool JuceServiceHttpTransport::allowsRequest (const HttpRequest& request) const
{
    // A request that permits plain http or redirects is refused outright, whatever its origin.
    if (! request.httpsOnly || request.followRedirects)
        return false;

    // A loopback origin counts only under the test policy; the default policy accepts https alone.
    const bool originAllowed =
        isHttpsOrigin (request.origin)
        || (originPolicy == OriginPolicy::httpsOrLoopbackForTests && isPlainLoopbackOrigin (request.origin));
    if (! originAllowed || ! isVeskAccountPath (request))
        return false;

    // Requires the exact content type and 0 < connect timeout ≤ overall timeout ≤ 60000 ms, with a
    // cap from 1 to 65536 bytes. The request defaults (3000, 8000, 16384) pass.
    return request.contentType == "application/json" && request.connectTimeoutMs > 0
           && request.connectTimeoutMs <= request.timeoutMs && request.timeoutMs <= kLongestTimeoutMs
           && request.maxResponseBytes > 0 && request.maxResponseBytes <= kLargestResponseCap;
}

HttpResponse JuceServiceHttpTransport::perform (const HttpRequest& request, const std::atomic<bool>& cancel)
{
    // Taken before the checks, so the deadline counts from the moment of the call.
    const auto start = Clock::now();
    if (cancel.load())
        return bareResponse (HttpTransportError::cancelled);
    if (! allowsRequest (request))
        return bareResponse (HttpTransportError::refused);

    const bool post = request.method == HttpMethod::post;
    platform::HttpExchangeRequest exchange;
    // The origin has no trailing slash (checked above) and each allowed path starts with '/', so
    // the join gives a single slash.
    exchange.url = request.origin + request.path;
    exchange.post = post;
    // Only a POST carries a body; `allowsRequest` already requires a GET's body to be empty.
    if (post)
        exchange.body = request.body;
    exchange.connectTimeout = std::chrono::milliseconds (request.connectTimeoutMs);
    exchange.deadline = start + std::chrono::milliseconds (request.timeoutMs);
    exchange.receiveBufferBytes = kReadChunkBytes;

    // Replies carry tokens: the copies held here are overwritten on every exit (a returned body
    // has been moved out by then).
    std::string body;
    exchange.headers = headerLines (request);
    // Declared after `body` and the headers, so it is destroyed first and overwrites them while
    // they are still alive.
    const SecretsWipe wipe{ body, exchange.headers };

    const auto cap = request.maxResponseBytes;
    int status = 0;
    bool invalid = false;
    // Holds the Content-Length when the reply gives one; the body must then match it exactly.
    std::optional<std::uint64_t> announced;
    std::int64_t retryAfterMs = -1;

    platform::HttpReceiver receiver;
    // Returning false stops the exchange before any body is read. A missing or non-JSON
    // Content-Type, or an announced length over the cap, marks the reply invalid.
    receiver.head = [&] (const platform::HttpReplyHead& head)
    {
        status = head.status;
        announced = head.contentLength;
        if (! isJsonContentType (headerValue (head, "Content-Type")) || (announced.has_value() && *announced > cap))
        {
            invalid = true;
            return false;
        }
        if (announced.has_value())
            body.reserve (static_cast<std::size_t> (*announced));
        retryAfterMs = retryAfterMilliseconds (head);
        return true;
    };
    // The body never exceeds the cap, so `cap - body.size()` cannot underflow. With a cap of 16384
    // and 16000 bytes read, a 500-byte piece fails because 500 > 384.
    receiver.body = [&] (std::string_view piece)
    {
        // A piece that would take the body past the cap shows a reply over the cap at once.
        if (piece.size() > cap - body.size())
        {
            invalid = true;
            return false;
        }
        body.append (piece);
        return true;
    };

    const auto outcome = platform::runHttpExchange (exchange, cancel, receiver);
    // Checked first because an invalid reply is what stopped the exchange, and its outcome is then
    // not complete.
    if (invalid)
        return invalidResponse (status);
    // A body shorter than the announced length counts as a stopped exchange, reported as
    // cancelled, timed out or network.
    if (outcome != platform::HttpExchangeOutcome::complete || cancel.load()
        || (announced.has_value() && body.size() != *announced))
        return stoppedResponse (cancel, outcome);

    // Any status, 4xx and 5xx included, comes back with error none; interpreting the status is the
    // caller's job.
    HttpResponse response;
    response.error = HttpTransportError::none;
    response.status = status;
    response.body = std::move (body);
    response.retryAfterMs = retryAfterMs;
    return response;
}

} // namespace quillfen::transport
