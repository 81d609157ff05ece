// The native update platform: release downloads over HTTPS from the build's allowed origins, and
// the checks and unpacking of release files through the system's signing, notarisation, disk-image
// and package tools, each started by absolute path through a runner with a time limit, an output
// cap and a fixed minimal environment. Its only state is fixed at construction (the tool table and
// the two build settings), so one instance serves any number of callers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemTools.h"
#include "updates/VeskUpdatePlatform.h"

namespace quillfen::vesk
{

class NativeVeskUpdatePlatform : public VeskUpdatePlatform
{
public:
    /** The build settings and the system tools at their fixed paths. */
    NativeVeskUpdatePlatform();
    /** The build settings and the given tool table (tests pass stub tools). */
    explicit NativeVeskUpdatePlatform (platform::SystemTools tools);
    ~NativeVeskUpdatePlatform() override;

    bool configured() const override;
    bool download (const std::string& url, const std::filesystem::path& destination, std::uint64_t size,
                   const std::atomic<bool>& cancel, const std::function<void (double)>& progress) override;
    std::vector<VeskUpdatePayload> unpack (const std::filesystem::path& artifact, const VeskReleaseManifest& manifest,
                                           const std::filesystem::path& workspace,
                                           const std::atomic<bool>& cancel) override;
    bool verifyBundle (const std::filesystem::path& bundle, VeskSku sku, const std::string& version,
                       const std::atomic<bool>& cancel) override;
    bool hostsIdle (const std::vector<std::filesystem::path>& bundles, const std::atomic<bool>& cancel) override;
    bool releaseWorkspace (const std::filesystem::path& workspace) override;

    //==============================================================================
    // Settings

    /** The compiled-in build setting of that name ("QUILLFEN_DEVELOPER_TEAM_ID",
        "QUILLFEN_VESK_DOWNLOAD_ORIGINS"); any other name gives the empty text. */
    static std::string buildSetting (std::string_view name);

    /** This platform's value of a setting: the build setting unless a test gave another. */
    std::string config (std::string_view name) const;

    /** The allowed download origins; empty when the list is empty, too long or has an invalid entry. */
    std::vector<std::string> origins() const;

    /** "https://host" or "https://host:port", at most 254 characters. */
    bool validOrigin (std::string_view origin) const;

    //==============================================================================
    // System tools

    struct Result
    {
        int status = -1;
        std::string output;
    };

    /** Runs the tool `arguments[0]` (an absolute path) with the fixed tool environment. */
    Result command (const std::vector<std::string>& arguments, const std::atomic<bool>& cancel,
                    int timeoutSeconds) const;

    /** Runs an assessment; true when it exits 0 and says "source=Notarized Developer ID". */
    bool notarized (const std::vector<std::string>& arguments, const std::atomic<bool>& cancel) const;

    /** What every tool gets as its whole environment: a fixed PATH and "LC_ALL=C". */
    static const std::vector<std::string>& toolEnvironment();

    //==============================================================================
    // Checks

    /** Every entry below `root` is a folder or a regular file within the size limits; links only
        with `allowLinks`, and then relative and resolving strictly beneath `root`. */
    static bool validTree (const std::filesystem::path& root, bool allowLinks);

    /** `path` has every element of `root` at the same positions and at least one more. */
    static bool beneath (const std::filesystem::path& root, const std::filesystem::path& path);

    /** A fat executable whose architectures include both arm64 and x86_64. */
    static bool universalBinary (const std::filesystem::path& executable);

    /** The path and its parent lie on different devices (or mounts). */
    static bool mounted (const std::filesystem::path& path);

    /** Detaches the image mounted at `mountPoint` (forcing when a plain detach fails); true when
        the path is no longer a mount point. Never cut short by a cancel. */
    bool detachImage (const std::filesystem::path& mountPoint) const;

protected:
    enum class DownloadPolicy
    {
        httpsOnly,
        httpsOrLoopbackForTests, // also the origin "http://127.0.0.1:<port>" of a test server
    };

    /** Only the test support library's platform uses this; the public constructors always take
        the build settings and allow https only. */
    NativeVeskUpdatePlatform (platform::SystemTools tools, std::string developerTeamId, std::string downloadOrigins,
                              DownloadPolicy policy);

private:
    bool packageSigned (const std::string& package, const std::atomic<bool>& cancel) const;

    const platform::SystemTools tools;
    const std::string teamId;
    const std::string downloadOrigins;
    const DownloadPolicy downloadPolicy = DownloadPolicy::httpsOnly;
};

} // namespace quillfen::vesk
