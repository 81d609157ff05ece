/*
 * Runs one HTTP exchange on the caller's thread by driving a single libcurl easy handle through a
 * multi handle. configure sets the options and attaches onHeaderLine and onBodyPiece to one
 * ExchangeState. The loop in exchange alternates curl_multi_perform with short curl_multi_poll
 * waits, so the cancel flag and the deadline are checked every few milliseconds. Header lines pass
 * through HeadReader, which rejects unsound framing and hands the final head to the receiver once;
 * body pieces reach the receiver only after that. The flags the callbacks leave in ExchangeState
 * decide the outcome once the transfer ends, and runHttpExchange turns any escaping exception into
 * failed.
 */
#include "platform/HttpExchange.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <curl/curl.h>
#include <openssl/crypto.h>

namespace quillfen::platform
{
namespace
{

using Clock = std::chrono::steady_clock;

// The cancel flag is a plain atomic that nobody can wake a wait for, so the wait is cut into steps.
constexpr auto kPollStep = std::chrono::milliseconds (5);

/** libcurl's process-wide set-up, done exactly once whichever thread comes first. */
bool curlReady()
{
    // A function-local static is initialised once even under concurrent first calls; a failed init
    // is remembered as well, so later exchanges fail at once without retrying.
    static const bool ready = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The text is overwritten with OPENSSL_cleanse before clear(), so header names and values do not
// stay readable in the buffer after it is released.
void wipe (std::string& text)
{
    if (! text.empty())
        OPENSSL_cleanse (text.data(), text.size());
    text.clear();
}

// ASCII-only lowering, independent of the C locale, so header-name matching cannot change with the
// process locale.
char lowerAscii (char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c;
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(),
                          [] (char x, char y) { return lowerAscii (x) == lowerAscii (y); });
}

// Returns an empty view for an all-blank input; for example "  abc \r\n" gives "abc".
std::string_view trimmed (std::string_view text)
{
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
}

/** 127.0.0.0/8, ::1 and "localhost": hosts that must never be reached through a proxy. */
bool isLoopbackHost (std::string_view host)
{
    if (equalsIgnoringCase (host, "localhost") || host == "[::1]")
        return true;
    in_addr address{};
    const std::string text (host);
    return ::inet_pton (AF_INET, text.c_str(), &address) == 1 && (ntohl (address.s_addr) >> 24) == 127;
}

/** The URL's host as libcurl will read it; empty when the URL does not parse. */
std::string hostOf (const std::string& url)
{
    // Any parse failure yields an empty host, which isLoopbackHost rejects, so the environment's
    // proxies stay in force.
    CURLU* parsed = curl_url();
    if (parsed == nullptr)
        return {};
    std::string host;
    char* part = nullptr;
    if (curl_url_set (parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK
        && curl_url_get (parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr)
        host = part;
    // curl_free accepts a null pointer, so this runs whether or not the host was read.
    curl_free (part);
    curl_url_cleanup (parsed);
    return host;
}

//==============================================================================
/** The reply head as it arrives line by line, and the checks made once it is complete. */
class HeadReader
{
public:
    enum class Step
    {
        more,     // keep reading
        complete, // the final head is complete
        unsound,  // framing or size fault
    };

    ~HeadReader() { clearHeaders(); }

    // headBytes counts raw bytes, CR/LF included, and is never reset, so the 64 KiB cap covers
    // interim 1xx heads plus the final one together.
    Step addLine (std::string_view line)
    {
        headBytes += line.size();
        if (headBytes > kMaxReplyHeadBytes)
            return Step::unsound;

        // Strips the line ending; for a bare "\r\n", find_last_not_of gives npos, and npos + 1
        // wraps to 0, so content is empty and the head ends.
        const auto content = line.substr (0, line.find_last_not_of ("\r\n") + 1);
        if (content.substr (0, 5) == "HTTP/")
            return statusLine (content);
        if (content.empty())
            return endOfHead();
        if (head.status == 0)
            return Step::unsound; // a header before any status line

        if (content.front() == ' ' || content.front() == '\t')
        {
            // An obsolete folded line continues the previous header's value.
            if (head.headers.empty())
                return Step::unsound;
            auto& value = head.headers.back().value;
            value += ' ';
            value += trimmed (content);
            return Step::more;
        }

        // A colon at position 0 would give an empty header name, so it counts as unsound like a
        // missing colon.
        const auto colon = content.find (':');
        if (colon == std::string_view::npos || colon == 0)
            return Step::unsound;
        head.headers.push_back (
            { std::string (content.substr (0, colon)), std::string (trimmed (content.substr (colon + 1))) });
        return Step::more;
    }

    const HttpReplyHead& reply() const { return head; }

private:
    // Wipes any headers of an interim reply, so the final head lists only its own. In "HTTP/1.1
    // 200 OK" the space is at 8 and the code is "200"; "HTTP/2 200" has size 10, which meets the
    // space + 4 minimum. A non-digit code such as "2xx" fails from_chars, and the three-digit
    // slice caps status at 999.
    Step statusLine (std::string_view line)
    {
        // "HTTP/1.1 200 OK", "HTTP/2 200": a new reply (after an interim 1xx) starts over.
        clearHeaders();
        head.status = 0;
        const auto space = line.find (' ');
        if (space == std::string_view::npos || line.size() < space + 4)
            return Step::unsound;
        const auto code = line.substr (space + 1, 3);
        int status = 0;
        const auto [end, error] = std::from_chars (code.data(), code.data() + code.size(), status);
        if (error != std::errc() || end != code.data() + code.size() || status < 100)
            return Step::unsound;
        head.status = status;
        return Step::more;
    }

    // A 1xx status keeps reading; its headers are dropped when the next status line arrives.
    Step endOfHead()
    {
        if (head.status == 0)
            return Step::unsound;
        if (head.status < 200)
            return Step::more; // an interim reply: the real one follows

        std::optional<std::uint64_t> length;
        // Every Content-Length header is checked. Repeats with equal values pass ("10" twice),
        // while 10 and 11 make the head unsound.
        for (const auto& header : head.headers)
        {
            if (! equalsIgnoringCase (header.name, "Content-Length"))
                continue;
            const auto& text = header.value;
            std::uint64_t value = 0;
            const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value, 10);
            // Plain digits only ("+1", "300abc" and "1, 1" fail), within libcurl's signed range.
            if (text.empty() || error != std::errc() || end != text.data() + text.size()
                || value > static_cast<std::uint64_t> (INT64_MAX) || (length.has_value() && *length != value))
                return Step::unsound;
            length = value;
        }

        // Any Transfer-Encoding, whatever its value, discards the announced length, because the
        // body is then framed by the encoding instead.
        const bool chunkedOrCoded = head.find ("Transfer-Encoding") != nullptr;
        const bool bodiless = head.status == 204 || head.status == 304;
        head.contentLength = chunkedOrCoded || bodiless ? std::nullopt : length;
        return Step::complete;
    }

    // Each name and value is wiped before the vector drops them; the destructor calls this too.
    void clearHeaders()
    {
        for (auto& header : head.headers)
        {
            wipe (header.name);
            wipe (header.value);
        }
        head.headers.clear();
    }

    HttpReplyHead head;
    std::size_t headBytes = 0;
};

//==============================================================================
/** What the libcurl callbacks share with the loop. */
struct ExchangeState
{
    // References to exchange's own parameters; the struct lives on exchange's stack for the whole
    // transfer, and libcurl holds its address as callback data.
    const HttpReceiver& receiver;
    const std::atomic<bool>& cancel;
    const Clock::time_point deadline;

    HeadReader head;
    bool headDelivered = false;
    // Each of these flags is set only by a callback and read only after the loop ends, to choose
    // the outcome.
    bool unsound = false;
    bool stoppedByReceiver = false;
    bool receiverThrew = false;

    // Checked for every body piece, so cancel or the deadline also cuts off a long burst of data
    // inside one curl_multi_perform.
    bool mustStop() const { return cancel.load() || Clock::now() >= deadline; }
};

// Both callbacks run inside curl_multi_perform on the caller's thread; returning anything but the
// size given aborts the transfer. No exception may cross libcurl's C frames.
size_t onHeaderLine (char* data, size_t size, size_t count, void* user)
{
    auto& state = *static_cast<ExchangeState*> (user);
    const auto bytes = size * count;
    if (state.headDelivered)
        return bytes; // trailers after a chunked body: not part of the head
    try
    {
        switch (state.head.addLine (std::string_view (data, bytes)))
        {
            case HeadReader::Step::more: return bytes;
            case HeadReader::Step::unsound: state.unsound = true; return 0;
            case HeadReader::Step::complete:
                state.headDelivered = true;
                // A receiver with no head callback counts as one that declined, so the exchange
                // ends as stopped.
                if (! state.receiver.head || ! state.receiver.head (state.head.reply()))
                {
                    state.stoppedByReceiver = true;
                    return 0;
                }
                return bytes;
        }
    }
    catch (...)
    {
        // Catches exceptions from the receiver and also from building the head, such as allocation
        // failures in addLine.
        state.receiverThrew = true;
    }
    return 0;
}

size_t onBodyPiece (char* data, size_t size, size_t count, void* user)
{
    auto& state = *static_cast<ExchangeState*> (user);
    const auto bytes = size * count;
    // Body data before a final head means the framing was not as expected, so the transfer is
    // aborted as unsound.
    if (! state.headDelivered)
    {
        state.unsound = true;
        return 0;
    }
    // Returning 0 aborts with a libcurl error; none of the flags is set, so exchange then reports
    // cancelled or timedOut from its result checks.
    if (state.mustStop())
        return 0;
    try
    {
        // With no body callback the data is accepted and dropped.
        if (state.receiver.body && ! state.receiver.body (std::string_view (data, bytes)))
        {
            state.stoppedByReceiver = true;
            return 0;
        }
        return bytes;
    }
    catch (...)
    {
        state.receiverThrew = true;
    }
    return 0;
}

//==============================================================================
/** The handles of one exchange, released in the right order; header copies are wiped first. */
struct CurlHandles
{
    // Either handle may be null after construction; exchange checks both before use.
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    curl_slist* headerLines = nullptr;
    bool added = false;

    // The easy handle leaves the multi before either is cleaned up. The header list is freed last
    // because the easy handle points at it through CURLOPT_HTTPHEADER.
    ~CurlHandles()
    {
        if (added)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        for (auto* line = headerLines; line != nullptr; line = line->next)
            OPENSSL_cleanse (line->data, std::char_traits<char>::length (line->data));
        curl_slist_free_all (headerLines);
    }

    bool appendHeader (const std::string& line)
    {
        // On failure libcurl leaves the old list unchanged, so headerLines still owns every line
        // and the destructor wipes and frees them.
        auto* longer = curl_slist_append (headerLines, line.c_str());
        if (longer == nullptr)
            return false;
        headerLines = longer;
        return true;
    }
};

template <typename Value>
bool set (CURL* easy, CURLoption option, Value value)
{
    return curl_easy_setopt (easy, option, value) == CURLE_OK;
}

// Builds the header list before CURLOPT_HTTPHEADER, which stores only the list pointer. Any failed
// option returns false, and exchange then reports failed.
bool configure (CurlHandles& handles, const HttpExchangeRequest& request, ExchangeState& state)
{
    auto* easy = handles.easy;
    for (const auto& line : request.headers)
        if (! handles.appendHeader (line))
            return false;
    // libcurl would otherwise wait for a "100 Continue" before sending a large body.
    if (request.post && ! handles.appendHeader ("Expect:"))
        return false;

    // A connect timeout of 0 means libcurl's default rather than none, so zero and negative values
    // become 1 ms.
    const auto connectMs = std::max<long long> (1, request.connectTimeout.count());
    // Only the host is checked, so a loopback address reached through a name other than
    // "localhost" still uses the environment's proxies.
    const bool loopback = isLoopbackHost (hostOf (request.url));
    // For the buffer size, a request of 100 becomes 1024, and 16384 passes unchanged up to
    // CURL_MAX_READ_SIZE.
    const bool ok =
        set (easy, CURLOPT_URL, request.url.c_str()) && set (easy, CURLOPT_PROTOCOLS_STR, "http,https")
        && set (easy, CURLOPT_FOLLOWLOCATION, 0L) && set (easy, CURLOPT_MAXREDIRS, 0L)
        && set (easy, CURLOPT_NOSIGNAL, 1L)
        && set (easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long> (connectMs))
        // A cancelled name lookup is abandoned to finish on its own rather than waited for.
        && set (easy, CURLOPT_QUICK_EXIT, 1L) && set (easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
        && set (easy, CURLOPT_HTTP_CONTENT_DECODING, 0L)
        && set (easy, CURLOPT_BUFFERSIZE,
                static_cast<long> (std::clamp<std::size_t> (request.receiveBufferBytes, 1024, CURL_MAX_READ_SIZE)))
        && set (easy, CURLOPT_HTTPHEADER, handles.headerLines)
        && (! loopback || set (easy, CURLOPT_PROXY, "")) // "" turns the environment's proxies off
        && set (easy, CURLOPT_HEADERFUNCTION, onHeaderLine) && set (easy, CURLOPT_HEADERDATA, &state)
        && set (easy, CURLOPT_WRITEFUNCTION, onBodyPiece) && set (easy, CURLOPT_WRITEDATA, &state);
    if (! ok)
        return false;

    // HTTPGET also resets any earlier POST setting on the handle.
    if (! request.post)
        return set (easy, CURLOPT_HTTPGET, 1L);
    // POSTFIELDS is not copied: the caller's body is the only copy libcurl reads from.
    return set (easy, CURLOPT_POST, 1L)
           && set (easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t> (request.body.size()))
           && set (easy, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
}

// The three checks before setup let a cancelled or expired call return without creating any
// libcurl handle.
HttpExchangeOutcome exchange (const HttpExchangeRequest& request, const std::atomic<bool>& cancel,
                              const HttpReceiver& receiver)
{
    if (cancel.load())
        return HttpExchangeOutcome::cancelled;
    if (Clock::now() >= request.deadline)
        return HttpExchangeOutcome::timedOut;
    if (! curlReady())
        return HttpExchangeOutcome::failed;

    ExchangeState state{ receiver, cancel, request.deadline };
    CurlHandles handles;
    if (handles.multi == nullptr || handles.easy == nullptr || ! configure (handles, request, state)
        || curl_multi_add_handle (handles.multi, handles.easy) != CURLM_OK)
        return HttpExchangeOutcome::failed;
    // Set only after a successful add, so the destructor never removes a handle the multi does not
    // hold.
    handles.added = true;

    CURLcode result = CURLE_OK;
    for (;;)
    {
        int running = 0;
        if (curl_multi_perform (handles.multi, &running) != CURLM_OK)
            return HttpExchangeOutcome::failed;

        bool done = false;
        int queued = 0;
        // All queued messages are drained; one CURLMSG_DONE means the single transfer has
        // finished.
        while (const auto* message = curl_multi_info_read (handles.multi, &queued))
            if (message->msg == CURLMSG_DONE)
            {
                done = true;
                result = message->data.result;
            }
        if (done)
            break;

        // Returning here leaves the transfer unfinished; the CurlHandles destructor tears it down.
        if (cancel.load())
            return HttpExchangeOutcome::cancelled;
        const auto left = request.deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return HttpExchangeOutcome::timedOut;

        // The wait is capped by the time left, rounded up: with 3.2 ms left it waits 4 ms, and
        // with 100 ms left it waits 5 ms.
        const auto step = std::min (kPollStep, std::chrono::ceil<std::chrono::milliseconds> (left));
        if (curl_multi_poll (handles.multi, nullptr, 0, static_cast<int> (step.count()), nullptr) != CURLM_OK)
            return HttpExchangeOutcome::failed;
    }

    // The callbacks' flags come first, because their returned 0 also makes result an error that
    // must not be read as cancel or timeout.
    if (state.receiverThrew || state.unsound)
        return HttpExchangeOutcome::failed;
    if (state.stoppedByReceiver)
        return HttpExchangeOutcome::stopped;
    if (result != CURLE_OK)
    {
        if (cancel.load())
            return HttpExchangeOutcome::cancelled;
        if (Clock::now() >= request.deadline)
            return HttpExchangeOutcome::timedOut;
        return HttpExchangeOutcome::failed;
    }
    // A transfer that finishes without delivering a final head is failed, not complete.
    return state.headDelivered ? HttpExchangeOutcome::complete : HttpExchangeOutcome::failed;
}

} // namespace

//==============================================================================
const std::string* HttpReplyHead::find (std::string_view name) const
{
    // Linear search in arrival order, so a repeated header returns its first value.
    for (const auto& header : headers)
        if (equalsIgnoringCase (header.name, name))
            return &header.value;
    return nullptr;
}

HttpExchangeOutcome runHttpExchange (const HttpExchangeRequest& request, const std::atomic<bool>& cancel,
                                     const HttpReceiver& receiver)
{
    // Exceptions from setup, such as allocation failures in configure, become failed, keeping the
    // header's no-throw promise.
    try
    {
        return exchange (request, cancel, receiver);
    }
    catch (...)
    {
        return HttpExchangeOutcome::failed;
    }
}

} // namespace quillfen::platform
