#include "app/review/VeskReviewFixtures.h"

#include <string>

namespace quillfen::vesk
{

transport::HttpResponse veskReviewTokenReply()
{
    transport::HttpResponse reply;
    reply.error = transport::HttpTransportError::none;
    reply.status = 200;
    reply.retryAfterMs = -1;
    reply.body = std::string (R"({"accountId":"fixture","email":")") + kVeskReviewAccountEmail
                 + R"(","accessToken":"reviewFixtureAccessToken0123456789abcdefghi","expiresIn":"3600"})";
    return reply;
}

} // namespace quillfen::vesk
