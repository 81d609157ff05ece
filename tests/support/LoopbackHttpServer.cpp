/*
 * One acceptor thread waits on the listening socket and starts one thread per accepted connection.
 * That thread runs serve: it reads one request head and its Content-Length body, records the
 * request, asks the handler for a reply and writes it as the reply's flags say. Every blocking
 * wait goes through waitFor or pause, and both also watch the wake pipe, so the single byte that
 * stop writes ends every thread, stalled ones included. stop joins the acceptor before it takes
 * the connection threads, so no thread can be added after that swap.
 */
#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfen::test
{
namespace
{

// Checked before each read, so a head can pass this by up to one 4096-byte read before the
// connection is dropped.
constexpr std::size_t kLargestRequestHead = 64 * 1024;
constexpr int kIdleLimitMs = 30000; // a client silent this long is given up

bool equalsIgnoringCase (const std::string& a, const std::string& b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(),
                          [] (unsigned char x, unsigned char y) { return std::tolower (x) == std::tolower (y); });
}

// Strips spaces and tabs in front and also a trailing carriage return, e.g. "  text/plain \r"
// becomes "text/plain". An all-blank value gives an empty string.
std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of (" \t\r");
    return text.substr (first, last - first + 1);
}

// The first non-empty line is the request line: the method runs up to the first space and the
// target up to the second, and the rest is ignored, e.g. "GET /a HTTP/1.1" gives method "GET" and
// target "/a". Any later line without a colon fails the whole parse. Returns false when there is
// no request line at all.
bool parseHead (const std::string& head, LoopbackHttpRequest& request)
{
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size())
    {
        auto lineEnd = head.find ("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const auto line = head.substr (lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (line.empty())
            continue;

        if (first)
        {
            first = false;
            const auto space1 = line.find (' ');
            const auto space2 = line.find (' ', space1 + 1);
            if (space1 == std::string::npos || space2 == std::string::npos)
                return false;
            request.method = line.substr (0, space1);
            request.target = line.substr (space1 + 1, space2 - space1 - 1);
            continue;
        }

        const auto colon = line.find (':');
        if (colon == std::string::npos)
            return false;
        // Names are kept as sent and repeats are all kept in order, which headerCount relies on.
        request.headers.emplace_back (line.substr (0, colon), trimmed (line.substr (colon + 1)));
    }
    return ! first;
}

std::string hex (std::size_t value)
{
    char text[32];
    // Lowercase hex as chunked framing uses, e.g. 26 gives "1a".
    std::snprintf (text, sizeof (text), "%zx", value);
    return text;
}

} // namespace

//==============================================================================
int listenOnLoopback (int backlog, int& port)
{
    const int socket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads back the one chosen.
    address.sin_port = 0;
    socklen_t length = sizeof (address);
    if (::bind (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (socket, backlog) != 0
        || ::getsockname (socket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (socket);
        return -1;
    }
    // `port` is written only on success.
    port = ntohs (address.sin_port);
    return socket;
}

std::string LoopbackHttpRequest::header (const std::string& name) const
{
    // The first match wins when a name repeats.
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase (key, name))
            return value;
    return {};
}

int LoopbackHttpRequest::headerCount (const std::string& name) const
{
    return static_cast<int> (std::count_if (
        headers.begin(), headers.end(), [&] (const auto& entry) { return equalsIgnoringCase (entry.first, name); }));
}

//==============================================================================
LoopbackHttpServer::LoopbackHttpServer (LoopbackHttpReply reply)
    : LoopbackHttpServer (LoopbackHttpHandler ([reply] (const LoopbackHttpRequest&) { return reply; }))
{
}

LoopbackHttpServer::LoopbackHttpServer (LoopbackHttpHandler handlerToUse)
    : handler (std::move (handlerToUse))
{
    // If the pipe or the listening socket fails, listenSocket stays -1, so isListening reports
    // false and no thread is started.
    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return;

    listenSocket = listenOnLoopback (64, boundPort);
    if (listenSocket < 0)
        return;
    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
    for (auto& end : wakePipe)
        if (end >= 0)
            ::close (end);
}

std::string LoopbackHttpServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string (boundPort);
}

std::vector<LoopbackHttpRequest> LoopbackHttpServer::requests() const
{
    const std::scoped_lock guard (lock);
    return received;
}

void LoopbackHttpServer::stop()
{
    // exchange makes a second stop, such as the one from the destructor, return at once.
    if (stopping.exchange (true))
        return;

    if (wakePipe[1] >= 0)
    {
        const char byte = 1;
        // The byte is never read, so the pipe stays readable and every later poll on it returns at
        // once. That is how one byte wakes every waiting thread.
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
    }

    if (acceptor.joinable())
        acceptor.join();

    std::vector<std::thread> threads;
    {
        const std::scoped_lock guard (lock);
        // Safe to take the list here because the acceptor has already been joined and can add no
        // more threads.
        threads.swap (connectionThreads);
    }
    for (auto& thread : threads)
        thread.join();

    if (listenSocket >= 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
    }
}

//==============================================================================
bool LoopbackHttpServer::waitFor (int socket, short events, int timeoutMs) const
{
    // A readable wake pipe wins even when the socket is also ready, so stopping always ends the
    // wait.
    pollfd fds[2] = { { socket, events, 0 }, { wakePipe[0], POLLIN, 0 } };
    for (;;)
    {
        const auto ready = ::poll (fds, 2, timeoutMs);
        // An interrupted poll is retried with the full timeout again.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (fds[1].revents & POLLIN) != 0)
            return false;
        return true;
    }
}

bool LoopbackHttpServer::pause (int milliseconds) const
{
    // A zero or negative delay only reports whether the server is stopping.
    if (milliseconds <= 0)
        return ! stopping.load();
    pollfd wake{ wakePipe[0], POLLIN, 0 };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    for (;;)
    {
        // The time left is recomputed each round, so a poll that returns early on a signal does
        // not stretch the total delay.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return ! stopping.load();
        const auto ready = ::poll (&wake, 1, static_cast<int> (left));
        if (ready > 0)
            return false;
    }
}

bool LoopbackHttpServer::sendAll (int socket, const std::string& bytes) const
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        if (! waitFor (socket, POLLOUT, kIdleLimitMs))
            return false;
        // MSG_NOSIGNAL makes a client that has already closed give an error rather than a SIGPIPE
        // for the process.
        const auto count = ::send (socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t> (count);
    }
    return true;
}

void LoopbackHttpServer::acceptLoop()
{
    for (;;)
    {
        if (! waitFor (listenSocket, POLLIN, -1))
            return;
        // Non-blocking, so recv and send after a poll can return EAGAIN but never block. A failed
        // accept just goes back to waiting.
        const int socket = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0)
            continue;
        // Counted before serving, so connectionCount also includes connections whose request is
        // never completed.
        ++connections;
        // The lock guards connectionThreads against the swap in stop.
        const std::scoped_lock guard (lock);
        connectionThreads.emplace_back (
            [this, socket]
            {
                serve (socket);
                ::close (socket);
            });
    }
}

void LoopbackHttpServer::serve (int socket)
{
    // The request head, then a body of its Content-Length.
    std::string data;
    std::size_t headEnd = std::string::npos;
    char chunk[4096];
    while ((headEnd = data.find ("\r\n\r\n")) == std::string::npos)
    {
        if (data.size() > kLargestRequestHead || ! waitFor (socket, POLLIN, kIdleLimitMs))
            return;
        const auto count = ::recv (socket, chunk, sizeof (chunk), 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return;
        data.append (chunk, static_cast<std::size_t> (count));
    }

    LoopbackHttpRequest request;
    if (! parseHead (data.substr (0, headEnd), request))
        return;

    if (equalsIgnoringCase (request.header ("Expect"), "100-continue")
        && ! sendAll (socket, "HTTP/1.1 100 Continue\r\n\r\n"))
        return;

    const auto lengthText = request.header ("Content-Length");
    std::size_t bodyLength = 0;
    // No Content-Length means an empty body. A value that does not start with a digit drops the
    // connection with no reply.
    if (! lengthText.empty()
        && std::from_chars (lengthText.data(), lengthText.data() + lengthText.size(), bodyLength).ec != std::errc())
        return;
    // Bytes that arrived after the head already count toward the body.
    request.body = data.substr (headEnd + 4);
    while (request.body.size() < bodyLength)
    {
        if (! waitFor (socket, POLLIN, kIdleLimitMs))
            return;
        const auto count = ::recv (socket, chunk, sizeof (chunk), 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return;
        request.body.append (chunk, static_cast<std::size_t> (count));
    }

    {
        const std::scoped_lock guard (lock);
        // Recorded before the handler runs, so requests() shows a request even when its reply
        // stalls or the server stops mid-reply.
        received.push_back (request);
    }
    const auto reply = handler (request);

    // Incoming bytes are read and thrown away only to notice when the client closes.
    if (reply.stall)
    {
        // Wait until the client leaves (a read of 0) or the server stops.
        while (waitFor (socket, POLLIN, -1))
        {
            const auto count = ::recv (socket, chunk, sizeof (chunk), 0);
            if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
                return;
        }
        return;
    }

    if (! pause (reply.delayBeforeReplyMs))
        return;

    // The reply's own headers come first, exactly as given; the framing and "Connection" follow.
    const std::string separator = reply.spaceAfterColon ? ": " : ":";
    std::string head = reply.earlyHints ? "HTTP/1.1 103 Early Hints\r\nLink: </hint.css>\r\n\r\n" : "";
    head += "HTTP/1.1 " + std::to_string (reply.status) + " " + reply.reason + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += (name.empty() ? value : name + separator + value) + "\r\n";
    if (reply.chunked)
        head += "Transfer-Encoding" + separator + "chunked\r\n";
    else if (! reply.omitContentLength)
        head +=
            "Content-Length" + separator + std::to_string (reply.announcedLength.value_or (reply.body.size())) + "\r\n";
    head += "Connection" + separator + "close\r\n\r\n";
    if (! sendAll (socket, head))
        return;

    // Example: a 10-byte body with cutBodyAfter 4 sends 4 bytes. A cut larger than the body
    // changes nothing.
    const auto bodyBytes = std::min (reply.body.size(), reply.cutBodyAfter.value_or (reply.body.size()));
    // Example: a 10-byte body with paceBytes 4 goes as pieces of 4, 4 and 2, each after
    // paceIntervalMs. With paceBytes 0 the whole body is one piece. The floor of 1 keeps the step
    // above zero.
    const auto pieceBytes = reply.paceBytes == 0 ? std::max<std::size_t> (bodyBytes, 1) : reply.paceBytes;
    for (std::size_t offset = 0; offset < bodyBytes; offset += pieceBytes)
    {
        if (! pause (reply.paceIntervalMs))
            return;
        const auto piece = reply.body.substr (offset, std::min (pieceBytes, bodyBytes - offset));
        // In chunked mode each piece becomes its own chunk, prefixed by its size in hex.
        if (! sendAll (socket, reply.chunked ? hex (piece.size()) + "\r\n" + piece + "\r\n" : piece))
            return;
    }
    // A cut chunked body gets no terminating zero chunk, so it reads as truncated.
    if (reply.chunked && ! reply.cutBodyAfter.has_value() && ! sendAll (socket, "0\r\n\r\n"))
        return;

    // Close gently: stop sending, then let the client read everything and leave first, so that
    // unread request bytes never turn the close into a reset.
    ::shutdown (socket, SHUT_WR);
    // Each wait for the client to close lasts up to 5 seconds, and a stop ends it at once.
    while (waitFor (socket, POLLIN, 5000))
    {
        const auto count = ::recv (socket, chunk, sizeof (chunk), 0);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

} // namespace quillfen::test
