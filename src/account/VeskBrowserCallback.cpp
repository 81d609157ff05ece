/*
 * Judges one raw HTTP request taken by the loopback listener and yields the authorization code
 * only when the request line, the query and the headers all match one narrow fixed shape.
 * readCallback checks the request line first, then the code and state pair, then walks the headers
 * up to the empty line, and isCode and the local helpers do the character checks. No state is kept
 * between calls.
 */
#include "account/VeskBrowserCallback.h"

#include <algorithm>

namespace quillfen::vesk::browsercallback
{

namespace
{

bool isUrlSafeCharacter (char c)
{
    // The base64url alphabet with no padding, so '=', '+' and '/' all fail.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Only `text` is folded, and only ASCII A-Z, so `lowerCase` must already be written in lower case.
bool equalsIgnoringCase (std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        auto c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

// Strips only spaces and tabs around a header value; any other control byte stays and makes the
// later comparison fail.
std::string_view trimmed (std::string_view text)
{
    const auto isBlank = [] (char c) { return c == ' ' || c == '\t'; };
    while (! text.empty() && isBlank (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isBlank (text.back()))
        text.remove_suffix (1);
    return text;
}

} // namespace

bool isCode (std::string_view text)
{
    // The length is checked first, so an overlong run of valid characters fails without being
    // scanned.
    return text.size() == kCodeLength && std::all_of (text.begin(), text.end(), isUrlSafeCharacter);
}

/** The code of a byte-exact callback that carries `state` and names our port as its Host; empty
    when the request is refused. Nothing is percent-decoded. */
std::string readCallback (std::string_view text, std::string_view state, int port)
{
    constexpr std::string_view lineEnd = "\r\n";
    constexpr std::string_view prefix = "GET /quillfen-auth?";
    constexpr std::string_view suffix = " HTTP/1.1";

    const auto requestLineEnd = text.find (lineEnd);
    if (requestLineEnd == std::string_view::npos)
        return {};

    const auto requestLine = text.substr (0, requestLineEnd);
    // The length guard keeps the slice below from being taken when the prefix and suffix would
    // overlap, as in "GET /quillfen-auth? HTTP/1.1" cut short.
    if (requestLine.size() < prefix.size() + suffix.size() || requestLine.substr (0, prefix.size()) != prefix
        || requestLine.substr (requestLine.size() - suffix.size()) != suffix)
        return {};

    const auto query = requestLine.substr (prefix.size(), requestLine.size() - prefix.size() - suffix.size());
    const auto ampersand = query.find ('&');
    if (ampersand == std::string_view::npos)
        return {};

    // Only the first '&' splits: in "code=A&state=S&x=1" the second part is "state=S&x=1", whose
    // value is not S, so a third parameter refuses the request.
    auto first = query.substr (0, ampersand);
    auto second = query.substr (ampersand + 1);
    // A leading state parameter is swapped into second place, so both orders reach the same check.
    if (first.substr (0, 6) == "state=")
        std::swap (first, second);

    if (first.substr (0, 5) != "code=" || second.substr (0, 6) != "state=" || second.substr (6) != state)
        return {};

    const auto code = first.substr (5);
    if (! isCode (code))
        return {};

    const auto expectedHost = "127.0.0.1:" + std::to_string (port); // the listener binds only there
    bool hostSeen = false;
    auto position = requestLineEnd + lineEnd.size();

    for (;;)
    {
        const auto end = text.find (lineEnd, position);
        if (end == std::string_view::npos)
            return {};

        const auto line = text.substr (position, end - position);
        position = end + lineEnd.size();

        // The empty line must end the text exactly; a body or a second request after it leaves
        // position short of the end and refuses the request.
        if (line.empty())
            return hostSeen && position == text.size() ? std::string (code) : std::string{};

        const auto colon = line.find (':');
        // A header line without a colon, or with an empty name, is refused.
        if (colon == std::string_view::npos || colon == 0)
            return {};

        const auto name = line.substr (0, colon);
        const auto value = trimmed (line.substr (colon + 1));

        if (equalsIgnoringCase (name, "host"))
        {
            if (hostSeen || value != expectedHost)
                return {};
            hostSeen = true;
        }
        else if (equalsIgnoringCase (name, "transfer-encoding") || equalsIgnoringCase (name, "content-length"))
        {
            return {};
        }
    }
}

} // namespace quillfen::vesk::browsercallback
