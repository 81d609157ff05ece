// One HTTPS request to the account service, its outcome, and the abstract transport that runs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace quillfen::transport
{

enum class HttpMethod : std::int32_t
{
    get = 0,
    post = 1,
};

enum class HttpTransportError : std::int32_t
{
    none = 0,            // a status line and the whole body were read within the cap, whatever the status
    timedOut = 1,        // the overall deadline passed
    refused = 2,         // refused before anything was sent
    network = 3,         // connection or read failure
    invalidResponse = 4, // not JSON, or larger than the cap
    cancelled = 5,       // the caller's cancel flag was set
};

struct HttpRequest
{
    std::string origin;
    std::string path;
    std::string body;
    std::string bearerToken;
    std::string contentType = "application/json";
    std::int64_t connectTimeoutMs = 3000;
    std::int64_t timeoutMs = 8000;
    std::uint64_t maxResponseBytes = 16384;
    bool sendOrigin = false;
    bool httpsOnly = true;
    bool followRedirects = false;
    HttpMethod method = HttpMethod::post;
};

struct HttpResponse
{
    HttpTransportError error = HttpTransportError::network;
    std::int32_t status = 0;
    std::string body;
    std::int64_t retryAfterMs = -1;
};

/** Runs one request to the account service. Holders keep it through a std::shared_ptr. */
class ServiceHttpTransport
{
public:
    virtual ~ServiceHttpTransport() = default;

    /** Blocks until the exchange has ended; never throws. */
    virtual HttpResponse perform (const HttpRequest& request, const std::atomic<bool>& cancel) = 0;
};

} // namespace quillfen::transport
