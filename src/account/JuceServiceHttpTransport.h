// The one real transport: HTTPS requests to the account service's known endpoints through the
// platform's HTTP exchange, with no redirects, the connect timeout, an overall deadline and the
// caller's cancel flag, JSON replies only, and a cap on every reply body.
#pragma once

#include "account/ServiceHttpTransport.h"

namespace quillfen::transport
{

class JuceServiceHttpTransport : public ServiceHttpTransport
{
public:
    JuceServiceHttpTransport() = default;

    /** Runs the exchange on the calling thread and ends it within a few milliseconds of a cancel
        or the deadline; never throws. Holds no mutable state, so one instance serves concurrent
        calls. */
    HttpResponse perform (const HttpRequest& request, const std::atomic<bool>& cancel) override;

    /** Whether `perform` would send the request: https origin, an allow-listed endpoint and
        method, a JSON content type, and timeouts and a reply cap within their limits. */
    bool allowsRequest (const HttpRequest& request) const;

protected:
    enum class OriginPolicy
    {
        httpsOnly,
        httpsOrLoopbackForTests, // also "http://127.0.0.1:<port>", for a test server
    };

    /** Only the test build's loopback transport uses this; the public constructor always speaks
        https only. */
    explicit JuceServiceHttpTransport (OriginPolicy policy)
        : originPolicy (policy)
    {
    }

private:
    const OriginPolicy originPolicy = OriginPolicy::httpsOnly;
};

} // namespace quillfen::transport
