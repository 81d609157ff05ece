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
    // Appended piece by piece: GCC 12 at -O1 warns falsely on the operator+ chain.
    reply.body = R"({"accountId":"fixture","email":")";
    reply.body.append (kVeskReviewAccountEmail);
    reply.body.append (R"(","accessToken":"reviewFixtureAccessToken0123456789abcdefghi","expiresIn":"3600"})");
    return reply;
}

} // namespace quillfen::vesk
