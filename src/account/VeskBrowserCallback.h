// The loopback listener's judgement of one browser redirect request, kept apart from the socket
// handling so that it can be exercised on its own (the fuzz targets read it directly).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillfen::vesk::browsercallback
{

/** Length of an authorization code, a PKCE verifier and a state value (32 bytes, base64url). */
inline constexpr std::size_t kCodeLength = 43;

/** Exactly 43 characters of A-Z, a-z, 0-9, '-' and '_'. */
bool isCode (std::string_view text);

/** The code of a byte-exact callback "GET /quillfen-auth?code=...&state=... HTTP/1.1" (either order)
    that carries `state`, names 127.0.0.1:`port` as its only Host, has no body headers and ends at
    its empty line; empty when the request is refused. Nothing is percent-decoded. */
std::string readCallback (std::string_view text, std::string_view state, int port);

} // namespace quillfen::vesk::browsercallback
