/*
 * Tests for the update platform's unpack step, in which a release file (.pkg or .dmg) is matched
 * against its manifest, its signature and notarisation are assessed, and it is expanded into the
 * workspace so that one checked bundle per plugin format comes back. UnpackWorld builds each
 * scene: shell-script stubs stand in for codesign, spctl, hdiutil and pkgutil, copying prepared
 * image and package folders where the real tools would mount or expand, and recording every call.
 * Tests then compare the payloads and the order of recorded tool calls. A table of failure cases
 * checks that each failed check returns nothing, leaves no expanded folder, and stops at the
 * expected tool. The mount tests run inside a private mount namespace so that the kernel reports
 * whether an image is still attached, and they skip where no such namespace is available.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/SystemTools.h"
#include "support/BundleFixtures.h"
#include "support/ConfiguredVeskUpdatePlatform.h"
#include "support/MountNamespace.h"
#include "support/ReleaseSigning.h"
#include "support/ScratchFolder.h"
#include "support/StubSystemTools.h"

namespace fs = std::filesystem;
using namespace quillfen::testing;
using quillfen::test::ConfiguredVeskUpdatePlatform;
using quillfen::vesk::NativeVeskUpdatePlatform;
using quillfen::vesk::VeskPluginFormat;
using quillfen::vesk::VeskReleaseManifest;
using quillfen::vesk::VeskUpdatePayload;

namespace
{

// Team the platform is configured with; the image requirement string and the passing package
// signer output both name it.
constexpr auto kTeam = "QFTEST1234";
constexpr auto kIdentifier = "com.quillfenaudio.plugins.marrow-comp";
// Exact requirement the image's codesign verification must receive; the image test compares the
// first recorded call against it.
const std::string kImageRequirement = "anchor apple generic and certificate leaf[subject.OU] = \"QFTEST1234\"";
// Passing pkgutil --check-signature output: its first chain entry is an installer certificate with
// the configured team in parentheses on that same line, and the failure cases vary each of these
// parts.
const std::string kSignedPackage = "Package \"Marrow Comp.pkg\":\n"
                                   "   Status: signed by a developer certificate issued by Apple for distribution\n"
                                   "   Certificate Chain:\n"
                                   "    1. Developer ID Installer: Quillfen Audio Ltd (QFTEST1234)\n"
                                   "       Expires: 2031-01-01 00:00:00 +0000\n";

/** The world of one unpack: stub tools that answer like a good release, the folder the image
    attach shows, the tree the package expansion writes, a release file and a workspace. */
class UnpackWorld
{
public:
    // With realMounts the stub attach mounts a tmpfs at the mount point, which needs a private
    // mount namespace; otherwise it copies into an ordinary folder.
    explicit UnpackWorld (bool realMounts = false)
    {
        // These folders must exist before any stub runs, because attach and expansion copy their
        // contents with cp -a.
        fs::create_directories (image);
        fs::create_directories (package);
        fs::create_directories (workspace);

        // By default codesign accepts everything; failure cases override the body.
        stubs.setBody (StubTool::codesign, "exit 0");
        // Default spctl output carries a notarised source line on every call, so both the image
        // and the install assessments pass.
        stubs.setBody (StubTool::spctl, "echo \"$8: accepted\"; echo 'source=Notarized Developer ID'");
        // With real mounts the attach mounts a 16 MB tmpfs and exits 1 if that fails, and the
        // detach unmounts; otherwise the detach just exits 0 and the mount point stays a plain
        // folder.
        const auto mount = realMounts ? "mount -t tmpfs -o size=16m vesk-image \"$mp\" || exit 1\n" : "";
        const auto unmount = realMounts ? "umount \"$mp\"" : "exit 0";
        // hdiutil stub: verify succeeds; attach takes the argument that follows -mountpoint and
        // copies the image folder into it; detach treats its last argument as the mount point; any
        // other subcommand fails.
        stubs.setBody (StubTool::hdiutil,
                       std::string ("case \"$1\" in\n"
                                    "verify) exit 0 ;;\n"
                                    "attach)\n"
                                    "  prev=; for a; do [ \"$prev\" = -mountpoint ] && mp=$a; prev=$a; done\n")
                           + mount + "  cp -a " + shellQuote (image.string()) + "/. \"$mp\"/ ;;\n"
                           + "detach) for a; do mp=$a; done; " + unmount + " ;;\n*) exit 1 ;;\nesac");
        // Start from the passing signer output so that every case except the signer cases gets
        // past the package signature check.
        setPackageSigner (kSignedPackage);

        // The image holds the package and a read-me; the package holds one bundle per format and
        // an AAX bundle of the product, which is skipped.
        EXPECT_TRUE (writeTextFile (image / "Marrow Comp.pkg", "package bytes"));
        EXPECT_TRUE (writeTextFile (image / "Read Me.txt", "read me"));
        EXPECT_TRUE (writeTextFile (package / "Distribution", "<installer-gui-script/>"));
        EXPECT_TRUE (writeBundle (package / "vst3.pkg" / "Payload" / "Marrow Comp.vst3"));
        EXPECT_TRUE (writeBundle (package / "au.pkg" / "Payload" / "Marrow Comp.component"));
        EXPECT_TRUE (writeBundle (package / "app.pkg" / "Payload" / "Applications" / "Marrow Comp.app"));
        // The AAX bundle holds only an Info.plist naming this product, so it is recognised as this
        // product yet adds no payload; the first test expects three payloads, not four.
        fs::create_directories (package / "aax.pkg" / "Payload" / "Marrow Comp.aaxplugin" / "Contents");
        EXPECT_TRUE (
            writeTextFile (package / "aax.pkg" / "Payload" / "Marrow Comp.aaxplugin" / "Contents" / "Info.plist",
                           xmlPlist ({ { "CFBundleIdentifier", kIdentifier } })));
    }

    // pkgutil stub: --check-signature prints the given output and exits with the given status;
    // --expand-full runs mkdir on the destination, so it fails whenever that folder already
    // exists, and then copies the package folder into it.
    void setPackageSigner (const std::string& signatureOutput, int status = 0)
    {
        stubs.setBody (StubTool::pkgutil, "case \"$1\" in\n--check-signature) printf '%s' "
                                              + shellQuote (signatureOutput) + "; exit " + std::to_string (status)
                                              + " ;;\n--expand-full) mkdir \"$3\" && cp -a "
                                              + shellQuote (package.string()) + "/. \"$3\"/ ;;\n*) exit 1 ;;\nesac");
    }

    /** A release file with this extension and the manifest that verifies it. */
    fs::path artifact (const std::string& extension)
    {
        // The extension alone decides which unpack path is taken, so the table can try .zip and
        // .PKG with otherwise good bytes.
        const auto file = scratch / ("marrow-comp-1.4.2" + extension);
        const std::string bytes = "release file bytes " + extension;
        EXPECT_TRUE (writeTextFile (file, bytes));
        // Manifest fields match this file exactly (digest and size of the written bytes), so the
        // digest and size checks pass unless a case changes them afterwards.
        manifest.sku = "marrow-comp";
        manifest.version = "1.4.2";
        manifest.sha256 = sha256Hex (bytes);
        manifest.sizeBytes = bytes.size();
        return file;
    }

    // Passes the shared cancel flag; an empty vector is the failure result in every case these
    // tests expect to fail.
    std::vector<VeskUpdatePayload> unpack (const fs::path& file)
    {
        return platform.unpack (file, manifest, workspace, cancel);
    }

    // Fixed names under the workspace: expanded is where pkgutil expands and mounted is where an
    // image is attached; tests check that neither outlives a failure.
    fs::path expanded() const { return workspace / "expanded"; }
    fs::path mountPoint() const { return workspace / "mounted"; }

    // Declared before the paths, stubs and platform because members initialise in declaration
    // order and all of those are built from the scratch folder.
    ScratchFolder scratch;
    fs::path image = scratch / "image";
    fs::path package = scratch / "package";
    fs::path workspace = scratch / "work";
    // Tool scripts live in the scratch folder and log each invocation, which the tests read back
    // through calls() and callsOf().
    StubSystemTools stubs{ scratch / "tools" };
    // The platform uses the stub tool table in place of the system tools and expects kTeam as the
    // signing team.
    ConfiguredVeskUpdatePlatform platform{ stubs.table(), kTeam, "https://downloads.example" };
    VeskReleaseManifest manifest;
    std::atomic<bool> cancel{ false };
};

// Compares payloads without regard to order, which follows the folder walk; duplicates collapse
// here, so callers also check the count.
std::set<std::pair<VeskPluginFormat, fs::path>> asSet (const std::vector<VeskUpdatePayload>& payloads)
{
    std::set<std::pair<VeskPluginFormat, fs::path>> set;
    for (const auto& payload : payloads)
        set.emplace (payload.format, payload.bundle);
    return set;
}

// Reduces each recorded call to "tool first-argument", e.g. {"pkgutil", "--check-signature", file}
// becomes "pkgutil --check-signature"; a call with no arguments keeps just the tool name.
std::vector<std::string> toolNames (const std::vector<StubCall>& calls)
{
    std::vector<std::string> names;
    for (const auto& call : calls)
        names.push_back (call.front() + (call.size() > 1 ? " " + call[1] : ""));
    return names;
}

} // namespace

TEST (VeskUpdatePlatformUnpack, APackageIsCheckedExpandedAndYieldsOneVerifiedBundlePerFormat)
{
    UnpackWorld world;
    const auto file = world.artifact (".pkg");

    const auto payloads = world.unpack (file);

    const auto expanded = world.expanded();
    const std::set<std::pair<VeskPluginFormat, fs::path>> expected{
        { VeskPluginFormat::vst3, expanded / "vst3.pkg" / "Payload" / "Marrow Comp.vst3" },
        { VeskPluginFormat::audioUnit, expanded / "au.pkg" / "Payload" / "Marrow Comp.component" },
        { VeskPluginFormat::standalone, expanded / "app.pkg" / "Payload" / "Applications" / "Marrow Comp.app" },
    };
    // Checked in addition to the set comparison, because a duplicated payload would disappear
    // inside the set.
    EXPECT_EQ (payloads.size(), 3u);
    EXPECT_EQ (asSet (payloads), expected);
    for (const auto& payload : payloads)
        EXPECT_TRUE (fs::is_directory (payload.bundle));

    const auto calls = world.stubs.calls();
    // Six calls in order: package signature, install-type notarisation, expansion into the
    // workspace, then one codesign per bundle, with no codesign for the AAX bundle.
    ASSERT_EQ (calls.size(), 6u);
    EXPECT_EQ (calls[0], (StubCall{ "pkgutil", "--check-signature", file.string() }));
    EXPECT_EQ (calls[1], (StubCall{ "spctl", "--assess", "--type", "install", "--verbose=4", file.string() }));
    EXPECT_EQ (calls[2], (StubCall{ "pkgutil", "--expand-full", file.string(), expanded.string() }));
    // Bundle checks come in walk order, so only the tool name and the --deep flag are compared,
    // not which bundle each call names.
    for (std::size_t i = 3; i < 6; ++i)
    {
        EXPECT_EQ (calls[i].front(), "codesign");
        EXPECT_EQ (calls[i][2], "--deep");
    }
    // A package needs no attach, so no mount point is created.
    EXPECT_FALSE (fs::exists (world.mountPoint()));
}

TEST (VeskUpdatePlatformUnpack, AnImageIsCheckedAttachedAndItsOnePackageUnpacked)
{
    UnpackWorld world;
    const auto file = world.artifact (".dmg");

    const auto payloads = world.unpack (file);

    EXPECT_EQ (payloads.size(), 3u);
    const auto package = (world.mountPoint() / "Marrow Comp.pkg").string();
    const auto calls = world.stubs.calls();
    // At least seven calls, because per-bundle codesign calls and the detach follow the expansion.
    ASSERT_GE (calls.size(), 7u);
    // The image goes through signature with the team requirement, then open-type notarisation,
    // then integrity verification, before it is attached read-only and unbrowsed at the workspace
    // mount point.
    EXPECT_EQ (calls[0], (StubCall{ "codesign", "--verify", "--strict", "-R", kImageRequirement, file.string() }));
    EXPECT_EQ (calls[1], (StubCall{ "spctl", "--assess", "--type", "open", "--context", "context:primary-signature",
                                    "--verbose=4", file.string() }));
    EXPECT_EQ (calls[2], (StubCall{ "hdiutil", "verify", file.string() }));
    EXPECT_EQ (calls[3], (StubCall{ "hdiutil", "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint",
                                    world.mountPoint().string(), file.string() }));
    // The package checked and expanded is the single one at the top of the mounted image, and it
    // goes through the same three steps as a bare package.
    EXPECT_EQ (calls[4], (StubCall{ "pkgutil", "--check-signature", package }));
    EXPECT_EQ (calls[5], (StubCall{ "spctl", "--assess", "--type", "install", "--verbose=4", package }));
    EXPECT_EQ (calls[6], (StubCall{ "pkgutil", "--expand-full", package, world.expanded().string() }));
}

// Links that resolve inside the expanded tree are accepted, in contrast to the absolute, outward
// and dangling links that the failure table rejects.
TEST (VeskUpdatePlatformUnpack, ARelativeLinkInsideTheExpandedPackagePasses)
{
    UnpackWorld world;
    fs::create_symlink ("Distribution", world.package / "Distribution-link");
    fs::create_symlink ("../vst3.pkg/Payload", world.package / "au.pkg" / "vst3-payload");

    EXPECT_EQ (world.unpack (world.artifact (".pkg")).size(), 3u);
}

// Each case changes one thing in an otherwise good world and expects an empty result, no expanded
// folder, and the recorded tool calls ending where that check stopped the unpack.
TEST (VeskUpdatePlatformUnpack, EveryFailedCheckGivesNothingAndLeavesNothingExpanded)
{
    using Change = std::function<void (UnpackWorld&)>;
    const struct
    {
        const char* name;
        const char* extension;
        Change change;
        std::vector<std::string> lastCalls; // the last tools started, "tool first-argument"; empty: none at all
        bool walkOrder = false;             // the walk's order decides which bundles were checked first
    } cases[] = {
        { "image signature fails",
          ".dmg",
          [] (UnpackWorld& w) { w.stubs.setBody (StubTool::codesign, "[ \"$2\" = --deep ] && exit 0; exit 1"); },
          { "codesign --verify" } },
        { "image not notarised",
          ".dmg",
          [] (UnpackWorld& w)
          {
              // The open-type assessment succeeds but reports a source without the notarised
              // wording, while install-type calls still print the notarised source; the unpack
              // must reject it on the wording.
              w.stubs.setBody (StubTool::spctl, "[ \"$3\" = open ] && { echo 'source=Developer ID'; exit 0; }; "
                                                "echo 'source=Notarized Developer ID'");
          },
          { "codesign --verify", "spctl --assess" } },
        { "image integrity fails",
          ".dmg",
          [] (UnpackWorld& w) { w.stubs.setBody (StubTool::hdiutil, "[ \"$1\" = verify ] && exit 1; exit 0"); },
          { "spctl --assess", "hdiutil verify" } },
        { "image does not attach",
          ".dmg",
          [] (UnpackWorld& w) { w.stubs.setBody (StubTool::hdiutil, "[ \"$1\" = attach ] && exit 1; exit 0"); },
          { "hdiutil verify", "hdiutil attach" } },
        { "two packages in the image",
          ".dmg",
          [] (UnpackWorld& w) { writeTextFile (w.image / "Extra.pkg", "x"); },
          { "hdiutil verify", "hdiutil attach" } },
        { "package only inside a folder of the image",
          ".dmg",
          [] (UnpackWorld& w)
          {
              // A package placed only in a subfolder of the image is not found, because just the
              // image's top level is searched.
              fs::create_directories (w.image / "Install");
              fs::rename (w.image / "Marrow Comp.pkg", w.image / "Install" / "Marrow Comp.pkg");
          },
          { "hdiutil verify", "hdiutil attach" } },
        { "package in the image is a link",
          ".dmg",
          [] (UnpackWorld& w)
          {
              // The link points at a regular file, yet a package name that is a link is still
              // expected to be rejected.
              fs::rename (w.image / "Marrow Comp.pkg", w.image / "real");
              fs::create_symlink ("real", w.image / "Marrow Comp.pkg");
          },
          { "hdiutil verify", "hdiutil attach" } },
        { "package in the image is a folder",
          ".dmg",
          [] (UnpackWorld& w)
          {
              // A folder carrying the .pkg name is not accepted as the package.
              fs::remove (w.image / "Marrow Comp.pkg");
              fs::create_directories (w.image / "Marrow Comp.pkg" / "Contents");
          },
          { "hdiutil verify", "hdiutil attach" } },
        { "package signed by another team",
          ".pkg",
          [] (UnpackWorld& w)
          {
              // The signing entry names another team, and the team appears only on the authority
              // line below it; this case expects rejection.
              w.setPackageSigner ("   1. Developer ID Installer: Someone Else (OTHER12345)\n"
                                  "   2. Developer ID Certification Authority (QFTEST1234)\n");
          },
          { "pkgutil --check-signature" } },
        { "team named only on the next line",
          ".pkg",
          [] (UnpackWorld& w)
          { w.setPackageSigner ("   1. Developer ID Installer: Quillfen Audio Ltd\n(QFTEST1234)\n"); },
          { "pkgutil --check-signature" } },
        { "package signed with an application certificate",
          ".pkg",
          [] (UnpackWorld& w)
          { w.setPackageSigner ("   1. Developer ID Application: Quillfen Audio Ltd (QFTEST1234)\n"); },
          { "pkgutil --check-signature" } },
        { "package signature check fails",
          ".pkg",
          [] (UnpackWorld& w) { w.setPackageSigner (kSignedPackage, 1); },
          { "pkgutil --check-signature" } },
        { "package not notarised",
          ".pkg",
          [] (UnpackWorld& w) { w.stubs.setBody (StubTool::spctl, "echo 'source=Unnotarized Developer ID'"); },
          { "pkgutil --check-signature", "spctl --assess" } },
        { "expansion fails half-way",
          ".pkg",
          [] (UnpackWorld& w)
          {
              // Expansion copies only vst3.pkg and then exits 1, leaving a partial expanded folder
              // that the unpack must remove, as asserted after the call.
              w.stubs.setBody (StubTool::pkgutil, "[ \"$1\" = --check-signature ] && { printf '%s' "
                                                      + shellQuote (kSignedPackage)
                                                      + "; exit 0; }; mkdir \"$3\" && cp -a "
                                                      + shellQuote (w.package.string()) + "/vst3.pkg \"$3\"/; exit 1");
          },
          { "spctl --assess", "pkgutil --expand-full" } },
        { "expansion leaves a link to a folder outside the workspace",
          ".pkg",
          [] (UnpackWorld& w)
          {
              // Expansion makes the destination itself a link to the package folder outside the
              // workspace.
              w.stubs.setBody (StubTool::pkgutil, "[ \"$1\" = --check-signature ] && { printf '%s' "
                                                      + shellQuote (kSignedPackage) + "; exit 0; }; ln -s "
                                                      + shellQuote (w.package.string()) + " \"$3\"");
          },
          { "spctl --assess", "pkgutil --expand-full" } },
        { "absolute link in the package",
          ".pkg",
          [] (UnpackWorld& w)
          { fs::create_symlink ("/etc/hostname", w.package / "vst3.pkg" / "Payload" / "absolute"); },
          { "spctl --assess", "pkgutil --expand-full" } },
        { "relative link leading outside",
          ".pkg",
          [] (UnpackWorld& w) { fs::create_symlink ("../../../image", w.package / "vst3.pkg" / "outside"); },
          { "spctl --assess", "pkgutil --expand-full" } },
        { "dangling link",
          ".pkg",
          [] (UnpackWorld& w) { fs::create_symlink ("missing", w.package / "dangling"); },
          { "spctl --assess", "pkgutil --expand-full" } },
        { "named pipe in the package",
          ".pkg",
          [] (UnpackWorld& w) { ::mkfifo ((w.package / "pipe").c_str(), 0600); },
          { "spctl --assess", "pkgutil --expand-full" } },
        { "component outside any Payload folder",
          ".pkg",
          [] (UnpackWorld& w) { fs::rename (w.package / "au.pkg" / "Payload", w.package / "au.pkg" / "Scripts"); },
          {},
          true },
        { "two VST3 bundles",
          ".pkg",
          [] (UnpackWorld& w) { writeBundle (w.package / "extra.pkg" / "Payload" / "Marrow Comp.vst3"); },
          {},
          true },
        { "AAX bundle of another product",
          ".pkg",
          [] (UnpackWorld& w)
          {
              // The AAX bundle now names another product, and the whole unpack is expected to fail
              // even though AAX adds no payload.
              writeTextFile (w.package / "aax.pkg" / "Payload" / "Marrow Comp.aaxplugin" / "Contents" / "Info.plist",
                             xmlPlist ({ { "CFBundleIdentifier", "com.quillfenaudio.plugins.lumen-eq" } }));
          },
          {},
          true },
        { "a bundle of the package fails its check",
          ".pkg",
          [] (UnpackWorld& w)
          {
              // The AU bundle is rebuilt for arm64 alone, which its bundle check is expected to
              // reject.
              BundleSpec armOnly;
              armOnly.cpus = { kCpuArm64 };
              fs::remove_all (w.package / "au.pkg");
              writeBundle (w.package / "au.pkg" / "Payload" / "Marrow Comp.component", armOnly);
          },
          {},
          true },
        { "a bundle's signature fails",
          ".pkg",
          [] (UnpackWorld& w) { w.stubs.setBody (StubTool::codesign, "exit 1"); },
          { "pkgutil --expand-full", "codesign --verify" } },
        { "a package without bundles",
          ".pkg",
          [] (UnpackWorld& w)
          {
              // With the three format folders removed only the AAX bundle remains, and it yields
              // no payload, so the package has nothing to return.
              for (const auto* folder : { "vst3.pkg", "au.pkg", "app.pkg" })
                  fs::remove_all (w.package / folder);
          },
          { "spctl --assess", "pkgutil --expand-full" } },
        { "release file of another digest",
          ".pkg",
          [] (UnpackWorld& w) { w.manifest.sha256 = sha256Hex ("other"); },
          {} },
        { "release file of another size", ".pkg", [] (UnpackWorld& w) { w.manifest.sizeBytes += 1; }, {} },
        { "product not in the table", ".pkg", [] (UnpackWorld& w) { w.manifest.sku = "marrow-compressor"; }, {} },
        { "cancel already set", ".pkg", [] (UnpackWorld& w) { w.cancel.store (true); }, {} },
        { "another extension", ".zip", {}, {} },
        { "an upper-case extension", ".PKG", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh world for every case, so no stub body or file change carries over to the next.
        UnpackWorld world;
        const auto file = world.artifact (c.extension);
        // The change runs after artifact() so that edits to the manifest are not overwritten when
        // it is filled in.
        if (c.change)
            c.change (world);

        EXPECT_TRUE (world.unpack (file).empty());

        // Whether it failed before or after expansion started, no expanded folder may remain.
        EXPECT_FALSE (fs::exists (world.expanded()));
        const auto names = toolNames (world.stubs.calls());
        // In walk-order cases the last calls depend on which bundles codesign met first, so only
        // the fact that expansion ran is checked.
        if (c.walkOrder)
        {
            EXPECT_NE (std::find (names.begin(), names.end(), "pkgutil --expand-full"), names.end());
            continue;
        }
        // No calls at all: the digest, size, product, cancel flag and extension are all checked
        // before any tool starts.
        if (c.lastCalls.empty())
        {
            EXPECT_TRUE (names.empty());
            continue;
        }
        ASSERT_GE (names.size(), c.lastCalls.size());
        // Compares the tail of the call list; for example, an integrity failure must end with
        // "spctl --assess", "hdiutil verify". The size is cast to a signed type for iterator
        // arithmetic.
        EXPECT_EQ (std::vector<std::string> (names.end() - (long)c.lastCalls.size(), names.end()), c.lastCalls);
    }
}

// A leftover expanded folder makes the unpack fail before expansion, and its contents are kept
// rather than deleted.
TEST (VeskUpdatePlatformUnpack, AnExpandedFolderThatAlreadyExistsIsNeitherUsedNorRemoved)
{
    UnpackWorld world;
    const auto file = world.artifact (".pkg");
    fs::create_directories (world.expanded());
    ASSERT_TRUE (writeTextFile (world.expanded() / "keep", "x"));

    EXPECT_TRUE (world.unpack (file).empty());
    EXPECT_TRUE (fs::exists (world.expanded() / "keep"));
    const auto names = toolNames (world.stubs.calls());
    EXPECT_EQ (std::find (names.begin(), names.end(), "pkgutil --expand-full"), names.end());
}

//==============================================================================
// With real mounts: the stub attach mounts a file system at the mount point in a private mount
// namespace, so whether the image is still attached afterwards is the kernel's answer.

namespace
{

/** Runs `body` in a private mount namespace and gives the report it wrote, or skips the test. */
std::string reportFromNamespace (const UnpackWorld& world, const std::function<std::string()>& body, bool& skipped)
{
    // The body's answer comes back through a file, because only an integer status returns from the
    // namespace run.
    const auto report = world.scratch / "report";
    const int status = runInPrivateMountNamespace ([&] { return writeTextFile (report, body()) ? 0 : 2; });
    // Only kNoMountNamespace means skip; any other nonzero status becomes "child status N" so the
    // expectation shows it.
    skipped = status == kNoMountNamespace;
    return status == 0 ? readTextFile (report) : "child status " + std::to_string (status);
}

// Called inside the namespace, where the mount made by the stub attach is visible to the mounted()
// check.
std::string mountReport (std::size_t payloads, const UnpackWorld& world)
{
    return "payloads=" + std::to_string (payloads)
           + " mounted=" + (NativeVeskUpdatePlatform::mounted (world.mountPoint()) ? "yes" : "no");
}

} // namespace

// Whether the unpack succeeds or fails, and at any stage, the image's mount point must no longer
// be mounted afterwards.
TEST (VeskUpdatePlatformMounts, AnUnpackDetachesItsImageWhateverTheOutcome)
{
    const struct
    {
        const char* name;
        std::function<void (UnpackWorld&)> change;
        std::string expected;
    } cases[] = {
        { "success", {}, "payloads=3 mounted=no" },
        { "two packages in the image", [] (UnpackWorld& w) { writeTextFile (w.image / "Extra.pkg", "x"); },
          "payloads=0 mounted=no" },
        { "package not notarised",
          [] (UnpackWorld& w) {
              // Install-type assessment exits 0 with no notarised source, so the package inside
              // the attached image fails its notarisation.
              w.stubs.setBody (StubTool::spctl, "[ \"$3\" = install ] && exit 0; echo 'source=Notarized Developer ID'");
          },
          "payloads=0 mounted=no" },
        { "two VST3 bundles in the package",
          [] (UnpackWorld& w) { writeBundle (w.package / "extra.pkg" / "Payload" / "Marrow Comp.vst3"); },
          "payloads=0 mounted=no" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Real tmpfs mounts, so a missed detach would show as mounted=yes.
        UnpackWorld world (true);
        const auto file = world.artifact (".dmg");
        if (c.change)
            c.change (world);

        bool skipped = false;
        const auto report = reportFromNamespace (
            world, [&] { return mountReport (world.unpack (file).size(), world); }, skipped);
        if (skipped)
            GTEST_SKIP() << "no private mount namespace available";

        EXPECT_EQ (report, c.expected);
        // The detach ran, so the image had been attached for real.
        const auto detaches = world.stubs.callsOf (StubTool::hdiutil);
        ASSERT_FALSE (detaches.empty());
        EXPECT_EQ (detaches.back(), (std::vector<std::string>{ "detach", world.mountPoint().string() }));
        // Failed outcomes must also leave no expanded folder.
        if (c.expected == "payloads=0 mounted=no")
        {
            EXPECT_FALSE (fs::exists (world.expanded()));
        }
    }
}

// Releasing a workspace tries a plain detach, then a forced one if that exits nonzero, and reports
// success only if the mount point is no longer mounted.
TEST (VeskUpdatePlatformMounts, AFailedDetachIsForcedAndAFailedForceIsReported)
{
    const struct
    {
        const char* name;
        const char* detachBody;
        std::string expected;
        std::size_t detachCalls;
    } cases[] = {
        { "plain detach works", "umount \"$mp\"", "released=yes mounted=no", 1 },
        { "only the forced detach works", "[ \"$2\" = -force ] || exit 16; umount \"$mp\"", "released=yes mounted=no",
          2 },
        { "no detach works", "exit 16", "released=no mounted=yes", 2 },
        { "detach claims success but leaves it mounted", "exit 0", "released=no mounted=yes", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UnpackWorld world;
        // Every hdiutil call takes its last argument as the mount point before running the case
        // body.
        world.stubs.setBody (StubTool::hdiutil, std::string ("for a; do mp=$a; done; ") + c.detachBody);
        // Created outside the namespace so that the mount in the body has a target.
        fs::create_directories (world.mountPoint());

        bool skipped = false;
        const auto report = reportFromNamespace (
            world,
            [&]
            {
                // Mounts directly rather than by attach, so only releaseWorkspace's own detach
                // logic is exercised.
                if (::mount ("vesk-image", world.mountPoint().c_str(), "tmpfs", 0, "size=1m") != 0)
                    return std::string ("mount failed");
                // In the "claims success" case the exit status is 0 yet released is no, so the
                // result rests on the mounted check, not on the tool's status.
                const bool released = world.platform.releaseWorkspace (world.workspace);
                return std::string ("released=") + (released ? "yes" : "no")
                       + " mounted=" + (NativeVeskUpdatePlatform::mounted (world.mountPoint()) ? "yes" : "no");
            },
            skipped);
        if (skipped)
            GTEST_SKIP() << "no private mount namespace available";

        EXPECT_EQ (report, c.expected);
        const auto calls = world.stubs.callsOf (StubTool::hdiutil);
        // One call when the first detach exits 0, even if it left the mount; two when it exits
        // nonzero and a forced detach follows.
        ASSERT_EQ (calls.size(), c.detachCalls);
        EXPECT_EQ (calls[0], (std::vector<std::string>{ "detach", world.mountPoint().string() }));
        if (c.detachCalls == 2)
        {
            EXPECT_EQ (calls[1], (std::vector<std::string>{ "detach", "-force", world.mountPoint().string() }));
        }
    }
}

// With no mount point, or with a mount point that is an ordinary folder holding files, release
// succeeds and starts no tool.
TEST (VeskUpdatePlatformMounts, ReleasingAWorkspaceWithoutAnAttachedImageRunsNoTool)
{
    UnpackWorld world;
    world.stubs.setBody (StubTool::hdiutil, "exit 0");

    EXPECT_TRUE (world.platform.releaseWorkspace (world.workspace)); // no "mounted" at all
    fs::create_directories (world.mountPoint());
    ASSERT_TRUE (writeTextFile (world.mountPoint() / "left over", "x"));
    EXPECT_TRUE (world.platform.releaseWorkspace (world.workspace)); // an ordinary folder
    EXPECT_TRUE (world.stubs.calls().empty());
}

// mounted() tells a mount point apart from a plain folder by a device change or by mount identity.
TEST (VeskUpdatePlatformMounts, AMountPointIsToldApartByDeviceOrMount)
{
    ScratchFolder scratch;
    fs::create_directories (scratch / "plain");
    fs::create_directories (scratch / "tmpfs");
    fs::create_directories (scratch / "source");
    fs::create_directories (scratch / "bound");

    // A plain folder and a missing path are both reported as not mounted.
    EXPECT_FALSE (NativeVeskUpdatePlatform::mounted (scratch / "plain"));
    EXPECT_FALSE (NativeVeskUpdatePlatform::mounted (scratch / "missing"));

    const int status = runInPrivateMountNamespace (
        [&]
        {
            // If either mount fails the test is treated as lacking namespaces and skips.
            if (::mount ("vesk-test", (scratch / "tmpfs").c_str(), "tmpfs", 0, "size=1m") != 0
                || ::mount ((scratch / "source").c_str(), (scratch / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
                return kNoMountNamespace;
            if (! NativeVeskUpdatePlatform::mounted (scratch / "tmpfs"))
                return 10;
            // The source of a bind mount is itself an ordinary folder.
            if (NativeVeskUpdatePlatform::mounted (scratch / "source"))
                return 11;
            // A bind mount keeps the device number; where mount ids are reported it is still told apart.
            struct stat bound
            {
            };
            struct stat parent
            {
            };
            if (::lstat ((scratch / "bound").c_str(), &bound) != 0 || ::lstat (scratch.path().c_str(), &parent) != 0)
                return 12;
            // When the bind mount shares its parent's device number, the device test alone cannot
            // spot it, so mounted() must still report it from mount identity.
            if (bound.st_dev == parent.st_dev && ! NativeVeskUpdatePlatform::mounted (scratch / "bound"))
                return 13;
            return 0;
        });
    if (status == kNoMountNamespace)
        GTEST_SKIP() << "no private mount namespace available";
    EXPECT_EQ (status, 0);
}

TEST (VeskUpdatePlatformUnpack, WithoutTheSystemsSigningAndImageToolsEveryCheckFailsClosed)
{
    // Skips on any machine that has one of the real tools, because the test is about their
    // absence.
    const auto tools = quillfen::platform::defaultSystemTools();
    for (const auto& tool : { tools.codesign, tools.spctl, tools.hdiutil, tools.pkgutil })
        if (fs::exists (tool))
            GTEST_SKIP() << tool << " exists on this machine";

    // The default tool table with a configured build: what the application meets on Linux.
    UnpackWorld world;
    // Uses the default tool table rather than the stubs, so every tool launch fails to start.
    ConfiguredVeskUpdatePlatform native (tools, kTeam, "https://downloads.example");
    const auto bundle = world.scratch / "Marrow Comp.vst3";
    ASSERT_TRUE (writeBundle (bundle));

    EXPECT_TRUE (native.unpack (world.artifact (".pkg"), world.manifest, world.workspace, world.cancel).empty());
    EXPECT_TRUE (native.unpack (world.artifact (".dmg"), world.manifest, world.workspace, world.cancel).empty());
    // Bundle verification and the notarisation check also return false, instead of passing, when
    // the tool cannot run.
    EXPECT_FALSE (native.verifyBundle (bundle, quillfen::vesk::VeskSku::marrowComp, "1.4.2", world.cancel));
    EXPECT_FALSE (native.notarized ({ tools.spctl, "--assess", bundle.string() }, world.cancel));
    // Failed starts still leave neither an expanded folder nor a mount point behind.
    EXPECT_FALSE (fs::exists (world.expanded()));
    EXPECT_FALSE (fs::exists (world.mountPoint()));
}
