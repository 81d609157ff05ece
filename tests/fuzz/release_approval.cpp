// Release approval tokens and the trusted-key text, both read from the same input. Tokens are
// verified against one fixed test key: an accepted token must carry a valid Ed25519 signature under
// that key over its payload, and a manifest that keeps every payload rule. Key texts read twice
// alike, and an accepted key set written back as text reads as the same set.
#include <algorithm>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "support/ReleaseSigning.h"
#include "updates/VeskRelease.h"

namespace
{
using namespace quillfen::vesk;

// Itself a valid key id under isKeyId: the "release-" prefix followed by allowed characters.
constexpr auto kKid = "release-test_key-1";
constexpr auto kSku = "marrow-comp";
// Equal to 2^53 − 1, the upper bound for an accepted sequence.
constexpr std::uint64_t kMaxSequence = 9007199254740991ull;
// Equal to 20 × 2^30 bytes, the upper bound for an accepted size.
constexpr std::uint64_t kMaxSize = 21474836480ull;

// Maps kKid to the public key of TestReleaseSigner (7). As a function-local static it is built
// once, on the first call.
const VeskReleaseKeys& trustedKeys()
{
    static const VeskReleaseKeys keys{ { kKid, quillfen::testing::TestReleaseSigner (7).publicKey() } };
    return keys;
}

/** Plain base64url decoding, without the reader's limits: the oracle for an accepted token. */
std::optional<std::string> decodeBase64Url (std::string_view text)
{
    // Takes 6 bits per character and emits a byte once 8 or more bits are pending; leftover bits
    // are dropped and '=' is refused. For "QQ", the bits go 16, then (16<<6)|16 = 1040 with count
    // 12 → 4, emitting (1040>>4)&0xff = 65, which is 'A'.
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text)
    {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '-')
            value = 62;
        else if (c == '_')
            value = 63;
        if (value < 0)
            return std::nullopt;
        // bits is never masked, but each byte is read from only the low count+8 bits.
        bits = (bits << 6) | static_cast<unsigned> (value);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            out += static_cast<char> ((bits >> count) & 0xff);
        }
    }
    return out;
}

// Compares all seven manifest members, so a refused result can be checked against a default
// manifest.
bool sameManifest (const VeskReleaseManifest& a, const VeskReleaseManifest& b)
{
    return a.kid == b.kid && a.sku == b.sku && a.version == b.version && a.sha256 == b.sha256
           && a.storageKey == b.storageKey && a.sequence == b.sequence && a.sizeBytes == b.sizeBytes;
}

bool isLowerHex64 (const std::string& text)
{
    return text.size() == 64
           && std::all_of (text.begin(), text.end(),
                           [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void checkAcceptedToken (const std::string& token, const VeskReleaseManifest& manifest)
{
    const auto dot = token.find ('.');
    // An accepted token has exactly one dot, separating payload from signature.
    VESK_FUZZ_CHECK (dot != std::string::npos && token.find ('.', dot + 1) == std::string::npos);
    const auto payload = decodeBase64Url (std::string_view (token).substr (0, dot));
    const auto signature = decodeBase64Url (std::string_view (token).substr (dot + 1));
    // The signature must decode to exactly 64 bytes, and the payload must be at most 4096 bytes.
    VESK_FUZZ_CHECK (payload && signature && signature->size() == 64 && payload->size() <= 4096);

    std::array<std::uint8_t, 64> signatureBytes{};
    std::copy (signature->begin(), signature->end(), signatureBytes.begin());
    // Checks the signature independently of the reader, with the same trusted key.
    VESK_FUZZ_CHECK (detail::verifyEd25519 (trustedKeys().at (kKid), *payload, signatureBytes));

    VESK_FUZZ_CHECK (manifest.kid == kKid && manifest.sku == kSku);
    VESK_FUZZ_CHECK (manifest.sequence >= 1 && manifest.sequence <= kMaxSequence);
    VESK_FUZZ_CHECK (manifest.sizeBytes >= 1 && manifest.sizeBytes <= kMaxSize);
    VESK_FUZZ_CHECK (isLowerHex64 (manifest.sha256));
    VESK_FUZZ_CHECK (! manifest.version.empty() && manifest.version.size() <= 64);
    const auto& key = manifest.storageKey;
    // For version "1.2.0" the key must start "releases/marrow-comp/1.2.0/" and extend more than 4
    // bytes past it, leaving a name before ".dmg" or ".pkg".
    const auto prefix = "releases/" + manifest.sku + "/" + manifest.version + "/";
    VESK_FUZZ_CHECK (key.size() <= 512 && key.starts_with (prefix) && key.size() > prefix.size() + 4);
    VESK_FUZZ_CHECK (key.ends_with (".dmg") || key.ends_with (".pkg"));
    // Wrapping the key in slashes lets the segment checks cover the first and last segments too: a
    // leading '/' in the key becomes "//".
    VESK_FUZZ_CHECK (("/" + key + "/").find ("//") == std::string::npos);
    VESK_FUZZ_CHECK (("/" + key + "/").find ("/./") == std::string::npos);
    VESK_FUZZ_CHECK (("/" + key + "/").find ("/../") == std::string::npos);
    // Each string member must appear quoted, verbatim, in the decoded payload.
    for (const auto* member : { &manifest.sha256, &manifest.version, &manifest.storageKey })
        VESK_FUZZ_CHECK (payload->find ("\"" + *member + "\"") != std::string::npos);

    // The same token under stricter callers.
    VESK_FUZZ_CHECK (verifyVeskRelease (token, trustedKeys(), kSku, manifest.sequence + 1).status
                     == VeskReleaseStatus::olderRelease);
    VESK_FUZZ_CHECK (verifyVeskRelease (token, trustedKeys(), "lumen-eq", 0).status == VeskReleaseStatus::wrongProduct);
}

void checkToken (const std::string& token)
{
    const auto result = verifyVeskRelease (token, trustedKeys(), kSku, 0);
    const auto again = verifyVeskRelease (token, trustedKeys(), kSku, 0);
    VESK_FUZZ_CHECK (result.status == again.status && sameManifest (result.manifest, again.manifest));

    const auto status = static_cast<std::int32_t> (result.status);
    // With a minimum sequence of 0, only statuses 0 to 5 can occur.
    VESK_FUZZ_CHECK (status >= 0 && status <= 5); // no caller's minimum sequence here
    // With an empty key set, every token is refused as notConfigured before anything else is
    // judged.
    VESK_FUZZ_CHECK (verifyVeskRelease (token, {}, kSku, 0).status == VeskReleaseStatus::notConfigured);

    if (result.ok())
        checkAcceptedToken (token, result.manifest);
    else
        VESK_FUZZ_CHECK (sameManifest (result.manifest, {}));
}

bool isKeyId (const std::string& id)
{
    const std::string_view prefix = "release-";
    // The prefix must be followed by 1 to 56 bytes, each a letter, digit, '_' or '-'.
    if (! id.starts_with (prefix) || id.size() <= prefix.size() || id.size() > prefix.size() + 56)
        return false;
    return std::all_of (id.begin() + static_cast<std::ptrdiff_t> (prefix.size()), id.end(),
                        [] (char c) {
                            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                   || c == '_' || c == '-';
                        });
}

void checkKeyText (const std::string& text)
{
    const auto keys = parseVeskReleaseKeys (text, {});
    VESK_FUZZ_CHECK (keys == parseVeskReleaseKeys (text, {}));
    if (keys.empty())
        return;

    // An accepted key text is at most 2048 bytes and holds at most 8 keys.
    VESK_FUZZ_CHECK (text.size() <= 2048 && keys.size() <= 8);
    std::string written = "{";
    for (const auto& [id, bytes] : keys)
    {
        VESK_FUZZ_CHECK (isKeyId (id));
        // Writes {"id":"hex",…}. The first entry gets no comma because written is still just "{"
        // at that point.
        written += (written.size() > 1 ? ",\"" : "\"") + id + "\":\""
                   + quillfen::testing::toHex (bytes.data(), bytes.size()) + "\"";
    }
    written += "}";
    VESK_FUZZ_CHECK (parseVeskReleaseKeys (written, {}) == keys);

    // Any key of the set named as excluded refuses the whole text.
    const VeskReleaseKeys excluded{ { "release-excluded", keys.begin()->second } };
    VESK_FUZZ_CHECK (parseVeskReleaseKeys (text, excluded).empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The same input is tried both as a token and as a key text.
    const auto text = quillfen::fuzz::textOf (data, size);
    checkToken (text);
    checkKeyText (text);
    return 0;
}
