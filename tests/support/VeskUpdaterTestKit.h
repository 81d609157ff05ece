// A small world for updater tests below one folder: a home with the update cache, the update state
// folder and the install folders; a signed-in account session over a fake transport whose download
// desk answers per product; release approvals signed at run time; a fake update platform; and the
// updater itself. The crash driver builds the same world on the folder its test made.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/FakeUpdatePlatform.h"
#include "support/LoopbackHttpServer.h"
#include "support/ReleaseSigning.h"
#include "support/ScratchFolder.h"
#include "support/VeskSessionTestKit.h"
#include "updates/VeskUpdater.h"

namespace quillfen::vesk::test
{

inline constexpr const char* kUpdaterKid = "release-updater";
inline constexpr const char* kOldVersion = "1.0.0";
inline constexpr const char* kNewVersion = "1.4.2";

/** The update paths of a home folder, with the system install folders under `root` / "system". */
VeskUpdatePaths updaterPathsUnder (const std::filesystem::path& root);

struct UpdaterWorld
{
    /** Builds everything below `root` (which must exist); signs the session in when asked. */
    explicit UpdaterWorld (const std::filesystem::path& root, bool signIn = true);
    ~UpdaterWorld();

    UpdaterWorld (const UpdaterWorld&) = delete;
    UpdaterWorld& operator= (const UpdaterWorld&) = delete;

    /** Every download request for this product gets the reply from now on ("no_release" until set). */
    void answer (VeskSku sku, transport::HttpResponse reply);

    /** A signed approval of a release file with `content`. */
    std::string releaseToken (VeskSku sku, std::uint64_t sequence, const std::string& content,
                              const std::string& version = kNewVersion) const;

    /** Offers a release: a "ready" reply with its approval and an address that the platform's
        download serves (from 127.0.0.1 once `serveOverLoopback` was called, else by copying a file). */
    std::string offerRelease (VeskSku sku, std::uint64_t sequence, const std::string& content = "release file",
                              const std::string& version = kNewVersion);

    /** Starts a loopback server for release files. */
    void serveOverLoopback();

    std::filesystem::path bundle (VeskSku sku, VeskPluginFormat format) const;
    std::filesystem::path record (VeskSku sku) const;

    /** Puts a bundle in place through a finished swap, so that it carries a receipt of `sequence`. */
    void installOld (VeskSku sku, VeskPluginFormat format, std::uint64_t sequence,
                     const std::string& version = kOldVersion);

    /** Runs a check without cancelling and returns the snapshot. */
    VeskUpdateSnapshot checkNow()
    {
        updater->check (noCancel);
        return updater->snapshot();
    }

    /** Runs an installation without cancelling and returns the snapshot. */
    VeskUpdateSnapshot installNow (VeskSku sku, const std::vector<VeskPluginFormat>& formats)
    {
        updater->install (sku, formats, noCancel);
        return updater->snapshot();
    }

    int downloadRequests() const;

    const std::filesystem::path root;
    const VeskUpdatePaths paths;
    SessionWorld account;
    testing::TestReleaseSigner signer{ 0x5a };
    VeskReleaseKeys keys;
    std::shared_ptr<FakeUpdatePlatform> platform = std::make_shared<FakeUpdatePlatform>();
    std::unique_ptr<VeskUpdater> updater;
    std::atomic<bool> noCancel{ false };

    /** Called with the product code of each download request before it is answered. */
    std::function<void (const std::string&)> onDownloadRequest;

private:
    mutable std::mutex mutex;
    std::map<std::string, transport::HttpResponse> replies;
    std::map<std::string, std::string> files; // loopback target to content
    std::unique_ptr<quillfen::test::LoopbackHttpServer> server;
    int requestCount = 0;
};

} // namespace quillfen::vesk::test
