// An update platform for tests: downloads by copying a file it was given or by fetching an address
// on 127.0.0.1, "unpacks" by making real bundle folders that carry the release's version and the
// release file's content, checks bundles by their Info.plist version, and answers the running-host
// check from a flag. Hooks let a test act in the middle of an installation.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "updates/VeskUpdatePlatform.h"

namespace quillfen::vesk::test
{

/** Makes a bundle folder (folders 0755, files 0644) with an XML Info.plist of `version` and a
    binary holding `content`. */
void makeVersionedBundle (const std::filesystem::path& bundle, const std::string& version, const std::string& content);

/** The content of a bundle's binary, or empty. */
std::string bundleContent (const std::filesystem::path& bundle);

class FakeUpdatePlatform : public VeskUpdatePlatform
{
public:
    FakeUpdatePlatform();

    /** `download` of `url` copies `file` instead of fetching. */
    void serveFile (const std::string& url, const std::filesystem::path& file);

    bool configured() const override { return isConfigured; }

    bool download (const std::string& url, const std::filesystem::path& destination, std::uint64_t size,
                   const std::atomic<bool>& cancel, const std::function<void (double)>& progress) override;

    std::vector<VeskUpdatePayload> unpack (const std::filesystem::path& artifact, const VeskReleaseManifest& manifest,
                                           const std::filesystem::path& workspace,
                                           const std::atomic<bool>& cancel) override;

    bool verifyBundle (const std::filesystem::path& bundle, VeskSku sku, const std::string& version,
                       const std::atomic<bool>& cancel) override;

    bool hostsIdle (const std::vector<std::filesystem::path>& bundles, const std::atomic<bool>& cancel) override;

    bool releaseWorkspace (const std::filesystem::path& workspace) override;

    std::atomic<bool> isConfigured{ true };
    std::atomic<bool> idle{ true };
    /** When false, every bundle fails verification. */
    std::atomic<bool> bundlesValid{ true };
    /** When set, `unpack` throws (as an allocation failure would). */
    std::atomic<bool> throwOnUnpack{ false };
    /** The formats an unpacked release holds, in this order (repeats give duplicate payloads). */
    std::vector<VeskPluginFormat> payloadFormats{ VeskPluginFormat::audioUnit, VeskPluginFormat::vst3,
                                                  VeskPluginFormat::standalone };

    /** Called with the 1-based number of each verifyBundle call, before it answers. */
    std::function<void (int, const std::filesystem::path&)> onVerifyBundle;

    std::atomic<int> downloads{ 0 };
    std::atomic<int> unpacks{ 0 };
    std::atomic<int> verifications{ 0 };
    std::atomic<int> hostChecks{ 0 };
    std::atomic<int> releases{ 0 };
    std::vector<std::string> downloadedUrls() const;
    /** The bundles of every `hostsIdle` call, in call order. */
    std::vector<std::vector<std::filesystem::path>> hostCheckedBundles() const;

private:
    mutable std::mutex mutex;
    std::map<std::string, std::filesystem::path> served;
    std::vector<std::string> fetched;
    std::vector<std::vector<std::filesystem::path>> hostChecked;
};

} // namespace quillfen::vesk::test
