// Release approvals made by the tests themselves: an Ed25519 key derived at run time from a fixed
// seed (no private key is stored anywhere), a payload builder and the token encoding.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillfen::testing
{

std::string base64Url (std::string_view bytes);
std::string toHex (const std::uint8_t* bytes, std::size_t size);
std::string sha256Hex (std::string_view bytes);

/** An Ed25519 key pair whose private half exists only in this process. */
class TestReleaseSigner
{
public:
    explicit TestReleaseSigner (std::uint8_t seedByte);

    const std::array<std::uint8_t, 32>& publicKey() const { return publicBytes; }
    std::string publicKeyHex() const { return toHex (publicBytes.data(), publicBytes.size()); }

    /** The raw 64-byte signature of `message`. */
    std::string signature (std::string_view message) const;

    /** "base64url(payload).base64url(signature)". */
    std::string token (std::string_view payload) const;

private:
    std::array<std::uint8_t, 32> seed{};
    std::array<std::uint8_t, 32> publicBytes{};
};

/** The members of an approval payload in writing order; values are raw JSON text. */
struct ReleasePayload
{
    std::vector<std::pair<std::string, std::string>> members;

    /** A valid payload: v 1, release, macos-universal, notarized, the given sequence and size, kid,
        sku, version "1.4.2", the sha256 and "releases/<sku>/1.4.2/<sku>-1.4.2.dmg". */
    static ReleasePayload valid (std::string kid, std::string sku, std::uint64_t sequence, std::uint64_t sizeBytes,
                                 std::string sha256);

    /** Replaces a member's raw value (appending the member when absent). */
    ReleasePayload& set (const std::string& name, const std::string& rawValue);
    ReleasePayload& setString (const std::string& name, const std::string& value);
    ReleasePayload& remove (const std::string& name);
    /** Appends a member even when the name is already present. */
    ReleasePayload& append (const std::string& name, const std::string& rawValue);

    /** Compact JSON text, no whitespace. */
    std::string text() const;
};

} // namespace quillfen::testing
