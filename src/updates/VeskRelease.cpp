/*
 * Checks a signed release approval against a set of trusted keys. A token is two unpadded
 * base64url parts joined by one dot. The first is a payload that a small flat-object parser reads
 * into exactly eleven members, each held to a fixed pattern. The second is a 64-byte Ed25519
 * signature over the decoded payload bytes, checked with OpenSSL. Keys come from a build-time text
 * read by the same parser with whitespace allowed, and each failure maps to one status and from
 * there to a user-facing message.
 */
#include "updates/VeskRelease.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <vector>

#include "VeskBuildSettings.h"
#include "model/VeskProducts.h"

namespace quillfen::vesk
{
namespace
{

// These bounds are applied before any decoding or parsing, so oversized input is refused before
// anything is allocated for it; 2^53 − 1 is the largest integer an IEEE double holds exactly.
constexpr std::size_t kMaxTokenLength = 8192;
constexpr std::size_t kMaxPayloadBytes = 4096;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kMaxKeyTextLength = 2048;
constexpr std::size_t kMaxKeys = 8;
constexpr std::size_t kPayloadMembers = 11;
constexpr std::uint64_t kMaxInteger = 9007199254740991ull; // 2^53 - 1
constexpr std::uint64_t kMaxReleaseBytes = 21474836480ull; // 20 GiB

//==============================================================================
// Character classes and whole-text patterns

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiAlnum (char c)
{
    return isDigit (c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Only lowercase is accepted, so a digest or key has a single spelling, and the length must match
// exactly.
bool isLowerHex (std::string_view text, std::size_t length)
{
    if (text.size() != length)
        return false;
    for (const char c : text)
        if (!isDigit (c) && !(c >= 'a' && c <= 'f'))
            return false;
    return true;
}

/** "release-[A-Za-z0-9_-]{1,56}" */
bool keyValid (std::string_view id)
{
    constexpr std::string_view prefix = "release-";
    if (id.substr (0, prefix.size()) != prefix)
        return false;
    // rest is what follows "release-"; for example, "release-main_2" leaves "main_2", which must
    // hold 1 to 56 bytes.
    const auto rest = id.substr (std::min (prefix.size(), id.size()));
    if (rest.empty() || rest.size() > 56)
        return false;
    for (const char c : rest)
        if (!isAsciiAlnum (c) && c != '_' && c != '-')
            return false;
    return true;
}

bool trustValid (const VeskReleaseKeys& keys)
{
    // An empty or oversized key map counts as not configured rather than invalid, and one badly
    // named id disqualifies the whole map.
    if (keys.empty() || keys.size() > kMaxKeys)
        return false;
    for (const auto& entry : keys)
        if (!keyValid (entry.first))
            return false;
    return true;
}

/** Digits only, no sign, no leading zero unless "0", within 0 to 2^53 - 1. */
bool integer (std::string_view text, std::uint64_t& value)
{
    // Leading zeros are refused so that each value has one spelling: "0" passes, "007" does not.
    // The digit scan before from_chars keeps out signs and spaces, and from_chars reports a
    // 21-digit overflow as an error.
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return false;
    for (const char c : text)
        if (!isDigit (c))
            return false;
    std::uint64_t parsed = 0;
    const auto result = std::from_chars (text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || parsed > kMaxInteger)
        return false;
    value = parsed;
    return true;
}

/** "[0-9]+\.[0-9]+\.[0-9]+(-[A-Za-z0-9.-]+)?", at most 64 bytes. */
bool versionValid (std::string_view version)
{
    if (version.size() > 64)
        return false;
    std::size_t pos = 0;
    // The version needs three dot-separated digit runs of at least one digit each: "1.2.3" passes,
    // "1.2" fails at the missing second dot, and "1..3" fails at the empty group.
    for (int group = 0; group < 3; ++group)
    {
        if (group > 0)
        {
            if (pos >= version.size() || version[pos] != '.')
                return false;
            ++pos;
        }
        const auto start = pos;
        while (pos < version.size() && isDigit (version[pos]))
            ++pos;
        if (pos == start)
            return false;
    }
    if (pos == version.size())
        return true;
    // An optional suffix must start with '-' and hold at least one more byte: "1.2.3-rc.1" passes,
    // "1.2.3-" does not.
    if (version[pos] != '-' || pos + 1 == version.size())
        return false;
    for (++pos; pos < version.size(); ++pos)
        if (!isAsciiAlnum (version[pos]) && version[pos] != '.' && version[pos] != '-')
            return false;
    return true;
}

/** At most 512 bytes, under "releases/sku/version/", "[A-Za-z0-9_./-]+\.(dmg|pkg)", and no
    piece between slashes empty, "." or "..". */
bool storageKeyValid (std::string_view key, std::string_view sku, std::string_view version)
{
    if (key.size() > 512)
        return false;
    // The prefix is built from sku and version, which readPayload validates before calling, so the
    // key must sit inside this release's own folder, e.g. "releases/S/1.2.3/x.dmg" for sku S.
    const std::string prefix = "releases/" + std::string (sku) + "/" + std::string (version) + "/";
    if (key.substr (0, prefix.size()) != prefix)
        return false;
    for (const char c : key)
        if (!isAsciiAlnum (c) && c != '_' && c != '.' && c != '/' && c != '-')
            return false;
    // For a key of four bytes or fewer the extension is empty and fails; the size < 5 test also
    // requires at least one byte before ".dmg" or ".pkg".
    const auto extension = key.size() > 4 ? key.substr (key.size() - 4) : std::string_view{};
    if (key.size() < 5 || (extension != ".dmg" && extension != ".pkg"))
        return false;

    // Each piece between slashes is checked in turn: a doubled slash yields an empty piece and
    // ".." could climb out of the prefix, so both are refused. The last piece ends the loop with
    // success.
    std::size_t start = 0;
    for (;;)
    {
        const auto slash = key.find ('/', start);
        const auto piece = key.substr (start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

//==============================================================================
// Unpadded base64url, one accepted encoding per byte sequence

int base64UrlValue (char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (isDigit (c))
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

bool decode (std::string_view text, std::vector<std::uint8_t>& out, std::size_t limit)
{
    // A length of 4k + 1 leaves only six bits for the last byte, which is too few. For other
    // lengths, size × 6 / 8 is the exact decoded length: two characters give one byte, three give
    // two and four give three. The limit is therefore checked before decoding; 64 signature bytes
    // need 86 characters.
    if (text.empty() || text.size() % 4 == 1 || text.size() * 6 / 8 > limit)
        return false;

    std::vector<std::uint8_t> bytes;
    bytes.reserve (text.size() * 6 / 8);
    std::uint32_t bits = 0;
    int pending = 0;
    for (const char c : text)
    {
        const int value = base64UrlValue (c);
        if (value < 0)
            return false;
        // Bits accumulate six at a time and a byte is emitted whenever eight are pending; higher
        // bits shift out of the 32-bit word, but only the low pending + 8 bits are ever read.
        bits = (bits << 6) | static_cast<std::uint32_t> (value);
        pending += 6;
        if (pending >= 8)
        {
            pending -= 8;
            bytes.push_back (static_cast<std::uint8_t> ((bits >> pending) & 0xffu));
        }
    }
    // Leftover bits after the last full byte must be zero, so each byte sequence has exactly one
    // accepted text. "QQ" decodes to one byte with four zero bits left over, while "QR" leaves the
    // bits 0001 and is refused.
    if ((bits & ((1u << pending) - 1u)) != 0)
        return false;

    // out is replaced only on success, so a failed decode leaves the caller's vector as it was.
    out = std::move (bytes);
    return true;
}

//==============================================================================
// The flat object reader

struct Value
{
    // quoted tells a string value from a bare one; text points into the parsed source, so that
    // source must outlive the member map.
    bool quoted = false; // string kind; otherwise bare
    std::string_view text;
};

// Reads one flat object of name-value pairs. Names and string values are quoted printable ASCII,
// while any other value is the raw bytes up to the next ',' or '}', so nested structures never
// parse as such. Duplicate names fail and nothing may follow the closing brace. With whitespace
// off, a single stray space either fails the parse or lands inside a bare value.
class Parser
{
public:
    Parser (std::string_view source, bool allowWhitespace)
        : text (source)
        , whitespace (allowWhitespace)
    {
    }

    bool parse (std::map<std::string, Value>& members)
    {
        if (!take ('{'))
            return false;
        // "{}" is accepted here with no members, and each caller rejects an empty map itself.
        if (take ('}'))
            return atEnd();

        for (;;)
        {
            skip();
            std::string_view name;
            if (!string (name) || !take (':'))
                return false;

            skip();
            Value value;
            if (pos < text.size() && text[pos] == '"')
            {
                if (!string (value.text))
                    return false;
                value.quoted = true;
            }
            else
            {
                const auto start = pos;
                // A bare value is not trimmed: in whitespace mode "1 " keeps its trailing space,
                // and a value holding a quote or colon is taken whole, so the member rules decide
                // whether it is acceptable.
                while (pos < text.size() && text[pos] != ',' && text[pos] != '}')
                    ++pos;
                if (pos == start)
                    return false;
                value.text = text.substr (start, pos - start);
            }

            // emplace returns false for a name already present, which rejects duplicates instead
            // of letting a later one win.
            if (!members.emplace (std::string (name), value).second)
                return false;

            if (take ('}'))
                return atEnd();
            if (!take (','))
                return false;
        }
    }

private:
    void skip()
    {
        if (!whitespace)
            return;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t'))
            ++pos;
    }

    bool take (char expected)
    {
        skip();
        if (pos >= text.size() || text[pos] != expected)
            return false;
        ++pos;
        return true;
    }

    bool atEnd()
    {
        skip();
        return pos == text.size();
    }

    /** A double quote, then plain printable ASCII up to the next double quote; no escapes. */
    bool string (std::string_view& out)
    {
        if (pos >= text.size() || text[pos] != '"')
            return false;
        const auto start = ++pos;
        for (; pos < text.size(); ++pos)
        {
            const auto byte = static_cast<unsigned char> (text[pos]);
            if (byte == '"')
            {
                out = text.substr (start, pos - start);
                ++pos;
                return true;
            }
            // Control bytes, backslash, DEL and every non-ASCII byte end the parse, so no escape
            // or multi-byte form ever needs interpreting.
            if (byte < 0x20 || byte == '\\' || byte >= 0x7f)
                return false;
        }
        return false;
    }

    std::string_view text;
    std::size_t pos = 0;
    bool whitespace = false;
};

//==============================================================================
// The payload rules

bool bareMember (const std::map<std::string, Value>& members, const char* name, std::string_view& text)
{
    const auto it = members.find (name);
    if (it == members.end() || it->second.quoted)
        return false;
    text = it->second.text;
    return true;
}

/** A string member; a bare value reads as empty, which no string rule accepts. */
std::string stringMember (const std::map<std::string, Value>& members, const char* name, bool& present)
{
    const auto it = members.find (name);
    present = it != members.end();
    if (!present || !it->second.quoted)
        return {};
    return std::string (it->second.text);
}

bool readPayload (std::string_view payload, VeskReleaseManifest& manifest)
{
    std::map<std::string, Value> members;
    Parser parser (payload, false);
    // The count must be exactly eleven and each of the eleven names below is required, so an extra
    // or unknown member always fails.
    if (!parser.parse (members) || members.size() != kPayloadMembers)
        return false;

    std::string_view bare;
    std::uint64_t number = 0;
    bool present = false;

    // "v" must be the bare number 1 and "notarized" the bare word true; a quoted "1" or "true"
    // fails bareMember.
    if (!bareMember (members, "v", bare) || !integer (bare, number) || number != 1)
        return false;
    if (stringMember (members, "typ", present) != "release")
        return false;
    if (stringMember (members, "platform", present) != "macos-universal")
        return false;
    if (!bareMember (members, "notarized", bare) || bare != "true")
        return false;
    // Sequence and size must both be nonzero, and size is also capped at kMaxReleaseBytes, below
    // the general integer limit.
    if (!bareMember (members, "sequence", bare) || !integer (bare, manifest.sequence) || manifest.sequence == 0)
        return false;
    if (!bareMember (members, "sizeBytes", bare) || !integer (bare, manifest.sizeBytes) || manifest.sizeBytes == 0 ||
        manifest.sizeBytes > kMaxReleaseBytes)
        return false;

    manifest.kid = stringMember (members, "kid", present);
    if (!present || !keyValid (manifest.kid))
        return false;
    // sku and version are validated before storageKey, whose check builds its prefix from them.
    manifest.sku = stringMember (members, "sku", present);
    if (!present || !isKnownProduct (manifest.sku))
        return false;
    manifest.version = stringMember (members, "version", present);
    if (!present || !versionValid (manifest.version))
        return false;
    manifest.sha256 = stringMember (members, "sha256", present);
    if (!present || !isLowerHex (manifest.sha256, 64))
        return false;
    manifest.storageKey = stringMember (members, "storageKey", present);
    return present && storageKeyValid (manifest.storageKey, manifest.sku, manifest.version);
}

bool hexToKey (std::string_view hex, std::array<std::uint8_t, 32>& key)
{
    if (!isLowerHex (hex, 64))
        return false;
    // The input is lowercase hex already, so each character maps to 0–15: "0a" gives 0 << 4 | 10 =
    // 10.
    const auto nibble = [] (char c) { return isDigit (c) ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t> ((nibble (hex[2 * i]) << 4) | nibble (hex[2 * i + 1]));
    return true;
}

} // namespace

//==============================================================================
namespace detail
{
bool verifyEd25519 (const std::array<std::uint8_t, 32>& publicKey, std::string_view message,
                    const std::array<std::uint8_t, 64>& signature)
{
    // Both OpenSSL objects are freed by their unique_ptrs on every return, and a null from either
    // constructor means verification fails.
    const std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> key (
        EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (key == nullptr || context == nullptr)
        return false;
    if (EVP_DigestVerifyInit (context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;

    // An empty message still hands OpenSSL a non-null buffer pointer, since an empty view may
    // carry a null data pointer.
    static const unsigned char nothing = 0;
    const auto* bytes = message.empty() ? &nothing : reinterpret_cast<const unsigned char*> (message.data());
    return EVP_DigestVerify (context.get(), signature.data(), signature.size(), bytes, message.size()) == 1;
}
} // namespace detail

VeskReleaseResult verifyVeskRelease (std::string_view token, const VeskReleaseKeys& keys, std::string_view expectedSku,
                                     std::uint64_t minSequence)
{
    VeskReleaseResult result;
    // Trust is checked before the token, so a bad key set reports notConfigured whatever the token
    // holds.
    if (!trustValid (keys))
    {
        result.status = VeskReleaseStatus::notConfigured;
        return result;
    }

    result.status = VeskReleaseStatus::invalid;
    // The token must hold exactly one dot, so "a.b.c" and a token with no dot are both invalid;
    // the length limit is applied before any decoding.
    const auto dot = token.find ('.');
    if (token.size() > kMaxTokenLength || dot == std::string_view::npos ||
        token.find ('.', dot + 1) != std::string_view::npos)
        return result;

    std::vector<std::uint8_t> payload, signatureBytes;
    // The signature must decode to exactly 64 bytes, because decode's limit only caps it at that
    // size.
    if (!decode (token.substr (0, dot), payload, kMaxPayloadBytes) ||
        !decode (token.substr (dot + 1), signatureBytes, kSignatureBytes) || signatureBytes.size() != kSignatureBytes)
        return result;

    const std::string_view payloadText (reinterpret_cast<const char*> (payload.data()), payload.size());
    VeskReleaseManifest manifest;
    // The signature is verified over payloadText, the decoded bytes exactly as received, not over
    // anything rebuilt from the manifest.
    if (!readPayload (payloadText, manifest))
        return result;

    // The kid is read from the still-unverified payload only to choose the key, and a kid missing
    // from the trusted set yields untrustedKey rather than invalid.
    const auto key = keys.find (manifest.kid);
    if (key == keys.end())
    {
        result.status = VeskReleaseStatus::untrustedKey;
        return result;
    }

    std::array<std::uint8_t, 64> signature{};
    std::memcpy (signature.data(), signatureBytes.data(), signature.size());
    if (!detail::verifyEd25519 (key->second, payloadText, signature))
    {
        result.status = VeskReleaseStatus::badSignature;
        return result;
    }
    // Product and sequence are checked only after the signature, so wrongProduct and olderRelease
    // are reported only for authentic payloads; a sequence equal to minSequence passes.
    if (manifest.sku != expectedSku)
    {
        result.status = VeskReleaseStatus::wrongProduct;
        return result;
    }
    if (manifest.sequence < minSequence)
    {
        result.status = VeskReleaseStatus::olderRelease;
        return result;
    }

    result.status = VeskReleaseStatus::verified;
    result.manifest = std::move (manifest);
    return result;
}

std::string_view veskReleaseMessage (VeskReleaseStatus status)
{
    // invalid and badSignature share one message, and the text after the switch covers any value
    // outside the listed enumerators.
    switch (status)
    {
        case VeskReleaseStatus::verified:
            return "Download verified. Ready for installation checks.";
        case VeskReleaseStatus::notConfigured:
            return "Updates are not configured. Your installed products are unchanged.";
        case VeskReleaseStatus::invalid:
        case VeskReleaseStatus::badSignature:
            return "The release approval could not be verified. Your installed products are unchanged.";
        case VeskReleaseStatus::untrustedKey:
            return "This release approval is no longer trusted. Check for an updated Vesk or contact support.";
        case VeskReleaseStatus::wrongProduct:
            return "This update belongs to a different product.";
        case VeskReleaseStatus::olderRelease:
            return "This update is older than your installed release.";
        case VeskReleaseStatus::digestMismatch:
            return "The download did not pass verification. Download it again.";
        case VeskReleaseStatus::cacheUnavailable:
            return "The update cache is unavailable. Your installed products are unchanged.";
        case VeskReleaseStatus::saveFailed:
            return "The verified download could not be saved. Check disk space and try again.";
        case VeskReleaseStatus::busy:
            return "Another download is being verified. Try again shortly.";
    }
    return "Update unavailable.";
}

VeskReleaseKeys parseVeskReleaseKeys (std::string_view json, const VeskReleaseKeys& excluded)
{
    // Oversized text is refused before parsing; whitespace is allowed here, unlike in the payload.
    if (json.size() > kMaxKeyTextLength)
        return {};

    std::map<std::string, Value> members;
    Parser parser (json, true);
    if (!parser.parse (members) || members.empty() || members.size() > kMaxKeys)
        return {};

    VeskReleaseKeys keys;
    for (const auto& [id, value] : members)
    {
        std::array<std::uint8_t, 32> key{};
        // Any single bad entry returns an empty set, not the entries read so far, and an empty set
        // then fails trustValid, so verification reports notConfigured.
        if (!keyValid (id) || !value.quoted || !hexToKey (value.text, key))
            return {};
        // Excluded entries are compared by key bytes, not by id, so an excluded key is refused
        // under any name.
        for (const auto& entry : excluded)
            if (entry.second == key)
                return {};
        keys.emplace (id, key);
    }
    return keys;
}

VeskReleaseKeys configuredVeskReleaseKeys()
{
    const char* text = build::kReleaseKeys;
    // strnlen stops scanning after kMaxKeyTextLength + 1 bytes, so an overlong text is detected
    // without reading it to its end and yields an empty set.
    const auto length = ::strnlen (text, kMaxKeyTextLength + 1);
    if (length > kMaxKeyTextLength)
        return {};
    return parseVeskReleaseKeys (std::string_view (text, length), {});
}

} // namespace quillfen::vesk
