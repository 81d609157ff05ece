// The native platform's checks of what was downloaded and where it goes: image and package
// unpacking, the bundle check, the running-host check and the image detach.
#include "updates/NativeVeskUpdatePlatform.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptors.h"
#include "platform/MountPoints.h"
#include "platform/PropertyList.h"
#include "platform/RunningProcesses.h"
#include "updates/VeskUpdateFiles.h"

namespace quillfen::vesk
{
namespace
{
namespace fs = std::filesystem;

// Time limits in seconds handed to command: one for each signature, notarisation, image verify and
// attach step, a longer one for the package expansion, one for the open-files query, and one for
// each detach attempt.
constexpr int kCheckTimeoutSeconds = 90;
constexpr int kExpandTimeoutSeconds = 180;
constexpr int kOpenFilesTimeoutSeconds = 15;
constexpr int kDetachTimeoutSeconds = 30;

// Limits that validTree enforces: the entry count covers folders, files and links over the whole
// walk; the byte limits apply to each regular file and to the running sum of all of them.
constexpr std::size_t kMaxTreeEntries = 200000;
constexpr std::uintmax_t kMaxTreeFileBytes = 21474836480ull;  // 20 GiB
constexpr std::uintmax_t kMaxTreeTotalBytes = 42949672960ull; // 40 GiB

// The 8 header bytes plus at most 16 entries of the 32-byte form make 520, so one read holds every
// entry table that universalBinary accepts.
constexpr std::size_t kFatHeaderBytes = 520;
constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kFatMagic64 = 0xCAFEBABF;
constexpr std::uint32_t kCpuArm64 = 0x0100000C;
constexpr std::uint32_t kCpuX86_64 = 0x01000007;

// Must equal the "Schema" value of the provenance property list that verifyBundle reads last.
constexpr std::string_view kProvenanceSchema = "quillfen.bundle-provenance.v1";

// hostsIdle compares each running application's identifier, lowercased, against these as prefixes;
// an entry ending in "." matches every identifier under that prefix.
constexpr std::array<std::string_view, 9> kAudioHostPrefixes{
    "com.ableton.live", "com.apple.logic",        "com.apple.garageband", "com.avid.ProTools", "com.cockos.reaper",
    "com.steinberg.",   "com.presonus.studioone", "com.bitwig.",          "com.image-line.",
};

// A linear search of the product table in which the first match wins; nullptr makes unpack return
// no payloads.
const VeskProductDescriptor* productWithCode (std::string_view code)
{
    for (const auto& row : allVeskProducts())
        if (row.code == code)
            return &row;
    return nullptr;
}

// The same search by SKU; nullptr makes verifyBundle fail.
const VeskProductDescriptor* productWithSku (VeskSku sku)
{
    for (const auto& row : allVeskProducts())
        if (row.sku == sku)
            return &row;
    return nullptr;
}

std::string lowerAscii (std::string_view text)
{
    std::string lower (text);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char)std::tolower (c); });
    return lower;
}

std::string doubleQuoted (std::string_view text)
{
    // The code requirements built below put identifiers and the team inside these quotes, as
    // string literals.
    return "\"" + std::string (text) + "\"";
}

std::uint32_t bigEndian32 (const unsigned char* bytes)
{
    // The most significant byte comes first, whatever the host order: bytes CA FE BA BE give
    // 0xCAFEBABE, which equals kFatMagic.
    return (std::uint32_t (bytes[0]) << 24) | (std::uint32_t (bytes[1]) << 16) | (std::uint32_t (bytes[2]) << 8)
           | std::uint32_t (bytes[3]);
}

std::string plistString (const fs::path& file, const std::string& key)
{
    // A missing or unreadable property list gives the empty text, so a caller that compares it
    // sees a mismatch unless it expected empty text.
    const auto dictionary = platform::readPropertyList (file);
    return dictionary ? dictionary->string (key) : std::string();
}

std::optional<VeskPluginFormat> bundleFormat (const std::string& extension)
{
    // AAX folders are not mapped here; unpack checks them separately and never returns them.
    if (extension == kAudioUnitExtension)
        return VeskPluginFormat::audioUnit;
    if (extension == kVst3Extension)
        return VeskPluginFormat::vst3;
    if (extension == kStandaloneExtension)
        return VeskPluginFormat::standalone;
    return std::nullopt;
}

/** "[A-Za-z0-9 _.-]+", the whole text. */
bool executableName (std::string_view name)
{
    return ! name.empty()
           && std::all_of (name.begin(), name.end(),
                           [] (char c)
                           {
                               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                      || c == ' ' || c == '_' || c == '.' || c == '-';
                           });
}

/** Whether "Developer ID Installer:[^\n]*\(TEAM\)" occurs anywhere in `output`: the certificate
    name and the team in parentheses on one line. */
bool namesInstallerOfTeam (std::string_view output, const std::string& team)
{
    constexpr std::string_view marker = "Developer ID Installer:";
    const auto wanted = "(" + team + ")";
    // Every occurrence of the marker is tried, and only the text up to the next newline is
    // searched: "Developer ID Installer: X (T)\n" matches team T, but "(T)" on the following line
    // does not.
    for (auto at = output.find (marker); at != std::string_view::npos; at = output.find (marker, at + 1))
    {
        const auto rest = output.substr (at + marker.size());
        if (rest.substr (0, rest.find ('\n')).find (wanted) != std::string_view::npos)
            return true;
    }
    return false;
}

bool isDirectoryNotLink (const fs::path& path)
{
    std::error_code error;
    // symlink_status describes the link itself, so a link to a folder counts as false, and so does
    // any error.
    return fs::symlink_status (path, error).type() == fs::file_type::directory && ! error;
}

/** Detaches the image at a mount point when it leaves scope, whatever the unpack's outcome. */
class ImageGuard
{
public:
    ImageGuard (const NativeVeskUpdatePlatform& owner, fs::path mountPointToRelease)
        : platform (owner)
        , mountPoint (std::move (mountPointToRelease))
    {
    }
    // The result is not checked here; releaseWorkspace detaches the same "mounted" path again and
    // reports whether that worked.
    ~ImageGuard() { platform.detachImage (mountPoint); }

    ImageGuard (const ImageGuard&) = delete;
    ImageGuard& operator= (const ImageGuard&) = delete;

private:
    const NativeVeskUpdatePlatform& platform;
    fs::path mountPoint;
};

/** Removes a tree the unpack created unless it is kept, so a failure leaves nothing half-expanded. */
class TreeGuard
{
public:
    explicit TreeGuard (fs::path treeToRemove)
        : tree (std::move (treeToRemove))
    {
    }
    ~TreeGuard()
    {
        if (kept)
            return;
        std::error_code error;
        // When the expected folder has been replaced by a link, only the link is removed and its
        // target is left as it was.
        if (fs::symlink_status (tree, error).type() == fs::file_type::symlink)
            fs::remove (tree, error); // the link only, never what it points at
        else
            updatefiles::removeOwnedTree (tree);
    }

    TreeGuard (const TreeGuard&) = delete;
    TreeGuard& operator= (const TreeGuard&) = delete;

    // Called only after a successful unpack, whose payload paths point into this tree.
    void keep() { kept = true; }

private:
    fs::path tree;
    bool kept = false;
};

} // namespace

//==============================================================================
// Helpers

bool NativeVeskUpdatePlatform::beneath (const fs::path& root, const fs::path& path)
{
    // Compares element by element: root /a/b holds /a/b/c but not /a/bc, because "bc" differs from
    // "b".
    auto inPath = path.begin();
    for (const auto& element : root)
    {
        if (inPath == path.end() || *inPath != element)
            return false;
        ++inPath;
    }
    // There must be at least one element past root, so root is never beneath itself.
    return inPath != path.end();
}

bool NativeVeskUpdatePlatform::validTree (const fs::path& root, bool allowLinks)
{
    std::error_code error;
    // Resolved link targets below are canonical, so root must be in the same form for beneath to
    // compare them; a missing root fails here.
    const auto canonicalRoot = fs::canonical (root, error);
    if (error)
        return false;

    std::size_t entries = 0;
    std::uintmax_t total = 0;
    // With no options, links to folders are listed but never entered, so each link reaches the
    // symlink case and is judged there.
    fs::recursive_directory_iterator walk (root, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; ! error && walk != end; walk.increment (error))
    {
        if (++entries > kMaxTreeEntries)
            return false;

        const auto& path = walk->path();
        const auto status = fs::symlink_status (path, error);
        if (error)
            return false;

        switch (status.type())
        {
            case fs::file_type::directory: break;

            case fs::file_type::regular:
            {
                const auto bytes = fs::file_size (path, error);
                // Written as a subtraction so the sum cannot overflow: with 30 GiB already
                // counted, a 15 GiB file fails because 15 exceeds the 10 GiB left.
                if (error || bytes > kMaxTreeFileBytes || bytes > kMaxTreeTotalBytes - total)
                    return false;
                total += bytes;
                break;
            }

            case fs::file_type::symlink:
            {
                if (! allowLinks)
                    return false;
                // A link must be non-empty and relative, and its fully resolved target must lie
                // strictly beneath the canonical root; a dangling link fails canonical, and a link
                // to root itself fails beneath.
                const auto target = fs::read_symlink (path, error);
                if (error || target.empty() || target.is_absolute())
                    return false;
                const auto resolved = fs::canonical (path, error);
                if (error || ! beneath (canonicalRoot, resolved))
                    return false;
                break;
            }

            // Fifos, sockets, devices and any other kind of entry fail the tree.
            default: return false;
        }
    }
    // An iteration error ends the loop and fails the check.
    return ! error;
}

bool NativeVeskUpdatePlatform::universalBinary (const fs::path& executable)
{
    // Fd closes the file on every return, and O_CLOEXEC keeps it out of the tools this process
    // starts.
    const platform::Fd file (::open (executable.c_str(), O_RDONLY | O_CLOEXEC));
    if (! file.valid())
        return false;

    std::array<unsigned char, kFatHeaderBytes> header{};
    std::size_t filled = 0;
    // Reads until the buffer is full or the file ends, so a short file leaves filled below 520.
    while (filled < header.size())
    {
        const auto got = platform::readRetrying (file.get(), header.data() + filled, header.size() - filled);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<std::size_t> (got);
    }
    // Fewer than 8 bytes cannot hold both the magic and the entry count.
    if (filled < 8)
        return false;

    const auto magic = bigEndian32 (header.data());
    if (magic != kFatMagic && magic != kFatMagic64)
        return false;
    // Entries take 20 bytes in the 32-bit form and 32 bytes in the 64-bit form.
    const std::size_t entryBytes = magic == kFatMagic ? 20 : 32;
    const auto count = bigEndian32 (header.data() + 4);
    // The count is checked against 16 before the product is formed, so it cannot overflow; for
    // example, 3 entries of the 64-bit form need 8 + 96 = 104 bytes read.
    if (count < 2 || count > 16 || 8 + count * entryBytes > filled)
        return false;

    bool arm64 = false;
    bool x86_64 = false;
    for (std::size_t index = 0; index < count; ++index)
    {
        // Each entry starts with its CPU type, so only that field is read.
        const auto cpu = bigEndian32 (header.data() + 8 + index * entryBytes);
        arm64 = arm64 || cpu == kCpuArm64;
        x86_64 = x86_64 || cpu == kCpuX86_64;
    }
    return arm64 && x86_64;
}

bool NativeVeskUpdatePlatform::mounted (const fs::path& path)
{
    return platform::isMountPoint (path);
}

bool NativeVeskUpdatePlatform::detachImage (const fs::path& mountPoint) const
{
    // An unmounted path has nothing to detach and already counts as success.
    if (! mounted (mountPoint))
        return true;

    // The flag is never set, so the detach runs to the end even when the update itself was
    // cancelled.
    const std::atomic<bool> neverCancelled{ false };
    const auto detached =
        command ({ tools.hdiutil, "detach", mountPoint.string() }, neverCancelled, kDetachTimeoutSeconds);
    // Forcing is tried only after a plain detach fails; success is judged by the mount check, not
    // by either exit status.
    if (detached.status != 0)
        command ({ tools.hdiutil, "detach", "-force", mountPoint.string() }, neverCancelled, kDetachTimeoutSeconds);
    return ! mounted (mountPoint);
}

bool NativeVeskUpdatePlatform::packageSigned (const std::string& package, const std::atomic<bool>& cancel) const
{
    const auto result = command ({ tools.pkgutil, "--check-signature", package }, cancel, kCheckTimeoutSeconds);
    // Needs both a zero exit and output naming an installer certificate of the configured team.
    return result.status == 0 && namesInstallerOfTeam (result.output, teamId);
}

//==============================================================================
// Unpacking

std::vector<VeskUpdatePayload> NativeVeskUpdatePlatform::unpack (const fs::path& artifact,
                                                                 const VeskReleaseManifest& manifest,
                                                                 const fs::path& workspace,
                                                                 const std::atomic<bool>& cancel)
{
    // The manifest check of the artifact and the cheap tests run before any tool is started.
    if (! configured() || cancel.load()
        || verifyVeskReleaseArtifact (artifact, manifest) != VeskReleaseStatus::verified)
        return {};
    const auto* product = productWithCode (manifest.sku);
    if (product == nullptr)
        return {};

    // The comparison is case-sensitive, so ".DMG" and other extensions give no payloads.
    const auto extension = artifact.extension().string();
    std::optional<ImageGuard> attached;
    fs::path package;
    if (extension == ".dmg")
    {
        const auto image = artifact.string();
        // The requirement asks for a chain anchored at the platform's root and a leaf certificate
        // whose organisational unit equals the team id.
        const auto requirement = "anchor apple generic and certificate leaf[subject.OU] = " + doubleQuoted (teamId);
        if (command ({ tools.codesign, "--verify", "--strict", "-R", requirement, image }, cancel, kCheckTimeoutSeconds)
                    .status
                != 0
            || ! notarized ({ tools.spctl, "--assess", "--type", "open", "--context", "context:primary-signature",
                              "--verbose=4", image },
                            cancel)
            || command ({ tools.hdiutil, "verify", image }, cancel, kCheckTimeoutSeconds).status != 0)
            return {};

        const auto mountPoint = workspace / "mounted";
        // mkdir fails when anything already exists at that name, so an existing entry is never
        // mounted over or reused.
        if (::mkdir (mountPoint.c_str(), 0700) != 0)
            return {};
        // The guard exists before the attach, so a failed or partial attach is still detached;
        // because it is declared before expansion, the expanded tree is handled before the image
        // detaches.
        attached.emplace (*this, mountPoint);
        if (command ({ tools.hdiutil, "attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint",
                       mountPoint.string(), image },
                     cancel, kCheckTimeoutSeconds)
                .status
            != 0)
            return {};

        std::error_code error;
        int packages = 0;
        for (fs::directory_iterator entry (mountPoint, error), end; ! error && entry != end; entry.increment (error))
        {
            if (entry->path().extension() != ".pkg")
                continue;
            ++packages;
            package = entry->path();
        }
        // Exactly one .pkg at the image's top level, and it must be a regular file rather than a
        // link.
        if (error || packages != 1 || fs::symlink_status (package, error).type() != fs::file_type::regular || error)
            return {};
    }
    else if (extension == ".pkg")
    {
        package = artifact;
    }
    else
    {
        return {};
    }

    // A package from an image and a package downloaded directly pass the same signature and
    // notarisation checks.
    if (! packageSigned (package.string(), cancel)
        || ! notarized ({ tools.spctl, "--assess", "--type", "install", "--verbose=4", package.string() }, cancel))
        return {};

    const auto expanded = workspace / "expanded";
    std::error_code error;
    // Any existing entry, even a dangling link, reports something other than not_found and stops
    // the unpack.
    if (fs::symlink_status (expanded, error).type() != fs::file_type::not_found)
        return {}; // the expansion makes this folder; anything already there is not ours to use or remove
    // From here on, every early return removes the expanded tree.
    TreeGuard expansion (expanded);
    if (command ({ tools.pkgutil, "--expand-full", package.string(), expanded.string() }, cancel, kExpandTimeoutSeconds)
                .status
            != 0
        || ! isDirectoryNotLink (expanded) || ! validTree (expanded, true))
        return {}; // a link in place of the folder would put every bundle found outside the workspace

    std::vector<VeskUpdatePayload> found;
    // This second walk over the already validated tree does not follow links, and
    // isDirectoryNotLink below skips links to folders.
    fs::recursive_directory_iterator walk (expanded, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; ! error && walk != end; walk.increment (error))
    {
        if (cancel.load())
            return {};

        const auto& folder = walk->path();
        if (! isDirectoryNotLink (folder))
            continue;

        const auto folderExtension = folder.extension().string();
        // An AAX bundle is never returned, but a wrong identifier in any of them fails the whole
        // unpack; the walk does not descend into it.
        if (folderExtension == kAaxExtension)
        {
            if (plistString (folder / "Contents" / "Info.plist", "CFBundleIdentifier") != product->bundleIdentifier)
                return {};
            walk.disable_recursion_pending();
            continue;
        }

        const auto format = bundleFormat (folderExtension);
        if (! format)
            continue;

        // Only bundles with a "Payload" element somewhere in their path relative to the expanded
        // root are accepted; any other bundle fails the unpack.
        const auto relative = folder.lexically_relative (expanded);
        if (std::none_of (relative.begin(), relative.end(), [] (const fs::path& part) { return part == "Payload"; }))
            return {};
        // A second bundle of a format already found makes the payload ambiguous, so nothing is
        // returned.
        if (std::any_of (found.begin(), found.end(),
                         [&format] (const VeskUpdatePayload& p) { return p.format == *format; }))
            return {};
        if (! verifyBundle (folder, product->sku, manifest.version, cancel))
            return {};
        found.push_back ({ *format, folder });
        // Bundles nested inside an accepted bundle are never examined.
        walk.disable_recursion_pending();
    }
    // An iteration error, or finding no bundle at all, gives no payloads, and the guard then
    // removes the tree.
    if (error || found.empty())
        return {};

    expansion.keep();
    return found;
}

//==============================================================================
// Bundle check

bool NativeVeskUpdatePlatform::verifyBundle (const fs::path& bundle, VeskSku sku, const std::string& version,
                                             const std::atomic<bool>& cancel)
{
    const auto* product = productWithSku (sku);
    // No links at all are allowed inside a bundle, unlike the expanded package as a whole.
    if (cancel.load() || ! configured() || product == nullptr || ! isDirectoryNotLink (bundle)
        || ! validTree (bundle, false))
        return false;

    const auto info = platform::readPropertyList (bundle / "Contents" / "Info.plist");
    if (! info || info->string ("CFBundleIdentifier") != product->bundleIdentifier
        || info->string ("CFBundleShortVersionString") != version)
        return false;

    const auto executable = info->string ("CFBundleExecutable");
    // The pattern admits "." and "..", so they are refused here to keep the executable path inside
    // Contents/MacOS.
    if (executable == "." || executable == ".." || ! executableName (executable))
        return false;

    // Unlike the image requirement, this one also pins the bundle identifier.
    const auto requirement = "anchor apple generic and identifier " + doubleQuoted (product->bundleIdentifier)
                             + " and certificate leaf[subject.OU] = " + doubleQuoted (teamId);
    if (command ({ tools.codesign, "--verify", "--deep", "--strict", "--all-architectures", "-R", requirement,
                   bundle.string() },
                 cancel, kCheckTimeoutSeconds)
            .status
        != 0)
        return false;

    // The executable named by Info.plist must contain both arm64 and x86_64 slices.
    if (! universalBinary (bundle / "Contents" / "MacOS" / executable))
        return false;

    const auto provenance = platform::readPropertyList (bundle / "Contents" / "Resources" / "QuillfenRelease.plist");
    // The provenance list must exist, carry the expected schema, and agree with the product and
    // the version asked for.
    return provenance && provenance->string ("Schema") == kProvenanceSchema
           && provenance->string ("BundleIdentifier") == product->bundleIdentifier
           && provenance->string ("ProductVersion") == version;
}

//==============================================================================
// Running hosts

bool NativeVeskUpdatePlatform::hostsIdle (const std::vector<fs::path>& bundles, const std::atomic<bool>& cancel)
{
    if (cancel.load())
        return false;

    // Any running application that is one of the products, or that matches an audio host prefix,
    // makes the answer not idle.
    for (const auto& identifier : platform::runningApplicationBundleIdentifiers())
    {
        for (const auto& row : allVeskProducts())
            if (identifier == row.bundleIdentifier)
                return false;
        const auto lower = lowerAscii (identifier);
        for (const auto prefix : kAudioHostPrefixes)
            if (lower.rfind (lowerAscii (prefix), 0) == 0)
                return false;
    }

    // -n and -P skip host and port name lookups, and "--" ends the options so the executable paths
    // that follow are taken as file names.
    std::vector<std::string> arguments{ tools.lsof, "-n", "-P", "-Fpn", "--" };
    const auto fixedArguments = arguments.size();
    for (const auto& bundle : bundles)
    {
        std::error_code error;
        const bool exists = fs::exists (bundle, error);
        if (error)
            return false; // whether it exists cannot be told (a loop of links, a long path): not idle
        if (! exists)
            continue;
        // An executable name that is empty or contains "/" cannot be checked, so the answer is not
        // idle.
        const auto executable = plistString (bundle / "Contents" / "Info.plist", "CFBundleExecutable");
        if (executable.empty() || executable.find ('/') != std::string::npos)
            return false;
        arguments.push_back ((bundle / "Contents" / "MacOS" / executable).string());
    }
    // When no listed bundle exists there is nothing that could be open, so the answer is idle.
    if (arguments.size() == fixedArguments)
        return true;

    const auto result = command (arguments, cancel, kOpenFilesTimeoutSeconds);
    // Only exit status 1 with no output counts as no process holding any listed executable open; a
    // timeout, a cancel or any other output counts as not idle.
    return result.status == 1 && result.output.empty();
}

bool NativeVeskUpdatePlatform::releaseWorkspace (const fs::path& workspace)
{
    // This is the same mount point unpack uses; the result is true when nothing is mounted there
    // afterwards.
    return detachImage (workspace / "mounted");
}

} // namespace quillfen::vesk
