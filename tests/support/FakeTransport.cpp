/*
 * Serves canned replies per request path and records every request under one mutex, with a
 * condition variable so tests can wait for a request count. A set hook takes over answering
 * entirely. RequestGate is a separate handshake: a hook calls holdUntilReleased, the test waits
 * for held, then either releases it or cancels and waits for the cancel to be seen.
 */
#include "support/FakeTransport.h"

#include <chrono>
#include <thread>

namespace quillfen::vesk::test
{

using transport::HttpRequest;
using transport::HttpResponse;
using transport::HttpTransportError;

HttpResponse jsonReply (std::int32_t status, std::string body)
{
    HttpResponse response;
    response.error = HttpTransportError::none;
    response.status = status;
    response.body = std::move (body);
    return response;
}

HttpResponse failedReply (HttpTransportError error)
{
    HttpResponse response;
    response.error = error;
    return response;
}

void FakeTransport::answer (const std::string& path, HttpResponse response)
{
    answerInOrder (path, { std::move (response) });
}

void FakeTransport::answerInOrder (const std::string& path, std::vector<HttpResponse> responses)
{
    const std::lock_guard lock (mutex);
    // Replaces any queue left for this path rather than appending to it.
    table[path] = std::deque<HttpResponse> (responses.begin(), responses.end());
}

void FakeTransport::setHook (Hook newHook)
{
    const std::lock_guard lock (mutex);
    hook = std::move (newHook);
}

HttpResponse FakeTransport::perform (const HttpRequest& request, const std::atomic<bool>& cancel)
{
    Hook current;
    // A path with no table entry gets a refused transport error.
    HttpResponse reply = failedReply (HttpTransportError::refused);
    {
        const std::lock_guard lock (mutex);
        recorded.push_back (request);
        received.notify_all();
        // The hook is copied under the lock and called after it, so a blocking hook never stops
        // other threads from calling requests() or count().
        current = hook;
        if (! current)
        {
            if (auto found = table.find (request.path); found != table.end() && ! found->second.empty())
            {
                reply = found->second.front();
                // The last reply is never popped: replies A, B give A, then B, then B again for
                // every later request.
                if (found->second.size() > 1)
                    found->second.pop_front();
            }
        }
    }

    if (current)
        return current (request, cancel);
    return reply;
}

std::vector<HttpRequest> FakeTransport::requests() const
{
    const std::lock_guard lock (mutex);
    return recorded;
}

std::vector<HttpRequest> FakeTransport::requestsTo (const std::string& path) const
{
    const std::lock_guard lock (mutex);
    std::vector<HttpRequest> matching;
    for (const auto& request : recorded)
        if (request.path == path)
            matching.push_back (request);
    return matching;
}

std::size_t FakeTransport::count() const
{
    const std::lock_guard lock (mutex);
    return recorded.size();
}

bool FakeTransport::waitForRequests (std::size_t n) const
{
    std::unique_lock lock (mutex);
    return received.wait_for (lock, std::chrono::seconds (20), [&] { return recorded.size() >= n; });
}

//==============================================================================
void RequestGate::holdUntilReleased (const std::atomic<bool>& cancel)
{
    std::unique_lock lock (mutex);
    held = true;
    changed.notify_all();

    // Polls the cancel flag like the real transport's wait does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    // The cancel flag is an atomic that nobody signals on the condition variable, so the wait
    // wakes every 5 ms to look at it; after 30 s the request goes on as if released.
    while (! released && std::chrono::steady_clock::now() < deadline)
    {
        if (cancel)
        {
            cancelSeen = true;
            changed.notify_all();
            return;
        }
        changed.wait_for (lock, std::chrono::milliseconds (5));
    }
}

bool RequestGate::waitUntilHeld()
{
    std::unique_lock lock (mutex);
    return changed.wait_for (lock, std::chrono::seconds (20), [&] { return held; });
}

bool RequestGate::waitForCancel()
{
    std::unique_lock lock (mutex);
    return changed.wait_for (lock, std::chrono::seconds (20), [&] { return cancelSeen.load(); });
}

void RequestGate::release()
{
    const std::lock_guard lock (mutex);
    released = true;
    changed.notify_all();
}

} // namespace quillfen::vesk::test
