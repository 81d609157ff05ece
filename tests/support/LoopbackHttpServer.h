// A small scriptable HTTP/1.1 server on 127.0.0.1 for tests. Each connection carries one request;
// the handler's reply says what to send and how to misbehave: stay silent, pause, send the body in
// slow pieces, cut it short, announce a wrong Content-Length, use chunked framing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillfen::test
{

struct LoopbackHttpRequest
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // in the order received
    std::string body;

    /** The first header of that name (any letter case), or empty. */
    std::string header (const std::string& name) const;
    /** How many headers of that name were received. */
    int headerCount (const std::string& name) const;
};

struct LoopbackHttpReply
{
    int status = 200;
    std::string reason = "OK";
    /** Sent first, in this order; an entry with an empty name sends its value as the whole line. */
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /** Content-Length to announce; the body's size when unset. Ignored when chunked or omitted. */
    std::optional<std::uint64_t> announcedLength;
    /** No Content-Length of the server's own: the body ends when the connection closes, unless
        `headers` carries Content-Length lines of its own. */
    bool omitContentLength = false;
    /** Header lines as "Name: value"; false writes "Name:value". */
    bool spaceAfterColon = true;
    /** An interim "103 Early Hints" reply, with a Link header of its own, goes before the reply. */
    bool earlyHints = false;
    /** Chunked framing: one chunk per piece (see paceBytes). */
    bool chunked = false;
    /** Send only this many body bytes, then close (no chunked terminator either). */
    std::optional<std::size_t> cutBodyAfter;

    /** Hold the connection open without answering until the client leaves or the server stops. */
    bool stall = false;
    /** Silence after the request before the status line. */
    int delayBeforeReplyMs = 0;
    /** Send the body in pieces of this many bytes (0: one piece), waiting paceIntervalMs before each. */
    std::size_t paceBytes = 0;
    int paceIntervalMs = 0;
};

using LoopbackHttpHandler = std::function<LoopbackHttpReply (const LoopbackHttpRequest&)>;

/** A close-on-exec socket listening on a kernel-chosen port of 127.0.0.1 with that backlog, its
    port stored in `port`; -1 when any step fails. */
int listenOnLoopback (int backlog, int& port);

class LoopbackHttpServer
{
public:
    /** Starts listening on a free port of 127.0.0.1; every request gets the handler's reply. */
    explicit LoopbackHttpServer (LoopbackHttpHandler handler);
    /** Every request gets this reply. */
    explicit LoopbackHttpServer (LoopbackHttpReply reply);
    ~LoopbackHttpServer();

    LoopbackHttpServer (const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator= (const LoopbackHttpServer&) = delete;

    bool isListening() const { return listenSocket >= 0; }
    int port() const { return boundPort; }
    /** "http://127.0.0.1:" and the port. */
    std::string origin() const;

    /** Requests read completely so far, in order of arrival. */
    std::vector<LoopbackHttpRequest> requests() const;
    /** Connections accepted so far (also those whose request was never completed). */
    int connectionCount() const { return connections.load(); }

    /** Stops accepting, ends every connection (stalled ones included) and joins the threads. */
    void stop();

private:
    void acceptLoop();
    void serve (int socket);
    bool waitFor (int socket, short events, int timeoutMs) const; // false when stopping or timed out
    bool pause (int milliseconds) const;                          // false when stopping
    bool sendAll (int socket, const std::string& bytes) const;

    LoopbackHttpHandler handler;
    int listenSocket = -1;
    int boundPort = 0;
    int wakePipe[2] = { -1, -1 };
    std::atomic<bool> stopping{ false };
    std::atomic<int> connections{ 0 };

    mutable std::mutex lock;
    std::vector<LoopbackHttpRequest> received;
    std::vector<std::thread> connectionThreads;
    std::thread acceptor;
};

} // namespace quillfen::test
