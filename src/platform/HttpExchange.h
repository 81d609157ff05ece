// One HTTP exchange over libcurl, run on the calling thread: a GET or a POST with the caller's
// header lines, never a redirect, the connect timeout in milliseconds, no low-speed limit, and an
// overall deadline and the caller's cancel flag noticed within a few milliseconds. The reply head
// (the status and every header after the status line) is checked for sound framing before the
// receiver sees it; the body then streams to the receiver as it arrives. Requests to a loopback
// host never go through a proxy; others use the proxies of the environment as libcurl reads them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen::platform
{

struct HttpHeader
{
    std::string name;  // as the server wrote it
    std::string value; // without the white space around it
};

struct HttpReplyHead
{
    int status = 0;
    std::vector<HttpHeader> headers; // every line after the status line, in the order received
    /** The body length the reply announced; empty when it is framed otherwise (chunked, or ended
        by closing the connection) or has no body (204, 304). */
    std::optional<std::uint64_t> contentLength;

    /** The value of the first header of that name (any letter case), or null. */
    const std::string* find (std::string_view name) const;
};

struct HttpExchangeRequest
{
    std::string url; // http or https
    bool post = false;
    std::string_view body;            // sent when `post`; not copied, must outlive the call
    std::vector<std::string> headers; // "Name: value" lines, replacing libcurl's own of that name
    std::chrono::milliseconds connectTimeout{ 10000 };
    std::chrono::steady_clock::time_point deadline;
    std::size_t receiveBufferBytes = 16384; // largest piece handed to the body receiver
};

/** What the caller does with the reply. Returning false from either ends the exchange at once. */
struct HttpReceiver
{
    std::function<bool (const HttpReplyHead&)> head;
    std::function<bool (std::string_view piece)> body;
};

enum class HttpExchangeOutcome
{
    complete,  // the whole reply arrived and the receiver took all of it
    stopped,   // the receiver ended it
    cancelled, // the cancel flag was set
    timedOut,  // the deadline passed
    failed,    // no connection, a transfer error, or a reply whose framing is unsound
};

/** Largest reply head (header lines together) accepted; a longer one is a framing failure. */
inline constexpr std::size_t kMaxReplyHeadBytes = 65536;

/** Runs the exchange and returns once it has ended; the receiver is called on this thread only.
    A reply head is unsound (so `failed`, never shown to the receiver) when a Content-Length is not
    a plain number or two of them differ, or when it outgrows kMaxReplyHeadBytes. Copies of header
    lines and reply headers held here are overwritten before they are freed. Never throws; a
    receiver that throws ends the exchange as `failed`. */
HttpExchangeOutcome runHttpExchange (const HttpExchangeRequest& request, const std::atomic<bool>& cancel,
                                     const HttpReceiver& receiver);

} // namespace quillfen::platform
