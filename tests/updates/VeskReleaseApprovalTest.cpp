/*
 * Exercises the release-approval check verifyVeskRelease end to end. A fixture signs payloads with
 * test signing keys, and each test passes tokens through one verify call and inspects the returned
 * status and manifest. Tests cover a correct approval, every rule a payload member must keep, the
 * byte-exact token form, which failure status wins when several apply, and key choice by kid.
 * Further tests cover the Ed25519 check on its own, the parser for trusted-key text, the key set
 * built into the program, and the user message for each status.
 */
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/ReleaseSigning.h"
#include "updates/VeskRelease.h"

using namespace quillfen::vesk;
using quillfen::testing::base64Url;
using quillfen::testing::ReleasePayload;
using quillfen::testing::sha256Hex;
using quillfen::testing::TestReleaseSigner;

namespace
{

// The payload's kid and the fixture's key set use the same id, so verification finds the signer's
// key; the id also keeps the release- prefix rule tested below.
constexpr auto kKid = "release-test_key-1";
constexpr auto kSku = "marrow-comp";

// Turns each pair of hex digits into one byte; an odd final digit is dropped, and an empty string
// gives no bytes.
std::string hexBytes (const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char> (std::stoi (hex.substr (i, 2), nullptr, 16));
    return out;
}

// Decodes hex into a fixed 32-byte key; any bytes the hex does not supply stay zero.
std::array<std::uint8_t, 32> key32 (const std::string& hex)
{
    const auto bytes = hexBytes (hex);
    std::array<std::uint8_t, 32> key{};
    std::copy (bytes.begin(), bytes.end(), key.begin());
    return key;
}

// Copies raw bytes into a fixed 64-byte signature; any bytes not supplied stay zero.
std::array<std::uint8_t, 64> signature64 (const std::string& bytes)
{
    std::array<std::uint8_t, 64> signature{};
    std::copy (bytes.begin(), bytes.end(), signature.begin());
    return signature;
}

// The signer's public key is trusted under kKid, while the stranger's key is in no fixture set, so
// its tokens exercise the key and signature failures.
class ReleaseApproval : public ::testing::Test
{
protected:
    TestReleaseSigner signer{7};
    TestReleaseSigner stranger{99};
    VeskReleaseKeys keys{{kKid, signer.publicKey()}};
    std::string sha = sha256Hex ("release file");

    // A valid payload for kKid and kSku with sequence 12, size 123456 and the digest in sha; tests
    // edit a fresh copy, so one rule is broken at a time.
    ReleasePayload payload() const { return ReleasePayload::valid (kKid, kSku, 12, 123456, sha); }

    // Checks against the fixture keys and kSku with installed sequence 0, so any sequence of 1 or
    // more is new enough.
    VeskReleaseResult verify (const std::string& token) const { return verifyVeskRelease (token, keys, kSku, 0); }
};

} // namespace

//==============================================================================
TEST_F (ReleaseApproval, ACorrectlySignedApprovalVerifiesAndFillsTheManifest)
{
    const auto result = verify (signer.token (payload().text()));

    ASSERT_TRUE (result.ok());
    EXPECT_EQ (result.manifest.kid, kKid);
    EXPECT_EQ (result.manifest.sku, kSku);
    // Version and storage key are not passed to valid, so these values are the defaults
    // ReleasePayload::valid fills in itself.
    EXPECT_EQ (result.manifest.version, "1.4.2");
    EXPECT_EQ (result.manifest.sha256, sha);
    EXPECT_EQ (result.manifest.storageKey, "releases/marrow-comp/1.4.2/marrow-comp-1.4.2.dmg");
    EXPECT_EQ (result.manifest.sequence, 12u);
    EXPECT_EQ (result.manifest.sizeBytes, 123456u);
}

TEST_F (ReleaseApproval, EveryPayloadRuleIsEnforced)
{
    using Edit = std::function<void (ReleasePayload&)>;
    // Each case edits a fresh valid payload in one way, re-signs it with the trusted signer, and
    // names the status that edit must give, so only the payload rules decide the result.
    struct Case
    {
        const char* what;
        Edit edit;
        VeskReleaseStatus expected;
    };
    const auto invalid = VeskReleaseStatus::invalid;
    const auto verified = VeskReleaseStatus::verified;
    // longSuffix and base are captured by reference in the lambdas marked [&]; the other lambdas
    // capture nothing.
    const std::string longSuffix (57, 'k');
    // 27 bytes long: 9 for releases/, 12 for marrow-comp/ and 6 for 1.4.2/; the length cases below
    // subtract it to reach exact totals.
    const std::string base = "releases/marrow-comp/1.4.2/";

    // The rules shown: the expected members, each once, in any order; integers as bare decimals
    // with no sign, leading zero or fraction, sequence from 1 to 2^53 - 1 and sizeBytes from 1 to
    // 20 GiB (21474836480); a storage key under releases/<sku>/<version>/ ending in lower-case
    // .dmg or .pkg, with no empty, dot or dot-dot piece and at most 512 bytes; and strings with no
    // escapes or non-ASCII bytes.
    const Case cases[] = {
        // Member set
        {"a twelfth member", [] (auto& p) { p.set ("extra", "1"); }, invalid},
        {"a member missing", [] (auto& p) { p.remove ("platform"); }, invalid},
        {"a member twice", [] (auto& p) { p.remove ("typ").append ("kid", "\"release-test_key-1\""); }, invalid},
        {"a nested object", [] (auto& p) { p.set ("typ", "{\"a\":1}"); }, invalid},
        {"members in another order", [] (auto& p) { std::reverse (p.members.begin(), p.members.end()); }, verified},
        // v, typ, platform, notarized
        {"v quoted", [] (auto& p) { p.set ("v", "\"1\""); }, invalid},
        {"v with a leading zero", [] (auto& p) { p.set ("v", "01"); }, invalid},
        {"v of 2", [] (auto& p) { p.set ("v", "2"); }, invalid},
        {"typ other", [] (auto& p) { p.setString ("typ", "releases"); }, invalid},
        {"typ bare", [] (auto& p) { p.set ("typ", "release"); }, invalid},
        {"platform other", [] (auto& p) { p.setString ("platform", "macos-arm64"); }, invalid},
        {"notarized quoted", [] (auto& p) { p.set ("notarized", "\"true\""); }, invalid},
        {"notarized false", [] (auto& p) { p.set ("notarized", "false"); }, invalid},
        // Integers
        {"sequence 0", [] (auto& p) { p.set ("sequence", "0"); }, invalid},
        {"sequence negative", [] (auto& p) { p.set ("sequence", "-5"); }, invalid},
        {"sequence with a plus", [] (auto& p) { p.set ("sequence", "+5"); }, invalid},
        {"sequence with a leading zero", [] (auto& p) { p.set ("sequence", "05"); }, invalid},
        {"sequence as a fraction", [] (auto& p) { p.set ("sequence", "5.0"); }, invalid},
        {"sequence quoted", [] (auto& p) { p.set ("sequence", "\"5\""); }, invalid},
        {"sequence 2^53", [] (auto& p) { p.set ("sequence", "9007199254740992"); }, invalid},
        {"sequence beyond 64 bits", [] (auto& p) { p.set ("sequence", "18446744073709551617"); }, invalid},
        {"sequence 2^53 - 1", [] (auto& p) { p.set ("sequence", "9007199254740991"); }, verified},
        {"sizeBytes 0", [] (auto& p) { p.set ("sizeBytes", "0"); }, invalid},
        {"sizeBytes 20 GiB + 1", [] (auto& p) { p.set ("sizeBytes", "21474836481"); }, invalid},
        {"sizeBytes 20 GiB", [] (auto& p) { p.set ("sizeBytes", "21474836480"); }, verified},
        // kid and sku
        {"kid without a suffix", [] (auto& p) { p.setString ("kid", "release-"); }, invalid},
        {"kid with 57 characters after the prefix", [&] (auto& p) { p.setString ("kid", "release-" + longSuffix); },
         invalid},
        {"kid with another prefix", [] (auto& p) { p.setString ("kid", "signing-1"); }, invalid},
        {"kid with a dot", [] (auto& p) { p.setString ("kid", "release-a.b"); }, invalid},
        {"sku unknown", [] (auto& p) { p.setString ("sku", "marrow"); }, invalid},
        // version
        {"version with two numbers", [] (auto& p) { p.setString ("version", "1.4"); }, invalid},
        {"version with a leading letter", [] (auto& p) { p.setString ("version", "v1.4.2"); }, invalid},
        {"version with an empty suffix", [] (auto& p) { p.setString ("version", "1.4.2-"); }, invalid},
        {"version with a suffix",
         [] (auto& p)
         {
             // The storage key must name the same version, so it changes too; otherwise the case
             // would fail on the key rule instead of testing the suffix.
             p.setString ("version", "1.4.2-beta.1");
             p.setString ("storageKey", "releases/marrow-comp/1.4.2-beta.1/m.pkg");
         },
         verified},
        {"version of 65 bytes",
         [] (auto& p)
         {
             // 6 bytes of "1.4.2-" plus 59 gives 65; the key follows the version, so only the
             // version's length is at fault.
             const std::string version = "1.4.2-" + std::string (59, 'b');
             p.setString ("version", version);
             p.setString ("storageKey", "releases/marrow-comp/" + version + "/m.dmg");
         },
         invalid},
        // sha256
        {"sha256 upper case", [] (auto& p) { p.setString ("sha256", std::string (64, 'A')); }, invalid},
        {"sha256 of 63 digits", [] (auto& p) { p.setString ("sha256", std::string (63, 'a')); }, invalid},
        // storageKey
        {"storage key with an empty piece", [&] (auto& p) { p.setString ("storageKey", base + "a//b.dmg"); }, invalid},
        {"storage key with a dot piece", [&] (auto& p) { p.setString ("storageKey", base + "./b.dmg"); }, invalid},
        {"storage key with a dot-dot piece", [&] (auto& p) { p.setString ("storageKey", base + "../b.dmg"); }, invalid},
        {"storage key of another product",
         [] (auto& p) { p.setString ("storageKey", "releases/lumen-eq/1.4.2/b.dmg"); }, invalid},
        {"storage key of another version",
         [] (auto& p) { p.setString ("storageKey", "releases/marrow-comp/1.4.3/b.dmg"); }, invalid},
        {"storage key ending .zip", [&] (auto& p) { p.setString ("storageKey", base + "b.zip"); }, invalid},
        {"storage key ending .DMG", [&] (auto& p) { p.setString ("storageKey", base + "b.DMG"); }, invalid},
        {"storage key with a space", [&] (auto& p) { p.setString ("storageKey", base + "b c.dmg"); }, invalid},
        {"storage key of 513 bytes",
         [&] (auto& p) { p.setString ("storageKey", base + std::string (513 - base.size() - 4, 'x') + ".dmg"); },
         invalid},
        {"storage key of 512 bytes in a sub-folder",
         [&] (auto& p)
         { p.setString ("storageKey", base + "sub/" + std::string (512 - base.size() - 8, 'x') + ".pkg"); },
         verified},
        // Strings
        {"a backslash escape", [] (auto& p) { p.setString ("typ", "rel\\u0065ase"); }, invalid},
        {"a non-ASCII byte", [] (auto& p) { p.setString ("platform", "macos-universal\xc3\xa9"); }, invalid},
    };

    for (const auto& c : cases)
    {
        // SCOPED_TRACE names the failing case in gtest's output, since every case shares one
        // EXPECT.
        SCOPED_TRACE (c.what);
        auto edited = payload();
        c.edit (edited);
        EXPECT_EQ (verify (signer.token (edited.text())).status, c.expected);
    }
}

TEST_F (ReleaseApproval, WhitespaceBetweenTokensIsRefusedEvenWhenSigned)
{
    // text() gives the compact form; the assert proves it verifies before each variant adds one
    // whitespace byte.
    auto text = payload().text();
    ASSERT_TRUE (verify (signer.token (text)).ok());

    // The variants put a space after the opening brace, a space after the first colon, a newline
    // before the closing brace, and a trailing space; each is re-signed, so only the strict byte
    // form can refuse it.
    const auto afterBrace = "{ " + text.substr (1);
    auto afterColon = text;
    afterColon.insert (afterColon.find (':') + 1, " ");
    auto beforeEnd = text;
    beforeEnd.insert (beforeEnd.size() - 1, "\n");
    for (const auto& spaced : {afterBrace, afterColon, beforeEnd, text + " "})
    {
        SCOPED_TRACE (spaced);
        EXPECT_EQ (verify (signer.token (spaced)).status, VeskReleaseStatus::invalid);
    }
}

TEST_F (ReleaseApproval, TokenFormAndEncodingAreStrict)
{
    const auto text = payload().text();
    const auto good = signer.token (text);
    const auto dot = good.find ('.');
    const auto payloadPart = good.substr (0, dot);
    const auto signaturePart = good.substr (dot + 1);
    // 64 signature bytes are 512 bits, and unpadded base64url needs 86 characters (516 bits) to
    // hold them.
    ASSERT_EQ (signaturePart.size(), 86u);

    // The last signature character carries 4 spare bits, which must be zero.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    auto spareBits = signaturePart;
    // A valid encoding leaves the low 4 bits of the last character's index zero, so OR-ing in 1
    // always changes the character and sets a spare bit without changing the decoded bytes.
    spareBits.back() = alphabet[alphabet.find (spareBits.back()) | 1];

    struct Case
    {
        const char* what;
        std::string token;
    };
    // Every case must give invalid. 85 characters is no possible unpadded length, while 84 decodes
    // cleanly to 63 bytes (504 bits) and is refused for its size. The 8193 case pads the payload
    // part with 'A' until the whole token is 8193 long. The 4097-byte payload encodes to only 5463
    // characters, so it tests the decoded payload limit apart from the token limit.
    const Case cases[] = {
        {"empty", ""},
        {"no dot", payloadPart + signaturePart},
        {"a second dot", payloadPart + "." + signaturePart + "."},
        {"an empty payload part", "." + signaturePart},
        {"an empty signature part", payloadPart + "."},
        {"padding on the signature", payloadPart + "." + signaturePart + "=="},
        {"padding on the payload", payloadPart + "=." + signaturePart},
        {"a standard base64 character", "+" + payloadPart.substr (1) + "." + signaturePart},
        {"whitespace in the token", payloadPart + ". " + signaturePart},
        {"a signature of 85 characters", payloadPart + "." + signaturePart.substr (0, 85)},
        {"a signature of 87 characters", payloadPart + "." + signaturePart + "A"},
        {"a signature of 84 characters (63 bytes)", payloadPart + "." + signaturePart.substr (0, 84)},
        {"non-zero spare bits", payloadPart + "." + spareBits},
        {"8193 characters", payloadPart + std::string (8193 - good.size(), 'A') + "." + signaturePart},
        {"a payload of 4097 bytes", base64Url (std::string (4097, 'x')) + "." + signaturePart},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (verify (c.token).status, VeskReleaseStatus::invalid);
    }
}

TEST_F (ReleaseApproval, StatusPrecedenceFollowsTheOrderOfTheChecks)
{
    const auto text = payload().text();
    const auto good = signer.token (text);
    const auto foreignSignature = stranger.token (text);

    // A broken key set decides before the token is looked at.
    const auto longId = "release-" + std::string (57, 'k');
    // An empty set, a kid with no suffix, a suffix of 57 characters, and a second kid whose prefix
    // has a capital letter; the empty-token calls show the set is judged even when there is no
    // token.
    const VeskReleaseKeys brokenSets[] = {
        {},
        {{"release-", signer.publicKey()}},
        {{longId, signer.publicKey()}},
        {{kKid, signer.publicKey()}, {"Release-2", stranger.publicKey()}},
    };
    for (const auto& broken : brokenSets)
    {
        EXPECT_EQ (verifyVeskRelease (good, broken, kSku, 0).status, VeskReleaseStatus::notConfigured);
        EXPECT_EQ (verifyVeskRelease ("", broken, kSku, 0).status, VeskReleaseStatus::notConfigured);
    }
    // Nine well-formed ids under one good key are still too many.
    VeskReleaseKeys nine;
    for (int i = 0; i < 9; ++i)
        nine["release-" + std::to_string (i)] = signer.publicKey();
    EXPECT_EQ (verifyVeskRelease (good, nine, kSku, 0).status, VeskReleaseStatus::notConfigured);

    // A bad payload with a bad signature is invalid; an unknown key with a bad signature untrusted.
    auto badPayload = payload();
    // v of 2 breaks the payload and the stranger's signature is also wrong, yet the status is
    // invalid, so the payload is checked before the signature.
    badPayload.set ("v", "2");
    EXPECT_EQ (verify (stranger.token (badPayload.text())).status, VeskReleaseStatus::invalid);
    // With the kid absent from otherKeys the status is untrustedKey rather than badSignature, so
    // the key lookup comes before the signature check.
    const VeskReleaseKeys otherKeys{{"release-other", signer.publicKey()}};
    EXPECT_EQ (verifyVeskRelease (foreignSignature, otherKeys, kSku, 0).status, VeskReleaseStatus::untrustedKey);
    EXPECT_EQ (verify (foreignSignature).status, VeskReleaseStatus::badSignature);

    // The signature covers the payload bytes as received.
    auto altered = payload();
    altered.set ("sequence", "13");
    // Keeps the good signature but joins it to a re-encoded payload whose sequence is 13; the
    // signature no longer matches those bytes.
    const auto swapped = base64Url (altered.text()) + good.substr (good.find ('.'));
    EXPECT_EQ (verify (swapped).status, VeskReleaseStatus::badSignature);

    // Product and sequence come last, and only for a genuine signature.
    EXPECT_EQ (verifyVeskRelease (good, keys, "lumen-eq", 0).status, VeskReleaseStatus::wrongProduct);
    EXPECT_EQ (verifyVeskRelease (foreignSignature, keys, "lumen-eq", 0).status, VeskReleaseStatus::badSignature);
    // Installed 13 against a release of 12 is older; installed 12 passes, so an equal sequence is
    // accepted.
    EXPECT_EQ (verifyVeskRelease (good, keys, kSku, 13).status, VeskReleaseStatus::olderRelease);
    EXPECT_TRUE (verifyVeskRelease (good, keys, kSku, 12).ok());
    // The manifest is filled on success but left empty for wrongProduct.
    EXPECT_FALSE (verifyVeskRelease (good, keys, kSku, 0).manifest.kid.empty());
    EXPECT_TRUE (verifyVeskRelease (good, keys, "lumen-eq", 0).manifest.sku.empty());
}

TEST_F (ReleaseApproval, AnyKeyOfTheSetCanSign)
{
    // The payload names release-second, whose key is the signer's. The stranger's key sits under
    // kKid in the same set, yet its token fails, so the payload's kid picks the one key that is
    // checked.
    const VeskReleaseKeys two{{kKid, stranger.publicKey()}, {"release-second", signer.publicKey()}};
    const auto text = ReleasePayload::valid ("release-second", kSku, 3, 10, sha).text();
    EXPECT_TRUE (verifyVeskRelease (signer.token (text), two, kSku, 0).ok());
    EXPECT_EQ (verifyVeskRelease (stranger.token (text), two, kSku, 0).status, VeskReleaseStatus::badSignature);
}

//==============================================================================
TEST (Ed25519Verification, AcceptsTheRfc8032VectorsAndNothingAltered)
{
    struct Vector
    {
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    // Three public key, message and signature triples in hex that must verify; the first message
    // is empty.
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e"
         "24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "a"
         "eeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed"
         "2"
         "8dc027beceea1ec40a"},
    };
    for (std::size_t i = 0; i < std::size (vectors); ++i)
    {
        SCOPED_TRACE ("TEST " + std::to_string (i + 1));
        const auto key = key32 (vectors[i].publicKey);
        const auto message = hexBytes (vectors[i].message);
        auto signature = signature64 (hexBytes (vectors[i].signature));
        EXPECT_TRUE (detail::verifyEd25519 (key, message, signature));

        // Each must then fail with a byte appended to the message, with the next vector's key (the
        // last wraps to the first), and with one bit flipped in signature byte 10.
        EXPECT_FALSE (detail::verifyEd25519 (key, message + "x", signature));
        const auto otherKey = key32 (vectors[(i + 1) % std::size (vectors)].publicKey);
        EXPECT_FALSE (detail::verifyEd25519 (otherKey, message, signature));
        signature[10] ^= 0x01;
        EXPECT_FALSE (detail::verifyEd25519 (key, message, signature));
    }
}

//==============================================================================
TEST (TrustedKeyText, ReadsOnlyTextsWhoseEveryMemberPasses)
{
    const TestReleaseSigner one (1), two (2);
    const auto hexOne = one.publicKeyHex();
    const auto hexTwo = two.publicKeyHex();

    // Unlike a payload, key text may hold spaces, tabs, CR and LF between tokens and a trailing
    // newline.
    const auto parsed = parseVeskReleaseKeys (
        "{\n  \"release-a\" : \"" + hexOne + "\",\r\n\t\"release-b\":\"" + hexTwo + "\"\n}\n", {});
    ASSERT_EQ (parsed.size(), 2u);
    EXPECT_EQ (parsed.at ("release-a"), one.publicKey());
    EXPECT_EQ (parsed.at ("release-b"), two.publicKey());

    // eight holds release-0 to release-7 and is accepted; nine adds release-8 and is in the
    // refused list.
    std::string eight = "{", nine;
    for (int i = 0; i < 8; ++i)
        eight += (i > 0 ? "," : "") + std::string ("\"release-") + std::to_string (i) + "\":\"" + hexOne + "\"";
    nine = eight + ",\"release-8\":\"" + hexOne + "\"}";
    eight += "}";
    EXPECT_EQ (parseVeskReleaseKeys (eight, {}).size(), 8u);

    // Inserts spaces after the opening brace until the text is exactly length characters; length
    // must be at least the text's size.
    const auto padded = [] (std::string text, std::size_t length)
    {
        text.insert (1, length - text.size(), ' ');
        return text;
    };
    const auto single = "{\"release-a\":\"" + hexOne + "\"}";
    // 2048 characters are accepted; the refused list shows 2049 are not.
    EXPECT_EQ (parseVeskReleaseKeys (padded (single, 2048), {}).size(), 1u);

    struct Case
    {
        const char* what;
        std::string text;
        VeskReleaseKeys excluded;
    };
    // Any fault refuses the whole text and yields an empty set, even one bad member among good
    // ones. The last case refuses a text whose only key equals a key in the excluded set, although
    // the excluded entry has a different id.
    const Case refused[] = {
        {"nine members", nine, {}},
        {"an empty object", "{}", {}},
        {"an empty text", "", {}},
        {"2049 characters", padded (single, 2049), {}},
        {"63 hex digits", "{\"release-a\":\"" + hexOne.substr (1) + "\"}", {}},
        {"upper-case hex digits", "{\"release-a\":\"" + std::string (64, 'A') + "\"}", {}},
        {"a bare value", "{\"release-a\":" + hexOne + "}", {}},
        {"a bad key id", "{\"signing-a\":\"" + hexOne + "\"}", {}},
        {"one bad member among good ones", "{\"release-a\":\"" + hexOne + "\",\"release-\":\"" + hexTwo + "\"}", {}},
        {"a member twice", "{\"release-a\":\"" + hexOne + "\",\"release-a\":\"" + hexTwo + "\"}", {}},
        {"text after the object", single + "x", {}},
        {"an escape in a key id", "{\"release-\\u0061\":\"" + hexOne + "\"}", {}},
        {"an excluded key", single, {{"release-x", one.publicKey()}}},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (parseVeskReleaseKeys (c.text, c.excluded).empty());
    }
    // Excluding a different key leaves the text accepted.
    EXPECT_EQ (parseVeskReleaseKeys (single, {{"release-x", two.publicKey()}}).size(), 1u);
}

TEST (TrustedKeyText, TheBuildsKeySetHoldsOneKeyThatTheTestKeysCannotSignFor)
{
    // The key set built into the program holds exactly one key; a token that signer 7 signs under
    // that key's id must fail the signature check, so the built-in key is not signer 7's.
    const auto configured = configuredVeskReleaseKeys();
    ASSERT_EQ (configured.size(), 1u);
    const auto& kid = configured.begin()->first;

    const TestReleaseSigner signer (7);
    const auto token = signer.token (ReleasePayload::valid (kid, kSku, 1, 1, sha256Hex ("x")).text());
    EXPECT_EQ (verifyVeskRelease (token, configured, kSku, 0).status, VeskReleaseStatus::badSignature);
}

TEST (ReleaseMessages, EveryStatusHasItsTextAndUnknownValuesAGenericOne)
{
    // Statuses 2 and 4 share a text; 11 and -1, cast to the enum, get the generic "Update
    // unavailable."
    const std::pair<int, const char*> texts[] = {
        {0, "Download verified. Ready for installation checks."},
        {1, "Updates are not configured. Your installed products are unchanged."},
        {2, "The release approval could not be verified. Your installed products are unchanged."},
        {3, "This release approval is no longer trusted. Check for an updated Vesk or contact support."},
        {4, "The release approval could not be verified. Your installed products are unchanged."},
        {5, "This update belongs to a different product."},
        {6, "This update is older than your installed release."},
        {7, "The download did not pass verification. Download it again."},
        {8, "The update cache is unavailable. Your installed products are unchanged."},
        {9, "The verified download could not be saved. Check disk space and try again."},
        {10, "Another download is being verified. Try again shortly."},
        {11, "Update unavailable."},
        {-1, "Update unavailable."},
    };
    for (const auto& [value, text] : texts)
    {
        SCOPED_TRACE (value);
        EXPECT_EQ (veskReleaseMessage (static_cast<VeskReleaseStatus> (value)), text);
    }
}
