/*
 * Tests for the platform's check of a downloaded plug-in bundle, and for its helpers on universal
 * binaries and unpacked trees. The fixture builds a ScratchFolder, stub system tools inside it and
 * a ConfiguredVeskUpdatePlatform that uses those stubs, with a fixed team and download address.
 * Each test writes a bundle with writeBundle, often changed through a BundleSpec, and expects
 * verifyBundle to pass it only when the signature stub succeeds and every checked part matches the
 * release. The standalone tests call the static helpers universalBinary, beneath and validTree
 * directly on crafted bytes and paths.
 */
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "support/BundleFixtures.h"
#include "support/ConfiguredVeskUpdatePlatform.h"
#include "support/ScratchFolder.h"
#include "support/StubSystemTools.h"

namespace fs = std::filesystem;
using namespace quillfen::testing;
using quillfen::test::ConfiguredVeskUpdatePlatform;
using quillfen::vesk::NativeVeskUpdatePlatform;
using quillfen::vesk::VeskSku;

namespace
{

// The team and bundle identifier that the signing requirement is built from; the first test shows
// both quoted in the codesign arguments.
constexpr auto kTeam = "QFTEST1234";
constexpr auto kIdentifier = "com.quillfenaudio.plugins.marrow-comp";

class VeskUpdatePlatformBundleCheck : public ::testing::Test
{
protected:
    // Every test starts with a codesign stub that exits 0, so only the bundle's own contents
    // decide the result unless a test swaps the body.
    VeskUpdatePlatformBundleCheck() { stubs.setBody (StubTool::codesign, "exit 0"); }

    // Checks the bundle as the Marrow Comp product at the given release version, 1.4.2 by default,
    // and honours the shared cancel flag.
    bool verify (const fs::path& bundle, const std::string& version = "1.4.2")
    {
        return platform.verifyBundle (bundle, VeskSku::marrowComp, version, cancel);
    }

    // Declaration order matters here: stubs live under scratch, and platform takes the stub table,
    // so each member must be built after the one it uses.
    ScratchFolder scratch;
    StubSystemTools stubs{ scratch / "tools" };
    ConfiguredVeskUpdatePlatform platform{ stubs.table(), kTeam, "https://downloads.example" };
    std::atomic<bool> cancel{ false };
};

} // namespace

TEST_F (VeskUpdatePlatformBundleCheck, ACompleteUniversalBundleOfTheReleasePassesWithTheSignatureRequirement)
{
    const auto bundle = scratch / "Marrow Comp.vst3";
    ASSERT_TRUE (writeBundle (bundle));

    EXPECT_TRUE (verify (bundle));

    // verifyBundle must run codesign exactly once, with strict deep verification across all
    // architectures and a requirement that names both the identifier and the team.
    const auto calls = stubs.callsOf (StubTool::codesign);
    ASSERT_EQ (calls.size(), 1u);
    const std::vector<std::string> expected{
        "--verify",
        "--deep",
        "--strict",
        "--all-architectures",
        "-R",
        "anchor apple generic and identifier \"com.quillfenaudio.plugins.marrow-comp\""
        " and certificate leaf[subject.OU] = \"QFTEST1234\"",
        bundle.string()
    };
    EXPECT_EQ (calls[0], expected);
}

TEST_F (VeskUpdatePlatformBundleCheck, EachBrokenPartFailsTheCheck)
{
    const struct
    {
        const char* name;
        std::function<void (BundleSpec&)> change;
    } cases[] = {
        { "arm64 only", [] (BundleSpec& s) { s.cpus = { kCpuArm64 }; } },
        { "x86_64 only, twice",
          [] (BundleSpec& s) {
              s.cpus = { kCpuX86_64, kCpuX86_64 };
          } },
        { "other version", [] (BundleSpec& s) { s.version = "1.4.3"; } },
        { "other identifier", [] (BundleSpec& s) { s.identifier = "com.quillfenaudio.plugins.lumen-eq"; } },
        { "identifier of another letter case",
          [] (BundleSpec& s) { s.identifier = "com.quillfenaudio.plugins.Marrow-comp"; } },
        { "no provenance list", [] (BundleSpec& s) { s.provenance = false; } },
        { "provenance schema of another version",
          [] (BundleSpec& s) { s.provenanceSchema = "quillfen.bundle-provenance.v2"; } },
        { "provenance of another product",
          [] (BundleSpec& s) { s.provenanceIdentifier = "com.quillfenaudio.plugins.lumen-eq"; } },
        { "provenance of another version", [] (BundleSpec& s) { s.provenanceVersion = "1.4.1"; } },
        { "empty executable name", [] (BundleSpec& s) { s.executable = ""; } },
        { "executable name ..", [] (BundleSpec& s) { s.executable = ".."; } },
        { "executable name with a slash", [] (BundleSpec& s) { s.executable = "../Marrow"; } },
        { "executable name with other characters", [] (BundleSpec& s) { s.executable = "Marrow$Comp"; } },
    };
    // Each case changes one field of the default spec, which writeBundle otherwise turns into a
    // passing bundle. Each bundle gets its own name, so the cases never share a folder. The
    // identifier is compared with its letter case, and executable names must be non-empty, free of
    // slashes and "..", and free of characters such as "$".
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BundleSpec shape;
        c.change (shape);
        const auto bundle = scratch / (std::string (c.name) + ".vst3");
        ASSERT_TRUE (writeBundle (bundle, shape));
        EXPECT_FALSE (verify (bundle));
    }
}

TEST_F (VeskUpdatePlatformBundleCheck, TheReleaseVersionMustMatchExactly)
{
    const auto bundle = scratch / "Marrow Comp.component";
    ASSERT_TRUE (writeBundle (bundle));

    EXPECT_TRUE (verify (bundle, "1.4.2"));
    // The version is compared exactly: a longer string with the same prefix fails, and so does the
    // empty string.
    EXPECT_FALSE (verify (bundle, "1.4.20"));
    EXPECT_FALSE (verify (bundle, ""));
}

TEST_F (VeskUpdatePlatformBundleCheck, AnyLinkInOrAtTheBundleAndAnyNonRegularEntryFailIt)
{
    const auto linked = scratch / "Linked.vst3";
    ASSERT_TRUE (writeBundle (linked));
    // A relative link inside the bundle to a real file there is refused all the same. So are a
    // bundle path that is itself a link and a FIFO inside Contents.
    fs::create_symlink ("Info.plist", linked / "Contents" / "Info-link.plist"); // harmless, inside, still refused

    const auto original = scratch / "Original.vst3";
    ASSERT_TRUE (writeBundle (original));
    fs::create_symlink (original, scratch / "Alias.vst3");

    const auto withFifo = scratch / "Fifo.vst3";
    ASSERT_TRUE (writeBundle (withFifo));
    ASSERT_EQ (::mkfifo ((withFifo / "Contents" / "pipe").c_str(), 0600), 0);

    EXPECT_FALSE (verify (linked));
    EXPECT_FALSE (verify (scratch / "Alias.vst3"));
    EXPECT_FALSE (verify (withFifo));
    // The unchanged bundle passes, so each failure above comes from the entry that was added.
    EXPECT_TRUE (verify (original));
}

TEST_F (VeskUpdatePlatformBundleCheck, BinaryInfoAndProvenanceListsAreReadLikeTheirXmlForms)
{
    const auto bundle = scratch / "Marrow Comp.component";
    ASSERT_TRUE (writeBundle (bundle));
    // Each list is read as XML, converted with libplist to the binary form and written back. The
    // "bplist00" prefix check shows the conversion really produced a binary list. plist_free and
    // std::free release what libplist allocated.
    for (const auto& relative : { "Contents/Info.plist", "Contents/Resources/QuillfenRelease.plist" })
    {
        const auto xml = readTextFile (bundle / relative);
        plist_t root = nullptr;
        plist_from_xml (xml.data(), static_cast<std::uint32_t> (xml.size()), &root);
        ASSERT_NE (root, nullptr) << relative;
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_bin (root, &bytes, &length);
        plist_free (root);
        ASSERT_NE (bytes, nullptr) << relative;
        const std::string binary (bytes, length);
        std::free (bytes);
        ASSERT_EQ (binary.rfind ("bplist00", 0), 0u) << relative;
        ASSERT_TRUE (writeTextFile (bundle / relative, binary)) << relative;
    }

    EXPECT_TRUE (verify (bundle));
    // The binary lists still carry version 1.4.2, so a check against 1.4.3 must fail.
    EXPECT_FALSE (verify (bundle, "1.4.3"));
}

TEST_F (VeskUpdatePlatformBundleCheck, AFailedSignatureACutOffBinaryInfoListOrACancelFailIt)
{
    const auto bundle = scratch / "Marrow Comp.app";
    ASSERT_TRUE (writeBundle (bundle));
    const auto binaryInfo = scratch / "Binary.app";
    ASSERT_TRUE (writeBundle (binaryInfo));
    // Info.plist is replaced by 12 bytes that open like a binary list but end early, and such a
    // file must fail the check.
    ASSERT_TRUE (writeTextFile (binaryInfo / "Contents" / "Info.plist", std::string ("bplist00\xd4\x01\x02\x03", 12)));

    EXPECT_FALSE (verify (binaryInfo));
    EXPECT_FALSE (verify (scratch / "Missing.app"));

    stubs.setBody (StubTool::codesign, "echo 'invalid signature'; exit 1");
    EXPECT_FALSE (verify (bundle));

    stubs.setBody (StubTool::codesign, "exit 0");
    // With cancel set before the call, verifyBundle must fail without launching any tool, so the
    // stub's call count stays the same.
    cancel.store (true);
    const auto callsBefore = stubs.calls().size();
    EXPECT_FALSE (verify (bundle));
    EXPECT_EQ (stubs.calls().size(), callsBefore);
}

TEST (VeskUpdatePlatformUniversalBinary, OnlyAFatHeaderWithBothArchitecturesWithinTheBytesReadPasses)
{
    ScratchFolder scratch;
    // Bytes for the case named thin Mach-O, padded with zeros. The cases below pass only fat
    // headers.
    const auto thin = std::string ("\xcf\xfa\xed\xfe\x0c\x00\x00\x01", 8) + std::string (100, '\0');
    // Seventeen x86_64 entries with arm64 first. This header is refused although arm64 is its
    // first entry, so finding both CPUs is not enough once a header lists this many entries.
    const auto seventeen = []
    {
        std::vector<std::uint32_t> cpus (17, kCpuX86_64);
        cpus[0] = kCpuArm64;
        return cpus;
    }();
    // Sixteen 64-bit entries with arm64 last. The case name says they exactly fill the bytes read,
    // and this header passes.
    const auto sixteen64 = []
    {
        std::vector<std::uint32_t> cpus (16, kCpuX86_64);
        cpus[15] = kCpuArm64;
        return cpus;
    }();
    const struct
    {
        const char* name;
        std::string bytes;
        bool universal;
    } cases[] = {
        { "fat, x86_64 and arm64", fatHeader ({ kCpuX86_64, kCpuArm64 }, false), true },
        { "fat 64, arm64 and x86_64", fatHeader ({ kCpuArm64, kCpuX86_64 }, true), true },
        { "fat, three with both", fatHeader ({ 0x00000007, kCpuArm64, kCpuX86_64 }, false), true },
        { "fat 64, sixteen entries filling the bytes read", fatHeader (sixteen64, true), true },
        { "fat, seventeen entries", fatHeader (seventeen, false), false },
        { "fat, one entry", fatHeader ({ kCpuArm64 }, false), false },
        { "fat, arm64 twice", fatHeader ({ kCpuArm64, kCpuArm64 }, false), false },
        { "fat, 32-bit x86 and arm64", fatHeader ({ 0x00000007, kCpuArm64 }, false), false },
        { "fat, entries cut off", fatHeader ({ kCpuX86_64, kCpuArm64 }, false).substr (0, 40), false },
        { "thin Mach-O", thin, false },
        { "seven bytes", fatHeader ({ kCpuX86_64, kCpuArm64 }, false).substr (0, 7), false },
        { "empty", "", false },
    };
    // Each case overwrites the same file. To pass, a 32- or 64-bit fat header needs both an x86_64
    // and an arm64 entry among entries that are fully present. One entry, a repeated CPU, the
    // entry the case names 32-bit x86, cut-off entries, seven bytes or an empty file all fail.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch / "executable";
        ASSERT_TRUE (writeTextFile (file, c.bytes));
        EXPECT_EQ (NativeVeskUpdatePlatform::universalBinary (file), c.universal);
    }
    // A missing file gives false rather than an error.
    EXPECT_FALSE (NativeVeskUpdatePlatform::universalBinary (scratch / "missing"));
}

TEST (VeskUpdatePlatformTrees, BeneathNeedsEveryRootElementAndOneMore)
{
    // beneath compares whole path elements: the path must hold every element of the root and at
    // least one more. Equal paths, a sibling whose name only begins like the root, an ancestor and
    // another root are all refused.
    EXPECT_TRUE (NativeVeskUpdatePlatform::beneath ("/w/expanded", "/w/expanded/a"));
    EXPECT_TRUE (NativeVeskUpdatePlatform::beneath ("/w/expanded", "/w/expanded/a/b"));
    EXPECT_FALSE (NativeVeskUpdatePlatform::beneath ("/w/expanded", "/w/expanded"));
    EXPECT_FALSE (NativeVeskUpdatePlatform::beneath ("/w/expanded", "/w/expanded-other/a"));
    EXPECT_FALSE (NativeVeskUpdatePlatform::beneath ("/w/expanded", "/w"));
    EXPECT_FALSE (NativeVeskUpdatePlatform::beneath ("/w/expanded", "/x/expanded/a"));
}

TEST (VeskUpdatePlatformTrees, LinksMustBeAllowedRelativeAndResolveStrictlyInside)
{
    ScratchFolder scratch;
    const auto root = scratch / "expanded";
    fs::create_directories (root / "pkg" / "Payload");
    ASSERT_TRUE (writeTextFile (root / "pkg" / "Payload" / "file", "x"));
    ASSERT_TRUE (writeTextFile (scratch / "outside", "x"));

    // The second argument of validTree allows links. A tree with no links passes either way, and a
    // missing root fails.
    EXPECT_TRUE (NativeVeskUpdatePlatform::validTree (root, true));
    EXPECT_TRUE (NativeVeskUpdatePlatform::validTree (root, false));
    EXPECT_FALSE (NativeVeskUpdatePlatform::validTree (scratch / "missing", true));

    const struct
    {
        const char* name;
        std::string target;
        bool allowed;
    } cases[] = {
        { "relative, to a file inside", "Payload/file", true },
        { "relative, to a folder inside", "Payload", true },
        { "absolute, to a file inside", (root / "pkg" / "Payload" / "file").string(), false },
        { "relative, leading outside", "../../outside", false },
        { "relative, to the root itself", "..", false },
        { "relative, dangling", "Payload/missing", false },
    };
    // The link sits at root/pkg/link, so relative targets resolve from root/pkg. "Payload/file"
    // reaches a file inside, "../../outside" leaves the root, and ".." lands on the root itself,
    // which is not strictly inside. Absolute targets fail even when they point inside, and so do
    // dangling ones. With links disallowed, every case fails. The link is removed after each case,
    // so only one exists at a time.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto link = root / "pkg" / "link";
        fs::create_symlink (c.target, link);
        EXPECT_EQ (NativeVeskUpdatePlatform::validTree (root, true), c.allowed);
        EXPECT_FALSE (NativeVeskUpdatePlatform::validTree (root, false));
        fs::remove (link);
    }
}
