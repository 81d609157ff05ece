// A transport for tests: records every request and answers from a table of replies per path, or
// through a hook that may block, throw or look at the cancel flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "account/ServiceHttpTransport.h"

namespace quillfen::vesk::test
{

/** A JSON reply with error none and the given status and body. */
transport::HttpResponse jsonReply (std::int32_t status, std::string body);

/** A reply that carries only a transport error. */
transport::HttpResponse failedReply (transport::HttpTransportError error);

class FakeTransport : public transport::ServiceHttpTransport
{
public:
    using Hook = std::function<transport::HttpResponse (const transport::HttpRequest&, const std::atomic<bool>&)>;

    /** From now on every request to `path` gets this reply. */
    void answer (const std::string& path, transport::HttpResponse response);

    /** From now on requests to `path` get these replies in order; the last one repeats. */
    void answerInOrder (const std::string& path, std::vector<transport::HttpResponse> responses);

    /** Replaces the table for every request while set. */
    void setHook (Hook hook);

    transport::HttpResponse perform (const transport::HttpRequest& request, const std::atomic<bool>& cancel) override;

    std::vector<transport::HttpRequest> requests() const;
    std::vector<transport::HttpRequest> requestsTo (const std::string& path) const;
    std::size_t count() const;

    /** Blocks until at least `n` requests were received, or about 20 s passed; true when they were. */
    bool waitForRequests (std::size_t n) const;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable received;
    std::map<std::string, std::deque<transport::HttpResponse>> table;
    std::vector<transport::HttpRequest> recorded;
    Hook hook;
};

/** Lets a test hold a request inside the transport until it releases it. */
class RequestGate
{
public:
    /** Called by the transport's hook: announces arrival, then waits until released or cancelled. */
    void holdUntilReleased (const std::atomic<bool>& cancel);

    /** Blocks until a request has arrived at the gate, or about 20 s passed. */
    bool waitUntilHeld();

    void release();

    /** Blocks until the held request has seen its cancel flag, or about 20 s passed. */
    bool waitForCancel();

    bool sawCancel() const { return cancelSeen; }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    std::atomic<bool> cancelSeen{ false };
};

} // namespace quillfen::vesk::test
