// Release approvals: the signed text that names a product's release file, its verification with
// Ed25519 against the trusted release keys compiled into the program, the digest check of a
// downloaded release file, and its staging into the private update cache. Nothing about a
// release is believed before its approval has verified here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quillfen::vesk
{

/** Key id to 32-byte Ed25519 public key. */
using VeskReleaseKeys = std::map<std::string, std::array<std::uint8_t, 32>>;

/** The verified content of an approval. */
struct VeskReleaseManifest
{
    std::string kid;
    std::string sku;
    std::string version;
    std::string sha256;     // 64 lower-case hex digits
    std::string storageKey; // "releases/" + sku + "/" + version + "/" + file name (".dmg" or ".pkg")
    std::uint64_t sequence = 0;
    std::uint64_t sizeBytes = 0;
};

/** Outcomes of verification (0 to 6) and of the digest check and staging (7 to 10). */
enum class VeskReleaseStatus : std::int32_t
{
    verified = 0,
    notConfigured = 1,
    invalid = 2,
    untrustedKey = 3,
    badSignature = 4,
    wrongProduct = 5,
    olderRelease = 6,
    digestMismatch = 7,
    cacheUnavailable = 8,
    saveFailed = 9,
    busy = 10,
};

struct VeskReleaseResult
{
    VeskReleaseStatus status = VeskReleaseStatus::invalid;
    VeskReleaseManifest manifest; // filled only once the approval has verified

    bool ok() const { return status == VeskReleaseStatus::verified; }
};

/** Verifies an approval token ("payload.signature", both unpadded base64url) against the key
    set. The first failing rule decides the status; the manifest is filled only when verified. */
VeskReleaseResult verifyVeskRelease (std::string_view token, const VeskReleaseKeys& keys, std::string_view expectedSku,
                                     std::uint64_t minSequence);

/** The user's text for a status; "Update unavailable." for any value outside the enumeration. */
std::string_view veskReleaseMessage (VeskReleaseStatus status);

/** The key set of a trusted key text (a flat JSON object of 1 to 8 "release-…": "64 hex digits"
    members), or an empty map when any rule fails or a key equals one of `excluded`. */
VeskReleaseKeys parseVeskReleaseKeys (std::string_view json, const VeskReleaseKeys& excluded);

/** The key set of this build's embedded key text (a build setting). */
VeskReleaseKeys configuredVeskReleaseKeys();

//==============================================================================
// Downloaded release files

struct VeskStagedRelease
{
    VeskReleaseResult result;
    std::filesystem::path path; // the staged file when result.ok(), else empty
};

/** `verified` when `file` is a regular file (its last component not a link) of exactly
    `manifest.sizeBytes` bytes whose SHA-256 is `manifest.sha256`; `digestMismatch` otherwise. */
VeskReleaseStatus verifyVeskReleaseArtifact (const std::filesystem::path& file, const VeskReleaseManifest& manifest);

/** Verifies the approval again, then copies `download` under the cache's exclusive lock into
    product-sequence-sha256.ext in `cacheFolder` (a private folder that must exist), re-checks
    the copy and publishes it with an atomic rename. A failure leaves no ".partial" behind. */
VeskStagedRelease stageVeskRelease (std::string_view token, const VeskReleaseKeys& keys, std::string_view expectedSku,
                                    std::uint64_t minSequence, const std::filesystem::path& download,
                                    const std::filesystem::path& cacheFolder);

namespace detail
{
/** Ed25519 (RFC 8032) verification of a 64-byte signature over `message`. */
bool verifyEd25519 (const std::array<std::uint8_t, 32>& publicKey, std::string_view message,
                    const std::array<std::uint8_t, 64>& signature);
} // namespace detail

} // namespace quillfen::vesk
