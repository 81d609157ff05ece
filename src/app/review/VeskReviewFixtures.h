// Fixture values shared by the account and updater reviews: a service origin and account on
// reserved test domains, so that nothing the reviews send can reach a real service or person.
#pragma once

#include "account/ServiceHttpTransport.h"

namespace quillfen::vesk
{

inline constexpr const char* kVeskReviewOrigin = "https://accounts.vesk-review.test";
inline constexpr const char* kVeskReviewAccountEmail = "fixture@vesk-review.test";

/** The service's answer to a token request: the fixture account with a placeholder access token. */
transport::HttpResponse veskReviewTokenReply();

} // namespace quillfen::vesk
