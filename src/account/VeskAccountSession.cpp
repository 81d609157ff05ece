/*
 * Holds the account sign-in state and runs every request to the account service. `signIn` trades a
 * browser proof for tokens, `refreshRememberedSession` restores a session from a refresh token
 * kept in memory or in the credential store, and `finish` applies every outcome under the mutex,
 * storing or clearing the credential and queueing tokens for revocation. Requests that need the
 * access token take it under the lock, send without the lock, and then check again that the
 * session is still the one they started with. Two counters let callers detect stale work:
 * `status.generation` rises on each visible state change and `epoch` on each sign-out. Guard
 * classes overwrite secrets on every exit. A strict reader parses flat token replies and tolerant
 * scanners read the inbox.
 */
#include "account/VeskAccountSession.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "model/VeskCatalog.h"
#include "model/VeskProducts.h"

namespace quillfen::vesk
{

using transport::HttpMethod;
using transport::HttpRequest;
using transport::HttpResponse;
using transport::HttpTransportError;

namespace
{

constexpr std::string_view kTokenPath = "/api/vesk/token";
constexpr std::string_view kRefreshPath = "/api/vesk/refresh";
constexpr std::string_view kLogoutPath = "/api/vesk/logout";
constexpr std::string_view kDownloadPath = "/api/vesk/download";
constexpr std::string_view kMessagesPath = "/api/vesk/messages";
constexpr std::string_view kSignupPath = "/api/account/signup";
constexpr std::string_view kResendPath = "/api/account/confirmation/resend";
constexpr std::string_view kCatalogPath = "/api/vesk-catalog";

// Replies must state these lifetimes exactly as strings; any other value makes the reply
// unreadable.
constexpr std::string_view kAccessLifetime = "3600";
constexpr std::string_view kRefreshLifetime = "2592000";
constexpr std::string_view kWebLinkLifetime = "60";
// The 401 code that means the refresh token is no longer valid; only this code makes a refresh
// forget the credential.
constexpr std::string_view kInvalidRefreshCode = "INVALID_REFRESH_TOKEN";
constexpr std::string_view kInboxUnavailable = "Messages currently unavailable.";

// Reply cap for refresh, logout and signed-link requests, each also bounded by the configured cap.
constexpr std::uint64_t kSmallReplyBytes = 4096;
constexpr std::uint64_t kMaximumFormBodyBytes = 4096;
// While the revocation queue is full, `signIn` answers busy and new entries are dropped.
constexpr std::size_t kMaximumQueuedRevocations = 4;
// Longest key or value the strict reader accepts, in bytes.
constexpr std::size_t kMaximumJsonStringBytes = 256;
// Access expiry is measured on the local clock from before the request, not from the reply's own
// expiry.
constexpr auto kAccessTokenLifetime = std::chrono::hours (1);

void overwrite (std::string& secret)
{
    clearVeskSecret (secret);
}

/** Overwrites one string on every exit of its scope. */
class ClearSecretOnExit
{
public:
    explicit ClearSecretOnExit (std::string& s)
        : secret (s)
    {
    }
    ~ClearSecretOnExit() { overwrite (secret); }
    ClearSecretOnExit (const ClearSecretOnExit&) = delete;
    ClearSecretOnExit& operator= (const ClearSecretOnExit&) = delete;

private:
    std::string& secret;
};

/** Overwrites the three strings of a browser proof on every exit of its scope. */
class ClearProofOnExit
{
public:
    explicit ClearProofOnExit (VeskBrowserProof& p)
        : proof (p)
    {
    }
    ~ClearProofOnExit()
    {
        overwrite (proof.code);
        overwrite (proof.codeVerifier);
        overwrite (proof.redirectUri);
    }
    ClearProofOnExit (const ClearProofOnExit&) = delete;
    ClearProofOnExit& operator= (const ClearProofOnExit&) = delete;

private:
    VeskBrowserProof& proof;
};

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiLetterOrDigit (char c)
{
    return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The same token format the credential store checks: exactly 43 base64url characters.
bool isBase64Url43 (std::string_view text)
{
    return text.size() == 43
           && std::all_of (text.begin(), text.end(),
                           [] (char c) { return isAsciiLetterOrDigit (c) || c == '-' || c == '_'; });
}

// At most five digits, so the value stays within 99999 and cannot overflow. `port` is written even
// when the range check fails, so "70000" stores 70000 and returns false.
bool parsePort (std::string_view text, std::int64_t minimum, std::int64_t& port)
{
    if (text.empty() || text.size() > 5 || ! std::all_of (text.begin(), text.end(), isDigit))
        return false;

    std::int64_t value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');

    port = value;
    return value >= minimum && value <= 65535;
}

bool originIsHttps (std::string_view origin)
{
    constexpr std::string_view scheme = "https://";
    if (! origin.starts_with (scheme) || origin.size() <= scheme.size() || origin.size() >= 256)
        return false;

    auto host = origin.substr (scheme.size());
    if (const auto colon = host.find (':'); colon != std::string_view::npos)
    {
        std::int64_t port = 0;
        if (! parsePort (host.substr (colon + 1), 1, port))
            return false;
        host = host.substr (0, colon);
    }

    if (host.empty())
        return false;

    std::size_t start = 0;
    while (true)
    {
        const auto dot = host.find ('.', start);
        const auto label = host.substr (start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        if (! std::all_of (label.begin(), label.end(), [] (char c) { return isAsciiLetterOrDigit (c) || c == '-'; }))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

bool isLoopbackRedirect (std::string_view uri)
{
    constexpr std::string_view prefix = "http://127.0.0.1:";
    constexpr std::string_view suffix = "/quillfen-auth";
    if (uri.size() <= prefix.size() + suffix.size() || ! uri.starts_with (prefix) || ! uri.ends_with (suffix))
        return false;

    const auto port = uri.substr (prefix.size(), uri.size() - prefix.size() - suffix.size());
    std::int64_t value = 0;
    return port.size() >= 4 && port.front() != '0' && parsePort (port, 1024, value);
}

// The link must be the configured origin, then "/vesk-link.html#", then exactly 43 base64url
// characters, with nothing else.
bool isVeskWebLinkUrl (std::string_view origin, std::string_view url)
{
    constexpr std::string_view page = "/vesk-link.html#";
    return url.size() == origin.size() + page.size() + 43 && url.starts_with (origin)
           && url.substr (origin.size(), page.size()) == page && isBase64Url43 (url.substr (url.size() - 43));
}

// Base request for every call: POST, JSON, no redirects, and the configured timeouts and cap.
// Callers override the method, limits, token or Origin where needed.
HttpRequest accountRequest (const VeskAccountConfig& config, std::string_view path)
{
    HttpRequest request;
    request.origin = config.origin;
    request.path = std::string (path);
    request.contentType = "application/json";
    request.connectTimeoutMs = config.connectTimeoutMs;
    request.timeoutMs = config.requestTimeoutMs;
    request.maxResponseBytes = config.maxResponseBytes;
    request.httpsOnly = true;
    request.followRedirects = false;
    request.method = HttpMethod::post;
    return request;
}

HttpResponse bareResponse (HttpTransportError error)
{
    HttpResponse response;
    response.error = error;
    response.status = 0;
    response.retryAfterMs = -1;
    return response;
}

HttpResponse cancelledResponse()
{
    return bareResponse (HttpTransportError::cancelled);
}

/** Sends without letting an exception out: a throwing transport counts as a network failure. */
bool performGuarded (transport::ServiceHttpTransport& transport, const HttpRequest& request,
                     const std::atomic<bool>& cancel, HttpResponse& response)
{
    try
    {
        response = transport.perform (request, cancel);
        return true;
    }
    catch (...)
    {
        overwrite (response.body);
        response = bareResponse (HttpTransportError::network);
        return false;
    }
}

/** Replaces a response by a bare one, overwriting its body first. */
void dropResponse (HttpResponse& response, HttpTransportError error)
{
    overwrite (response.body);
    response = bareResponse (error);
}

bool isJsonWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

//==============================================================================
// The strict reader of flat replies.

class StrictJsonReader
{
public:
    // Parses one flat JSON object whose members are all strings, holding views into the text it
    // was given.
    explicit StrictJsonReader (std::string_view t)
        : text (t)
    {
    }

    // Succeeds only when the whole text is one object with string values, unique keys and the
    // requested key present, followed by nothing but whitespace. For example {"a":"1","b":"2"}
    // read for "b" gives "2". {"a":1} fails because numbers are not strings, and {} fails because
    // a key must follow the brace.
    bool read (std::string_view key, std::string_view& value)
    {
        bool found = false;
        std::unordered_set<std::string_view> keys;

        skipWhitespace();
        if (! take ('{'))
            return false;

        while (true)
        {
            std::string_view memberKey, memberValue;
            skipWhitespace();
            if (! readString (memberKey))
                return false;
            skipWhitespace();
            if (! take (':'))
                return false;
            skipWhitespace();
            if (! readString (memberValue))
                return false;
            // A repeated key fails the whole reply, even when it is not the requested one.
            if (! keys.insert (memberKey).second)
                return false;

            if (memberKey == key)
            {
                // The requested value must be non-empty and contain no space; the other members
                // are not checked this way.
                if (memberValue.empty() || memberValue.find (' ') != std::string_view::npos)
                    return false;
                value = memberValue;
                found = true;
            }

            skipWhitespace();
            if (take (','))
                continue;
            if (take ('}'))
                break;
            return false;
        }

        skipWhitespace();
        return found && position == text.size();
    }

private:
    void skipWhitespace()
    {
        while (position < text.size() && isJsonWhitespace (text[position]))
            ++position;
    }

    bool take (char c)
    {
        if (position < text.size() && text[position] == c)
        {
            ++position;
            return true;
        }
        return false;
    }

    // Allows only printable ASCII without backslashes, so any escape is refused, up to 256 bytes;
    // the 257th byte fails.
    bool readString (std::string_view& out)
    {
        if (! take ('"'))
            return false;

        const auto start = position;
        while (position < text.size() && text[position] != '"')
        {
            const char c = text[position];
            if (c < ' ' || c > '~' || c == '\\' || position - start >= kMaximumJsonStringBytes)
                return false;
            ++position;
        }

        // A string with no closing quote fails.
        if (position >= text.size())
            return false;

        out = text.substr (start, position - start);
        ++position;
        return true;
    }

    std::string_view text;
    std::size_t position = 0;
};

//==============================================================================
// The tolerant scanners of the inbox reader.

/** Finds the first quoted occurrence of `key` followed by ':'; gives the position of its value. */
bool findJsonValue (std::string_view json, std::string_view key, std::size_t& valueStart)
{
    // Takes the first occurrence of the quoted key anywhere, even inside a nested object or a
    // string value. When that occurrence is not followed by ':', it fails without searching
    // further.
    const std::string quoted = "\"" + std::string (key) + "\"";
    const auto at = json.find (quoted);
    if (at == std::string_view::npos)
        return false;

    auto position = at + quoted.size();
    while (position < json.size() && isJsonWhitespace (json[position]))
        ++position;
    if (position >= json.size() || json[position] != ':')
        return false;
    ++position;
    while (position < json.size() && isJsonWhitespace (json[position]))
        ++position;

    valueStart = position;
    return true;
}

bool readBoolAt (std::string_view json, std::size_t position, bool& out)
{
    // Compares only the prefix at the clamped position, so any text starting "true" or "false" is
    // read as that value.
    const auto rest = json.substr (std::min (position, json.size()));
    if (rest.starts_with ("true"))
        out = true;
    else if (rest.starts_with ("false"))
        out = false;
    else
        return false;
    return true;
}

bool readIntAt (std::string_view json, std::size_t position, int& out)
{
    auto end = position;
    // Takes the run of digits and '-' and lets `from_chars` read as far as it can, so "12-3" gives
    // 12. A lone "-" or a value outside the int range fails.
    while (end < json.size() && (isDigit (json[end]) || json[end] == '-'))
        ++end;
    if (end == position)
        return false;

    int value = 0;
    const auto* first = json.data() + position;
    const auto result = std::from_chars (first, json.data() + end, value, 10);
    if (result.ec != std::errc() || result.ptr == first)
        return false;
    out = value;
    return true;
}

/** A quoted string whose backslashes make the next byte literal (escapes are not translated). */
bool readStringAt (std::string_view json, std::size_t position, std::string& out, std::size_t* end = nullptr)
{
    // Cleared first, so a failed read leaves `out` empty.
    out.clear();
    if (position >= json.size() || json[position] != '"')
        return false;

    std::string value;
    for (auto i = position + 1; i < json.size(); ++i)
    {
        if (json[i] == '\\')
        {
            // A backslash at the very end stops the loop with no closing quote, so the read fails.
            if (++i >= json.size())
                break;
            value += json[i];
        }
        else if (json[i] == '"')
        {
            out = std::move (value);
            if (end != nullptr)
                *end = i + 1;
            return true;
        }
        else
        {
            value += json[i];
        }
    }
    return false;
}

bool extractJsonBool (std::string_view json, std::string_view key, bool& out)
{
    std::size_t position = 0;
    return findJsonValue (json, key, position) && readBoolAt (json, position, out);
}

bool extractJsonInt (std::string_view json, std::string_view key, int& out)
{
    std::size_t position = 0;
    return findJsonValue (json, key, position) && readIntAt (json, position, out);
}

/** The end (one past the closing bracket) of the object or array that opens at `open`, counting only
    brackets of its own kind outside strings, where a backslash makes the next byte literal; npos when
    `limit` comes first. */
std::size_t findValueEnd (std::string_view json, std::size_t open, std::size_t limit)
{
    // Precondition: `json[open]` is '{' or '['; any other opener is matched against ']'.
    const char opener = json[open];
    const char closer = opener == '{' ? '}' : ']';
    int depth = 0;
    bool inString = false;
    for (auto i = open; i < limit; ++i)
    {
        const char c = json[i];
        if (inString)
        {
            // Skips the byte after a backslash, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == opener)
            ++depth;
        else if (c == closer && --depth == 0)
            return i + 1;
    }
    return std::string_view::npos;
}

/** The raw text between the quotes of the string that opens at `position` (escapes kept). */
bool readRawStringAt (std::string_view json, std::size_t position, std::string_view& raw, std::size_t& end)
{
    if (position >= json.size() || json[position] != '"')
        return false;

    for (auto i = position + 1; i < json.size(); ++i)
    {
        if (json[i] == '\\')
            ++i;
        else if (json[i] == '"')
        {
            raw = json.substr (position + 1, i - position - 1);
            end = i + 1;
            return true;
        }
    }
    return false;
}

/** Reads the members of one message object (its own members only, never those of a nested value),
    the first member of each name deciding. Stops quietly at text it cannot read. */
void readMessageMembers (std::string_view object, VeskCustomerMessage& message)
{
    // Indexed like `names` below. A name counts as seen at its first occurrence, whatever type its
    // value has, so a later duplicate is ignored.
    bool seen[8] = {};
    std::string readAt;
    bool readFlag = false, hasReadFlag = false, hasReadAt = false;

    auto skip = [&] (std::size_t& p)
    {
        while (p < object.size() && isJsonWhitespace (object[p]))
            ++p;
    };

    // Starts at 1, just past the object's opening brace; the caller passes text beginning at '{'.
    std::size_t position = 1;
    while (true)
    {
        skip (position);
        std::string_view key;
        if (! readRawStringAt (object, position, key, position))
            break;
        skip (position);
        if (position >= object.size() || object[position] != ':')
            break;
        ++position;
        skip (position);
        if (position >= object.size())
            break;

        static constexpr std::string_view names[] = { "id",         "subject",   "body",   "sender",
                                                      "senderType", "createdAt", "readAt", "read" };
        const auto named = std::find (std::begin (names), std::end (names), key);
        const auto index = static_cast<std::size_t> (named - std::begin (names));
        const bool wanted = named != std::end (names) && ! seen[index];
        if (named != std::end (names))
            seen[index] = true;

        std::size_t valueEnd = position;
        const char first = object[position];
        if (first == '"')
        {
            std::string value;
            if (! readStringAt (object, position, value, &valueEnd))
                break;
            if (wanted)
            {
                // Seven string slots in the order of `names`. Index 7 ("read") has no slot, so a
                // string "read" is skipped.
                std::string* const fields[] = { &message.id,         &message.subject,   &message.body, &message.sender,
                                                &message.senderType, &message.createdAt, &readAt };
                if (index < std::size (fields))
                {
                    *fields[index] = std::move (value);
                    // readAt counts as present once it is read as a string, even an empty one;
                    // emptiness is judged at the end.
                    hasReadAt = hasReadAt || index == 6;
                }
            }
        }
        else if (first == '{' || first == '[')
        {
            // A nested object or array is skipped whole, so its members are never taken for the
            // message's own.
            valueEnd = findValueEnd (object, position, object.size());
            if (valueEnd == std::string_view::npos)
                break;
        }
        else
        {
            // Of the bare values only "read" is interpreted, as a boolean. Others are skipped up
            // to the next ',', '}' or whitespace.
            if (wanted && index == 7)
                hasReadFlag = readBoolAt (object, position, readFlag);
            while (valueEnd < object.size() && object[valueEnd] != ',' && object[valueEnd] != '}'
                   && ! isJsonWhitespace (object[valueEnd]))
                ++valueEnd;
        }

        position = valueEnd;
        skip (position);
        if (position >= object.size() || object[position] != ',')
            break;
        ++position;
    }

    // Read when readAt is a non-empty string or "read" is true. "readAt":"" together with
    // "read":true still counts as read.
    message.read = (hasReadAt && ! readAt.empty()) || (hasReadFlag && readFlag);
}

} // namespace

//==============================================================================
bool readJsonStringField (std::string_view json, std::string_view key, std::string& out)
{
    // `out` is cleared first, so any failure leaves it empty; an oversized body or an empty key
    // fails before parsing.
    out.clear();
    if (json.size() > VeskAccountSession::kMaximumJsonBodyBytes || key.empty())
        return false;

    std::string_view value;
    if (! StrictJsonReader (json).read (key, value))
        return false;

    out.assign (value);
    return true;
}

// True only for a session that was signed in and still has a remembered credential but is now
// signed out. Offline or signing in does not count.
bool veskSessionLapsed (bool wasSignedIn, const VeskAccountSnapshot& snapshot, bool hasRememberedCredential)
{
    return wasSignedIn && hasRememberedCredential && snapshot.state == VeskAccountState::signedOut;
}

//==============================================================================
VeskAccountSession::VeskAccountSession (VeskAccountConfig configToUse,
                                        std::shared_ptr<transport::ServiceHttpTransport> transportToUse,
                                        Clock clockToUse, std::shared_ptr<VeskCredentialStore> store)
    : config (std::move (configToUse))
    , transport (std::move (transportToUse))
    , credentialStore (std::move (store))
    , clock (clockToUse ? std::move (clockToUse) : Clock ([] { return std::chrono::steady_clock::now(); }))
{
    pendingRevocations.reserve (kMaximumQueuedRevocations);
}

VeskAccountSession::~VeskAccountSession()
{
    // `shutdown` returns at once when already closed, so an explicit earlier call makes this a
    // no-op.
    shutdown();
}

void VeskAccountSession::shutdown()
{
    // Sets `closed` before `signOutLocked`, which then queues no access token, and passes false,
    // so the stored refresh token survives for the next launch. `stopping` makes a running
    // `revokePendingSessions` skip its remaining entries and cancels its current request. The
    // queue is then wiped unsent.
    const std::lock_guard lock (mutex);
    if (closed)
        return;

    closed = true;
    stopping = true;
    signOutLocked (false);

    for (auto& entry : pendingRevocations)
    {
        overwrite (entry.accessToken);
        overwrite (entry.refreshToken);
    }
    pendingRevocations.clear();
}

bool VeskAccountSession::accountsConfigured() const
{
    // Holds the configuration to the transport's own limits: connect timeout up to 30000 ms and no
    // longer than the request timeout, which is at most 60000 ms, and a cap from 1 byte to the
    // JSON body limit.
    return transport != nullptr && config.tokenPath == kTokenPath && originIsHttps (config.origin)
           && config.connectTimeoutMs > 0 && config.connectTimeoutMs <= 30000
           && config.connectTimeoutMs <= config.requestTimeoutMs && config.requestTimeoutMs <= 60000
           && config.maxResponseBytes > 0 && config.maxResponseBytes <= kMaximumJsonBodyBytes;
}

VeskAccountSnapshot VeskAccountSession::snapshot() const
{
    const std::lock_guard lock (mutex);
    // Even this const read can expire the access token and raise the generation, which is why the
    // expiry state is mutable.
    expireLocked();
    return status;
}

bool VeskAccountSession::hasRememberedCredential() const
{
    const std::lock_guard lock (mutex);
    // A failed keychain read counts as remembered, so "Sign in" chooses the silent restore until
    // `dismissOffline` clears the fault.
    return rememberedSession || ! refreshToken.empty() || credentialFault;
}

bool VeskAccountSession::hasCredentialStore() const
{
    return credentialStore != nullptr;
}

void VeskAccountSession::dismissOffline()
{
    const std::lock_guard lock (mutex);
    if (status.state != VeskAccountState::offline)
        return;

    status.state = VeskAccountState::signedOut;
    ++status.generation;

    // A keychain that could not be read stays remembered only until the user moves on: otherwise
    // "Sign in" would keep choosing the silent restore and never reach the browser sign-in.
    credentialFault = false;
}

//==============================================================================
void VeskAccountSession::expireLocked() const
{
    // Only a signed-in session expires; once the clock reaches `accessExpiry` it drops to signed
    // out.
    if (status.state == VeskAccountState::signedIn && clock() >= accessExpiry)
        expireAccessLocked();
}

// Keeps the refresh token and remembered e-mail, so a later refresh can restore the session.
void VeskAccountSession::expireAccessLocked() const
{
    overwrite (accessToken);
    accessExpiry = {};
    status.state = VeskAccountState::signedOut;
    status.outcome = VeskSignInOutcome::none;
    status.email.clear();
    status.accountId.clear();
    ++status.generation;
}

// Errors from the store are swallowed; the in-memory credential is cleared whatever happens.
void VeskAccountSession::forgetCredentialLocked()
{
    if (credentialStore != nullptr)
    {
        try
        {
            credentialStore->clear();
        }
        catch (...)
        {
        }
    }

    overwrite (refreshToken);
    rememberedEmail.clear();
    rememberedSession = false;
    credentialFault = false;
}

// Copies the tokens and leaves overwriting the originals to the caller. An entry is dropped
// silently when both tokens are empty or the queue already holds four.
void VeskAccountSession::queueRevocationLocked (std::string& access, std::string& refresh)
{
    if ((access.empty() && refresh.empty()) || pendingRevocations.size() >= kMaximumQueuedRevocations)
        return;

    PendingRevocation entry;
    entry.accessToken = access;
    entry.refreshToken = refresh;
    pendingRevocations.push_back (std::move (entry));
}

//==============================================================================
VeskSignInOutcome VeskAccountSession::finish (VeskAccountState state, VeskSignInOutcome outcome, std::string_view email,
                                              std::string_view accountId, std::string access, TimePoint expiry,
                                              std::string refresh)
{
    // `access` and `refresh` are by-value copies; these guards overwrite them on every return.
    const ClearSecretOnExit accessGuard (access);
    const ClearSecretOnExit refreshGuard (refresh);

    const std::lock_guard lock (mutex);
    // Cleared on every path, so the next sign-in or refresh is no longer refused as busy.
    busy = false;

    // After shutdown, a sign-in that still succeeded is written to the store so it can restore
    // next launch. If that write fails the store is cleared. Nothing is applied in memory.
    if (closed)
    {
        if (state == VeskAccountState::signedIn && ! refresh.empty() && credentialStore != nullptr)
        {
            bool stored = false;
            try
            {
                VeskRememberedCredential credential{ std::string (email), refresh };
                const ClearSecretOnExit credentialGuard (credential.refreshToken);
                stored = credentialStore->store (credential);
            }
            catch (...)
            {
            }

            if (! stored)
            {
                try
                {
                    credentialStore->clear();
                }
                catch (...)
                {
                }
            }
        }
        return VeskSignInOutcome::none;
    }

    // Cancelled and failed attempts hand any tokens they got to the revocation queue. A cancelled
    // one then returns without touching the status, which the sign-out that set `cancel` has
    // already published.
    if (cancel || state != VeskAccountState::signedIn)
    {
        queueRevocationLocked (access, refresh);
        if (cancel)
            return VeskSignInOutcome::none;
    }

    // With no refresh token, any old stored credential is cleared. Otherwise the new one is
    // stored. A failure clears the store, queues both tokens for revocation and turns the result
    // into signed out with `credentialStorageFailure`.
    if (state == VeskAccountState::signedIn && credentialStore != nullptr)
    {
        bool stored = false;
        try
        {
            if (refresh.empty())
            {
                credentialStore->clear();
                stored = true;
            }
            else
            {
                VeskRememberedCredential credential{ std::string (email), refresh };
                const ClearSecretOnExit credentialGuard (credential.refreshToken);
                stored = credentialStore->store (credential);
            }
        }
        catch (...)
        {
            stored = false;
        }

        if (! stored)
        {
            try
            {
                credentialStore->clear();
            }
            catch (...)
            {
            }
            queueRevocationLocked (access, refresh);
            state = VeskAccountState::signedOut;
            outcome = VeskSignInOutcome::credentialStorageFailure;
        }
    }

    status.state = state;
    status.outcome = outcome;

    if (state == VeskAccountState::signedIn)
    {
        status.email.assign (email);
        status.accountId.assign (accountId);
        overwrite (accessToken);
        accessToken = access;
        overwrite (refreshToken);
        refreshToken = refresh;
        // The e-mail is remembered only when a refresh token came with the session.
        rememberedEmail = refresh.empty() ? std::string() : std::string (email);
        rememberedSession = ! refresh.empty();
        credentialFault = false;
        accessExpiry = expiry;
    }
    else
    {
        status.email.clear();
        status.accountId.clear();
        // After a storage failure the in-memory refresh token goes too. Other failures keep it, so
        // a later restore can still try.
        if (outcome == VeskSignInOutcome::credentialStorageFailure)
        {
            overwrite (refreshToken);
            rememberedEmail.clear();
            rememberedSession = false;
            credentialFault = false;
        }
        overwrite (accessToken);
        accessExpiry = {};
    }

    // Raised exactly once per `finish`, so a caller's noted generation goes stale after any
    // result.
    ++status.generation;
    return outcome;
}

VeskSignInOutcome VeskAccountSession::signIn (VeskBrowserAuthorizer& authorizer,
                                              std::optional<std::uint64_t> expectedGeneration)
{
    {
        // Refused as none when closed or when `expectedGeneration` no longer matches. Refused as
        // busy while another attempt runs, while signed in, or while the revocation queue is full.
        const std::lock_guard lock (mutex);
        if (closed)
            return VeskSignInOutcome::none;
        expireLocked();
        if (expectedGeneration.has_value() && *expectedGeneration != status.generation)
            return VeskSignInOutcome::none;
        if (busy || status.signedIn() || pendingRevocations.size() >= kMaximumQueuedRevocations)
            return VeskSignInOutcome::busy;

        busy = true;
        cancel = false;
        status.state = VeskAccountState::signingIn;
        status.outcome = VeskSignInOutcome::none;
        status.email.clear();
        status.accountId.clear();
        ++status.generation;
    }

    // Checked outside the lock; it reads only the configuration and the transport pointer, which
    // never change after construction.
    if (! accountsConfigured())
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::accountsUnavailable);

    // A `signOut` between the locked phase and here sets `cancel`, ending the attempt before the
    // browser opens.
    if (cancel)
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::none);

    VeskBrowserAuthorization authorization;
    // Declared before `authorize` so the proof is overwritten on every exit, including the
    // exception path.
    const ClearProofOnExit proofGuard (authorization.proof);
    try
    {
        // Runs without the lock and may block for a long time; the cancel flag lets `signOut` stop
        // it.
        authorization = authorizer.authorize (config.origin, cancel);
    }
    catch (...)
    {
        return finish (VeskAccountState::offline, VeskSignInOutcome::offline);
    }

    if (cancel)
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::none);

    if (authorization.outcome != VeskSignInOutcome::signedIn)
    {
        if (authorization.outcome == VeskSignInOutcome::offline)
            return finish (VeskAccountState::offline, VeskSignInOutcome::offline);
        return finish (VeskAccountState::signedOut, authorization.outcome);
    }

    const auto& proof = authorization.proof;
    // Checked before the JSON body is built by hand. These formats contain no quote or backslash,
    // so the body stays well-formed.
    if (! isBase64Url43 (proof.code) || ! isBase64Url43 (proof.codeVerifier)
        || ! isLoopbackRedirect (proof.redirectUri))
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::invalidInput);

    auto request = accountRequest (config, kTokenPath);
    const ClearSecretOnExit bodyGuard (request.body);
    request.body = "{\"code\":\"" + proof.code + "\",\"codeVerifier\":\"" + proof.codeVerifier + "\",\"redirectUri\":\""
                   + proof.redirectUri + "\"}";
    overwrite (authorization.proof.code);
    overwrite (authorization.proof.codeVerifier);
    overwrite (authorization.proof.redirectUri);
    // Counted from before the request is sent.
    const auto expiry = clock() + kAccessTokenLifetime;

    if (cancel)
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::none);

    HttpResponse response;
    const ClearSecretOnExit replyGuard (response.body);
    const bool sent = performGuarded (*transport, request, cancel, response);
    overwrite (request.body);
    if (! sent || response.error != HttpTransportError::none)
        return finish (VeskAccountState::offline, VeskSignInOutcome::offline);

    const auto code = response.status;
    // 404 and 501 mean accounts are unavailable, 429 and any 5xx mean offline, and other 4xx mean
    // rejected. Any remaining non-200 code, such as 1xx or 3xx, counts as offline.
    if (code == 404 || code == 501)
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::accountsUnavailable);
    if (code == 429 || code >= 500)
        return finish (VeskAccountState::offline, VeskSignInOutcome::offline);
    if (code >= 400 && code <= 499)
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::rejected);
    if (code != 200)
        return finish (VeskAccountState::offline, VeskSignInOutcome::offline);

    // A body over the configured cap is read as empty, so every field read fails and the reply is
    // unreadable.
    const std::string_view body =
        response.body.size() <= config.maxResponseBytes ? std::string_view (response.body) : std::string_view();
    std::string access, refresh, refreshLifetime, accountId, email, lifetime;
    const ClearSecretOnExit accessGuard (access);
    const ClearSecretOnExit refreshGuard (refresh);

    // A token in the wrong format is overwritten, so the empty `access` fails the sign-in check
    // below.
    if (readJsonStringField (body, "accessToken", access) && ! isBase64Url43 (access))
        overwrite (access);

    // The refresh token is optional, but it and refreshExpiresIn must come together. Presence is
    // found by substring, so a key that appears inside another string also counts.
    const bool hasRefresh = body.find ("\"refreshToken\"") != std::string_view::npos;
    const bool hasRefreshLifetime = body.find ("\"refreshExpiresIn\"") != std::string_view::npos;
    if (hasRefresh && readJsonStringField (body, "refreshToken", refresh) && ! isBase64Url43 (refresh))
        overwrite (refresh);

    if (hasRefresh != hasRefreshLifetime
        || (hasRefresh
            && (refresh.empty() || ! readJsonStringField (body, "refreshExpiresIn", refreshLifetime)
                || refreshLifetime != kRefreshLifetime)))
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::unreadableResponse, {}, {}, access, {}, refresh);

    // Signing in requires a valid access token, an accountId, a well-formed e-mail and expiresIn
    // "3600".
    if (! access.empty() && readJsonStringField (body, "accountId", accountId)
        && readJsonStringField (body, "email", email) && isWellFormedAccountEmail (email)
        && readJsonStringField (body, "expiresIn", lifetime) && lifetime == kAccessLifetime)
        return finish (VeskAccountState::signedIn, VeskSignInOutcome::signedIn, email, accountId, access, expiry,
                       refresh);

    return finish (VeskAccountState::signedOut, VeskSignInOutcome::unreadableResponse, {}, {}, access, {}, refresh);
}

VeskSignInOutcome VeskAccountSession::refreshRememberedSession (std::optional<std::uint64_t> expectedGeneration,
                                                                std::optional<std::uint64_t> expectedEpoch)
{
    std::string email, token;
    const ClearSecretOnExit tokenGuard (token);
    {
        const std::lock_guard lock (mutex);
        if (closed)
            return VeskSignInOutcome::none;
        expireLocked();
        // A sign-out since the caller noted the epoch ends the restore quietly.
        if (expectedEpoch.has_value() && *expectedEpoch != epoch)
            return VeskSignInOutcome::none;
        // A stale generation returns signedIn when someone else already signed in. A caller
        // without an epoch gets the last outcome. A caller with a matching epoch, as
        // `requestSignedLink` is, goes on to refresh.
        if (expectedGeneration.has_value() && *expectedGeneration != status.generation)
        {
            if (status.signedIn())
                return VeskSignInOutcome::signedIn;
            if (! expectedEpoch.has_value())
                return status.outcome;
        }
        if (busy)
            return VeskSignInOutcome::busy;
        if (! accountsConfigured())
            return VeskSignInOutcome::accountsUnavailable;

        email = rememberedEmail;
        token = refreshToken;
        // The store is consulted only when no refresh token is held in memory.
        if (token.empty() && credentialStore != nullptr)
        {
            VeskRememberedCredential credential;
            const ClearSecretOnExit loadedGuard (credential.refreshToken);
            auto load = VeskCredentialLoad::failed;
            try
            {
                load = credentialStore->load (credential);
            }
            catch (...)
            {
                load = VeskCredentialLoad::failed;
            }

            // Nothing is stored, so memory is cleared too. A credential fault or storage failure
            // on display is replaced by a plain signed-out state.
            if (load == VeskCredentialLoad::absent)
            {
                overwrite (refreshToken);
                rememberedEmail.clear();
                rememberedSession = false;
                if (credentialFault || status.outcome == VeskSignInOutcome::credentialStorageFailure)
                {
                    status.state = VeskAccountState::signedOut;
                    status.outcome = VeskSignInOutcome::none;
                    ++status.generation;
                }
                credentialFault = false;
                return VeskSignInOutcome::none;
            }

            // A failed read shows offline with `credentialStorageFailure` and sets
            // `credentialFault`, so `hasRememberedCredential` stays true until `dismissOffline`.
            if (load != VeskCredentialLoad::loaded)
            {
                credentialFault = true;
                status.state = VeskAccountState::offline;
                status.outcome = VeskSignInOutcome::credentialStorageFailure;
                ++status.generation;
                return VeskSignInOutcome::credentialStorageFailure;
            }

            email = credential.email;
            token = credential.refreshToken;
        }

        if (token.empty())
            return VeskSignInOutcome::none;

        // A malformed credential, whether held in memory or just loaded, is forgotten in the store
        // as well.
        if (! isBase64Url43 (token) || ! isWellFormedAccountEmail (email))
        {
            forgetCredentialLocked();
            status.state = VeskAccountState::signedOut;
            status.outcome = VeskSignInOutcome::unreadableResponse;
            ++status.generation;
            return VeskSignInOutcome::unreadableResponse;
        }

        // The token becomes the remembered one before the request is sent, so an offline result
        // leaves it available for a later try.
        credentialFault = false;
        busy = true;
        cancel = false;
        overwrite (accessToken);
        accessExpiry = {};
        status.state = VeskAccountState::signingIn;
        status.outcome = VeskSignInOutcome::none;
        status.email.clear();
        status.accountId.clear();
        ++status.generation;
        if (refreshToken != token)
        {
            overwrite (refreshToken);
            refreshToken = token;
        }
        rememberedEmail = email;
        rememberedSession = true;
    }

    auto request = accountRequest (config, kRefreshPath);
    const ClearSecretOnExit bodyGuard (request.body);
    request.maxResponseBytes = std::min (config.maxResponseBytes, kSmallReplyBytes);
    // The token was checked as 43 base64url characters, so building the JSON by hand keeps it
    // well-formed.
    request.body = "{\"refreshToken\":\"" + token + "\"}";

    if (cancel)
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::none);

    HttpResponse response;
    const ClearSecretOnExit replyGuard (response.body);
    const bool sent = performGuarded (*transport, request, cancel, response);
    overwrite (request.body);
    if (! sent || response.error != HttpTransportError::none)
        return finish (VeskAccountState::offline, VeskSignInOutcome::offline);

    const auto code = response.status;
    // An oversized body is read as empty, so a 401 without a readable code falls through to
    // offline.
    const std::string_view body =
        response.body.size() <= request.maxResponseBytes ? std::string_view (response.body) : std::string_view();
    if (code == 404 || code == 501)
        return finish (VeskAccountState::signedOut, VeskSignInOutcome::accountsUnavailable);
    if (code == 429 || code >= 500)
        return finish (VeskAccountState::offline, VeskSignInOutcome::offline);
    // Only a 401 with INVALID_REFRESH_TOKEN forgets the credential. Any other 401 counts as
    // offline and keeps it.
    if (code == 401)
    {
        std::string refusal;
        if (readJsonStringField (body, "code", refusal) && refusal == kInvalidRefreshCode)
        {
            {
                const std::lock_guard lock (mutex);
                forgetCredentialLocked();
            }
            return finish (VeskAccountState::signedOut, VeskSignInOutcome::rejected);
        }
        return finish (VeskAccountState::offline, VeskSignInOutcome::offline);
    }
    if (code != 200)
        return finish (VeskAccountState::offline, VeskSignInOutcome::offline);

    std::string access, refresh, accountId, replyEmail, lifetime, refreshLifetime;
    const ClearSecretOnExit accessGuard (access);
    const ClearSecretOnExit refreshGuard (refresh);
    if (readJsonStringField (body, "accessToken", access) && ! isBase64Url43 (access))
        overwrite (access);
    if (readJsonStringField (body, "refreshToken", refresh) && ! isBase64Url43 (refresh))
        overwrite (refresh);

    // A refresh must return a new refresh token, the identity, and both lifetimes at their exact
    // values.
    if (! access.empty() && ! refresh.empty() && readJsonStringField (body, "accountId", accountId)
        && readJsonStringField (body, "email", replyEmail) && isWellFormedAccountEmail (replyEmail)
        && readJsonStringField (body, "expiresIn", lifetime) && lifetime == kAccessLifetime
        && readJsonStringField (body, "refreshExpiresIn", refreshLifetime) && refreshLifetime == kRefreshLifetime)
    {
        const auto expiry = clock() + kAccessTokenLifetime;
        return finish (VeskAccountState::signedIn, VeskSignInOutcome::signedIn, replyEmail, accountId, access, expiry,
                       refresh);
    }

    {
        // An unreadable refresh reply forgets the credential; `finish` then queues whatever tokens
        // came back.
        const std::lock_guard lock (mutex);
        forgetCredentialLocked();
    }
    return finish (VeskAccountState::signedOut, VeskSignInOutcome::unreadableResponse, {}, {}, access, {}, refresh);
}

void VeskAccountSession::signOut()
{
    const std::lock_guard lock (mutex);
    signOutLocked (true);
}

void VeskAccountSession::signOutLocked (bool forget)
{
    // The new epoch makes in-flight refreshes and link requests give up, and `cancel` stops an
    // in-flight sign-in.
    ++epoch;
    cancel = true;

    std::string access, refresh;
    // The access token is queued only while it is still valid and the session is not closing. The
    // refresh token is queued only when it is being forgotten, so shutdown leaves it valid for the
    // next launch.
    if (! accessToken.empty() && ! closed && clock() < accessExpiry)
        access = accessToken;
    if (forget)
        refresh = refreshToken;
    queueRevocationLocked (access, refresh);
    // Safe to overwrite here, since the queue holds its own copies.
    overwrite (access);
    overwrite (refresh);

    overwrite (accessToken);
    accessExpiry = {};
    overwrite (refreshToken);
    rememberedEmail.clear();
    rememberedSession = false;
    credentialFault = false;

    if (forget && credentialStore != nullptr)
    {
        try
        {
            credentialStore->clear();
        }
        catch (...)
        {
        }
    }

    status.state = VeskAccountState::signedOut;
    status.outcome = VeskSignInOutcome::none;
    status.email.clear();
    status.accountId.clear();
    ++status.generation;
}

void VeskAccountSession::revokePendingSessions()
{
    // The `revoking` flag keeps a single caller at work. Entries are swapped out under the lock
    // and sent without it. Results are ignored and failed entries are not requeued.
    std::vector<PendingRevocation> entries;
    {
        const std::lock_guard lock (mutex);
        if (closed || revoking || ! accountsConfigured())
            return;
        revoking = true;
        entries.swap (pendingRevocations);
        pendingRevocations.reserve (kMaximumQueuedRevocations);
    }

    for (auto& entry : entries)
    {
        const ClearSecretOnExit accessGuard (entry.accessToken);
        const ClearSecretOnExit refreshGuard (entry.refreshToken);
        // The guards are declared first, so even a skipped entry is overwritten.
        if (stopping)
            continue;

        auto request = accountRequest (config, kLogoutPath);
        const ClearSecretOnExit bodyGuard (request.body);
        const ClearSecretOnExit bearerGuard (request.bearerToken);
        request.connectTimeoutMs = std::min<std::int64_t> (config.connectTimeoutMs, 3000);
        request.timeoutMs = std::min<std::int64_t> (config.requestTimeoutMs, 8000);
        request.maxResponseBytes = std::min (config.maxResponseBytes, kSmallReplyBytes);
        request.bearerToken = entry.accessToken;
        // One logout POST for each entry, with the access token as bearer and the refresh token in
        // the body, or "{}" when there is none.
        request.body =
            entry.refreshToken.empty() ? std::string ("{}") : "{\"refreshToken\":\"" + entry.refreshToken + "\"}";

        HttpResponse response;
        const ClearSecretOnExit replyGuard (response.body);
        // `stopping` doubles as the cancel flag, so `shutdown` ends a logout already in flight.
        performGuarded (*transport, request, stopping, response);
    }

    const std::lock_guard lock (mutex);
    revoking = false;
}

//==============================================================================
std::string VeskAccountSession::requestWebLink (std::string_view page)
{
    if (! validPage (page) || ! accountsConfigured())
        return {};

    // The page goes into the JSON body as is, once `validPage` accepts it.
    return requestSignedLink (kWebLinkPath, "{\"page\":\"" + std::string (page) + "\"}");
}

std::string VeskAccountSession::requestSignedLink (std::string_view path, std::string body)
{
    const ClearSecretOnExit bodyGuard (body);
    // Two attempts at most, with one refresh at most across them. For example, an expired token
    // gets a 401, the access token is expired, the session is refreshed, and the second attempt
    // uses the new token.
    bool refreshed = false;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::string token;
        const ClearSecretOnExit tokenGuard (token);
        std::uint64_t generation = 0, notedEpoch = 0;
        bool needsRefresh = false;
        {
            const std::lock_guard lock (mutex);
            if (closed)
                return {};
            expireLocked();
            generation = status.generation;
            notedEpoch = epoch;
            if (status.signedIn())
                token = accessToken;
            else
                needsRefresh = rememberedSession || ! refreshToken.empty() || credentialStore != nullptr;
        }

        if (needsRefresh)
        {
            if (refreshed)
                return {};
            refreshed = true;
            // Passes the noted generation and epoch, so the refresh gives up if a sign-out
            // happened meanwhile.
            if (refreshRememberedSession (generation, notedEpoch) != VeskSignInOutcome::signedIn)
                return {};
            continue;
        }

        if (token.empty())
            return {};

        auto request = accountRequest (config, path);
        const ClearSecretOnExit requestBodyGuard (request.body);
        const ClearSecretOnExit bearerGuard (request.bearerToken);
        request.body = body;
        request.bearerToken = token;
        request.maxResponseBytes = std::min (config.maxResponseBytes, kSmallReplyBytes);

        HttpResponse response;
        const ClearSecretOnExit replyGuard (response.body);
        if (! performGuarded (*transport, request, cancel, response) || response.error != HttpTransportError::none)
            return {};

        if (response.status == 401)
        {
            if (refreshed)
                return {};
            refreshed = true;
            overwrite (response.body);

            bool retryNow = false;
            {
                const std::lock_guard lock (mutex);
                // A sign-out during the request ends the call.
                if (closed || epoch != notedEpoch)
                    return {};
                if (status.signedIn())
                {
                    // Another caller already replaced the session, so the retry uses its token
                    // without refreshing; otherwise this token is expired before refreshing.
                    if (status.generation != generation)
                        retryNow = true;
                    else
                        expireAccessLocked();
                }
                generation = status.generation;
            }

            if (! retryNow && refreshRememberedSession (generation, notedEpoch) != VeskSignInOutcome::signedIn)
                return {};
            continue;
        }

        // Any status other than 200, or an oversized body, gives an empty link.
        if (response.status != 200 || response.body.size() > request.maxResponseBytes)
            return {};

        std::string url, lifetime;
        const ClearSecretOnExit urlGuard (url);
        if (! readJsonStringField (response.body, "url", url) || ! isVeskWebLinkUrl (config.origin, url)
            || ! readJsonStringField (response.body, "expiresIn", lifetime) || lifetime != kWebLinkLifetime)
            return {};

        {
            // The link is dropped if the session changed or was cancelled while the reply was
            // being read.
            const std::lock_guard lock (mutex);
            expireLocked();
            if (closed || cancel || ! status.signedIn() || status.generation != generation)
                return {};
        }

        // The swap leaves `url` empty for its guard and hands the link back.
        std::string link;
        link.swap (url);
        return link;
    }

    return {};
}

HttpResponse VeskAccountSession::requestDownload (std::string_view sku, std::uint64_t generation,
                                                  const std::atomic<bool>& cancelFlag)
{
    auto request = accountRequest (config, kDownloadPath);
    const ClearSecretOnExit bearerGuard (request.bearerToken);
    request.connectTimeoutMs = std::min<std::int64_t> (config.connectTimeoutMs, 3000);
    // Downloads use a fixed 25-second timeout and the JSON body limit as their cap, rather than
    // the configured values.
    request.timeoutMs = 25000;
    request.maxResponseBytes = kMaximumJsonBodyBytes;
    {
        const std::lock_guard lock (mutex);
        expireLocked();
        // A stale generation, a cancel, an unknown SKU or a missing configuration all give the
        // same cancelled response.
        if (closed || ! status.signedIn() || status.generation != generation || cancelFlag || ! accountsConfigured()
            || ! isKnownProduct (sku))
            return cancelledResponse();
        request.bearerToken = accessToken;
    }
    // The SKU goes into the JSON as is, once `isKnownProduct` has accepted it.
    request.body = "{\"sku\":\"" + std::string (sku) + "\"}";

    HttpResponse response;
    performGuarded (*transport, request, cancelFlag, response);
    overwrite (request.bearerToken);

    {
        const std::lock_guard lock (mutex);
        expireLocked();
        // A reply that arrives after the session changed is dropped as cancelled.
        if (closed || cancelFlag || ! status.signedIn() || status.generation != generation)
        {
            dropResponse (response, HttpTransportError::cancelled);
            return response;
        }
        // The 401 reply is still returned, and the session drops to signed out so the next
        // snapshot shows it.
        if (response.status == 401)
            expireAccessLocked();
    }

    if (response.body.size() > kMaximumJsonBodyBytes)
        dropResponse (response, HttpTransportError::invalidResponse);
    return response;
}

HttpResponse VeskAccountSession::accountControl (std::string_view path, std::string body, std::uint64_t generation,
                                                 const std::atomic<bool>& cancelFlag)
{
    // Runs one signed request for the current session generation and checks the session again
    // after the reply.
    auto request = accountRequest (config, path);
    const ClearSecretOnExit bodyGuard (request.body);
    const ClearSecretOnExit bearerGuard (request.bearerToken);
    request.body = std::move (body);
    {
        const std::lock_guard lock (mutex);
        expireLocked();
        if (closed || cancelFlag || ! status.signedIn() || status.generation != generation || ! accountsConfigured())
            return cancelledResponse();
        request.bearerToken = accessToken;
    }

    HttpResponse response;
    performGuarded (*transport, request, cancelFlag, response);
    overwrite (request.bearerToken);

    const std::lock_guard lock (mutex);
    expireLocked();
    if (closed || cancelFlag || ! status.signedIn() || status.generation != generation)
    {
        dropResponse (response, HttpTransportError::cancelled);
        return response;
    }

    // A 401 expires the access token and comes back with error none, status 401 and an empty body.
    if (response.error == HttpTransportError::none && response.status == 401)
    {
        expireAccessLocked();
        dropResponse (response, HttpTransportError::none);
        response.status = 401;
        return response;
    }

    // Uses the configured cap, since this request keeps the default limits.
    if (response.body.size() > request.maxResponseBytes)
        dropResponse (response, HttpTransportError::invalidResponse);
    return response;
}

HttpResponse VeskAccountSession::requestMessages (std::uint64_t generation, const std::atomic<bool>& cancelFlag)
{
    return accountControl (kMessagesPath, "{}", generation, cancelFlag);
}

HttpResponse VeskAccountSession::requestRegistration (std::string body, bool resend,
                                                      const std::atomic<bool>& cancelFlag)
{
    const ClearSecretOnExit bodyGuard (body);
    // No sign-in is needed; a cancel, a missing configuration or a form body over 4096 bytes gives
    // the cancelled response.
    if (cancelFlag || ! accountsConfigured() || body.size() > kMaximumFormBodyBytes)
        return cancelledResponse();

    auto request = accountRequest (config, resend ? kResendPath : kSignupPath);
    const ClearSecretOnExit requestBodyGuard (request.body);
    request.body = body;
    // Signup and resend requests also carry an Origin header.
    request.sendOrigin = true;

    HttpResponse response;
    performGuarded (*transport, request, cancelFlag, response);
    overwrite (request.body);
    overwrite (body);

    if (cancelFlag)
        dropResponse (response, HttpTransportError::cancelled);
    else if (response.body.size() > config.maxResponseBytes)
        dropResponse (response, HttpTransportError::invalidResponse);
    return response;
}

HttpResponse VeskAccountSession::requestVeskCatalog (const std::atomic<bool>& cancelFlag)
{
    if (cancelFlag || ! accountsConfigured())
        return cancelledResponse();

    // A GET with no token and no body, the only form the transport allows for the catalog path.
    auto request = accountRequest (config, kCatalogPath);
    request.method = HttpMethod::get;
    request.maxResponseBytes = std::min (config.maxResponseBytes, kMaximumJsonBodyBytes);

    HttpResponse response;
    performGuarded (*transport, request, cancelFlag, response);

    if (cancelFlag)
        dropResponse (response, HttpTransportError::cancelled);
    else if (response.body.size() > request.maxResponseBytes)
        dropResponse (response, HttpTransportError::invalidResponse);
    return response;
}

//==============================================================================
VeskCustomerInbox VeskAccountSession::parseCustomerInbox (const HttpResponse& response)
{
    VeskCustomerInbox inbox;
    // A transport error or a non-200 status gives an inbox carrying only the unavailable message.
    if (response.error != HttpTransportError::none || response.status != 200)
    {
        inbox.error = std::string (kInboxUnavailable);
        return inbox;
    }

    const std::string_view json = response.body;

    bool ok = true;
    // A missing or unreadable ok is taken as true, and unreadCount as 0.
    inbox.ok = extractJsonBool (json, "ok", ok) ? ok : true;

    int unread = 0;
    inbox.unreadCount = extractJsonInt (json, "unreadCount", unread) ? unread : 0;

    const auto key = json.find ("\"messages\"");
    if (key == std::string_view::npos)
        return inbox;

    // The array runs from the first '[' after the "messages" key to the last ']' anywhere in the
    // body.
    const auto open = json.find ('[', key);
    const auto close = json.rfind (']');
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
        return inbox;

    auto position = open + 1;
    while (true)
    {
        const auto start = json.find ('{', position);
        if (start == std::string_view::npos || start >= close)
            break;

        // The search for the object's end stops at that last ']'.
        const auto end = findValueEnd (json, start, close);
        if (end == std::string_view::npos)
            break;

        VeskCustomerMessage message;
        readMessageMembers (json.substr (start, end - start), message);
        // Objects with no id, subject or body are dropped.
        if (! message.id.empty() || ! message.subject.empty() || ! message.body.empty())
            inbox.messages.push_back (std::move (message));

        // The search resumes after the whole object, so objects nested inside a message are never
        // read as messages.
        position = end;
    }

    return inbox;
}

} // namespace quillfen::vesk
