/*
 * Signs release approvals inside the tests. Helpers turn bytes into unpadded base64url, lowercase
 * hex and a SHA-256 hex digest. TestReleaseSigner derives an Ed25519 key pair from a 32-byte seed
 * spread from one byte. ReleasePayload keeps named raw JSON values in order and renders them as
 * compact JSON, and a token joins the base64url payload text and its signature with a dot.
 */
#include "support/ReleaseSigning.h"

#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace quillfen::testing
{

std::string base64Url (std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int pending = 0;
    for (const char c : bytes)
    {
        // Bits go in eight at a time and come out six at a time; only the low pending bits are
        // ever read, so bits pushed off the top do not matter.
        bits = (bits << 8) | static_cast<std::uint8_t> (c);
        pending += 8;
        while (pending >= 6)
        {
            pending -= 6;
            out += alphabet[(bits >> pending) & 63u];
        }
    }
    // A leftover of 2 or 4 bits is padded with zeros and no '=' follows: the single byte 'M' gives
    // "TQ".
    if (pending > 0)
        out += alphabet[(bits << (6 - pending)) & 63u];
    return out;
}

std::string toHex (const std::uint8_t* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
    {
        // High nibble first, so the byte 0xA5 gives "a5".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string sha256Hex (std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest (bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error ("SHA-256 failed");
    // A SHA-256 digest is 32 bytes, so this gives 64 hex digits.
    return toHex (digest, length);
}

TestReleaseSigner::TestReleaseSigner (std::uint8_t seedByte)
{
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t> (seedByte + 31 * i);

    const std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> key (
        EVP_PKEY_new_raw_private_key (EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
    std::size_t length = publicBytes.size();
    // The key object is freed on return; only the seed is kept, and signature() derives the key
    // again from it.
    if (key == nullptr || EVP_PKEY_get_raw_public_key (key.get(), publicBytes.data(), &length) != 1 || length != 32)
        throw std::runtime_error ("test key derivation failed");
}

std::string TestReleaseSigner::signature (std::string_view message) const
{
    const std::unique_ptr<EVP_PKEY, decltype (&EVP_PKEY_free)> key (
        EVP_PKEY_new_raw_private_key (EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string out (64, '\0');
    std::size_t length = out.size();
    static const unsigned char nothing = 0;
    // An empty message is passed through a pointer to a static byte, never through the view's own
    // data pointer.
    const auto* bytes = message.empty() ? &nothing : reinterpret_cast<const unsigned char*> (message.data());
    if (key == nullptr || context == nullptr ||
        EVP_DigestSignInit (context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign (context.get(), reinterpret_cast<unsigned char*> (out.data()), &length, bytes, message.size()) !=
            1 ||
        length != 64)
        throw std::runtime_error ("test signing failed");
    return out;
}

std::string TestReleaseSigner::token (std::string_view payload) const
{
    // The signature covers the raw payload text, not its base64url form.
    return base64Url (payload) + "." + base64Url (signature (payload));
}

//==============================================================================
ReleasePayload ReleasePayload::valid (std::string kid, std::string sku, std::uint64_t sequence, std::uint64_t sizeBytes,
                                      std::string sha256)
{
    ReleasePayload payload;
    // set stores raw JSON such as a number or true; setString wraps the value in double quotes.
    payload.set ("v", "1")
        .setString ("typ", "release")
        .setString ("platform", "macos-universal")
        .set ("notarized", "true")
        .set ("sequence", std::to_string (sequence))
        .set ("sizeBytes", std::to_string (sizeBytes))
        .setString ("kid", kid)
        .setString ("sku", sku)
        .setString ("version", "1.4.2")
        .setString ("sha256", sha256)
        .setString ("storageKey", "releases/" + sku + "/1.4.2/" + sku + "-1.4.2.dmg");
    return payload;
}

ReleasePayload& ReleasePayload::set (const std::string& name, const std::string& rawValue)
{
    for (auto& member : members)
        if (member.first == name)
        {
            // Only the first member of that name changes; duplicates added by append keep their
            // values.
            member.second = rawValue;
            return *this;
        }
    return append (name, rawValue);
}

ReleasePayload& ReleasePayload::setString (const std::string& name, const std::string& value)
{
    // The value is wrapped as it is, with no escaping.
    return set (name, "\"" + value + "\"");
}

ReleasePayload& ReleasePayload::remove (const std::string& name)
{
    std::erase_if (members, [&name] (const auto& member) { return member.first == name; });
    return *this;
}

ReleasePayload& ReleasePayload::append (const std::string& name, const std::string& rawValue)
{
    members.emplace_back (name, rawValue);
    return *this;
}

std::string ReleasePayload::text() const
{
    std::string out = "{";
    for (const auto& [name, value] : members)
    {
        // Once one member is written the text is longer than the opening brace, so a comma goes
        // before each later member: {"v":1,"typ":"release"}.
        if (out.size() > 1)
            out += ",";
        out += "\"" + name + "\":" + value;
    }
    return out + "}";
}

} // namespace quillfen::testing
