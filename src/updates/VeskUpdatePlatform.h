// Everything the updater does that depends on the operating system, behind one abstract
// collaborator: fetching a release file, unpacking it into bundles, checking a bundle's signature
// and identity, checking that no audio host is running, and releasing a work folder. The updater
// holds it through a std::shared_ptr; the application makes the native one, reviews and tests
// derive fixture platforms from the same interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/VeskProducts.h"
#include "updates/VeskRelease.h"

namespace quillfen::vesk
{

/** One bundle found in an unpacked release. */
struct VeskUpdatePayload
{
    VeskPluginFormat format = VeskPluginFormat::audioUnit;
    std::filesystem::path bundle; // the bundle folder inside the workspace
};

class VeskUpdatePlatform
{
public:
    virtual ~VeskUpdatePlatform() = default;

    /** Whether the platform has what it needs to download and check releases; when not, the
        updater reports that updates are not configured. */
    virtual bool configured() const = 0;

    /** True when `destination` was newly created and now holds exactly `size` bytes fetched from
        `url`, synced to disk; `progress` receives fractions between 0 and 1 meanwhile. */
    virtual bool download (const std::string& url,
                           const std::filesystem::path& destination,
                           std::uint64_t size,
                           const std::atomic<bool>& cancel,
                           const std::function<void (double)>& progress) = 0;

    /** The bundles of the verified release file `artifact`, checked and unpacked below
        `workspace`, at most one per format; empty means failure. */
    virtual std::vector<VeskUpdatePayload> unpack (const std::filesystem::path& artifact,
                                                   const VeskReleaseManifest& manifest,
                                                   const std::filesystem::path& workspace,
                                                   const std::atomic<bool>& cancel) = 0;

    /** True when the folder is a correctly signed bundle of product `sku`, release `version`. */
    virtual bool verifyBundle (const std::filesystem::path& bundle,
                               VeskSku sku,
                               const std::string& version,
                               const std::atomic<bool>& cancel) = 0;

    /** True when no audio host and no application of the product table is running, and no process
        has the executable of one of `bundles` open. */
    virtual bool hostsIdle (const std::vector<std::filesystem::path>& bundles, const std::atomic<bool>& cancel) = 0;

    /** Releases anything `unpack` attached for `workspace`. This base does nothing. */
    virtual bool releaseWorkspace (const std::filesystem::path& workspace)
    {
        (void) workspace;
        return true;
    }
};

/** The platform of this build: system tools at their fixed paths and the build settings. */
std::shared_ptr<VeskUpdatePlatform> makeNativeVeskUpdatePlatform();

} // namespace quillfen::vesk
