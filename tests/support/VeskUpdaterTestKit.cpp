/*
 * Sets up updater tests: a signed-in account whose transport answers download requests per
 * product, a folder tree standing for user and system plug-in locations, and a VeskUpdater
 * trusting the test signer's key. offerRelease serves content through a loopback server or the
 * fake platform and queues a signed ready reply. installOld places an older bundle through the
 * real bundle swap. One mutex guards the reply table, served files and request count.
 */
#include "support/VeskUpdaterTestKit.h"

#include <sys/stat.h>

#include "updates/VeskBundleSwap.h"

namespace quillfen::vesk::test
{
namespace fs = std::filesystem;

VeskUpdatePaths updaterPathsUnder (const fs::path& root)
{
    // Only paths are computed here; no folder is created.
    const auto home = root / "home";
    VeskUpdatePaths paths;
    paths.cache = home / "Library/Caches/com.quillfenaudio.vesk/updates";
    paths.state = home / "Library/Application Support/Quillfen Audio/VeskUpdates";
    paths.roots.userComponents = home / "Library/Audio/Plug-Ins/Components";
    paths.roots.userVst3 = home / "Library/Audio/Plug-Ins/VST3";
    paths.roots.userApplications = home / "Applications";
    paths.roots.systemComponents = root / "system/Components";
    paths.roots.systemVst3 = root / "system/VST3";
    paths.roots.aax = root / "system/AAX";
    paths.roots.systemApplications = root / "system/Applications";
    return paths;
}

UpdaterWorld::UpdaterWorld (const fs::path& folder, bool signIn)
    : root (folder)
    , paths (updaterPathsUnder (folder))
{
    keys[kUpdaterKid] = signer.publicKey();
    if (signIn)
        account.signIn();

    // After the sign-in every request is a download request, answered per product.
    account.transport->setHook (
        [this] (const transport::HttpRequest& request, const std::atomic<bool>&)
        {
            if (request.path != "/api/vesk/download")
                return failedReply (transport::HttpTransportError::refused);

            // Takes the first string value in the body as the product code: a body such as
            // {"product":"abc"} gives "abc".
            const auto start = request.body.find (":\"") + 2;
            const auto code = request.body.substr (start, request.body.find ('"', start) - start);
            // Called before the mutex is taken, so the callback may call answer() without
            // deadlocking.
            if (onDownloadRequest)
                onDownloadRequest (code);

            const std::lock_guard lock (mutex);
            ++requestCount;
            const auto found = replies.find (code);
            // A product with no queued reply hears that no release exists.
            return found != replies.end() ? found->second : jsonReply (200, "{\"state\":\"no_release\"}");
        });

    // Created last, once the key table and the hook are in place.
    updater = std::make_unique<VeskUpdater> (*account.session, paths, platform, [this] { return keys; });
}

UpdaterWorld::~UpdaterWorld()
{
    // The updater goes first so nothing it runs can reach the hook, which uses this object, while
    // the hook is cleared and the server stopped.
    updater.reset();
    account.transport->setHook ({});
    if (server != nullptr)
        server->stop();
}

void UpdaterWorld::answer (VeskSku sku, transport::HttpResponse reply)
{
    const std::lock_guard lock (mutex);
    // A later reply for the same product replaces the earlier one.
    replies[std::string (veskProduct (sku).code)] = std::move (reply);
}

std::string UpdaterWorld::releaseToken (VeskSku sku, std::uint64_t sequence, const std::string& content,
                                        const std::string& version) const
{
    const std::string code (veskProduct (sku).code);
    auto payload =
        testing::ReleasePayload::valid (kUpdaterKid, code, sequence, content.size(), testing::sha256Hex (content));
    // Overrides the payload's fixed version and keeps the storage key in step: code abc with
    // version 2.0.0 gives releases/abc/2.0.0/abc-2.0.0.dmg.
    payload.setString ("version", version)
        .setString ("storageKey", "releases/" + code + "/" + version + "/" + code + "-" + version + ".dmg");
    return signer.token (payload.text());
}

void UpdaterWorld::serveOverLoopback()
{
    server = std::make_unique<quillfen::test::LoopbackHttpServer> (
        [this] (const quillfen::test::LoopbackHttpRequest& request)
        {
            quillfen::test::LoopbackHttpReply reply;
            const std::lock_guard lock (mutex);
            // Serves only targets registered by offerRelease; any other target gets 404.
            if (const auto found = files.find (request.target); found != files.end())
                reply.body = found->second;
            else
                reply.status = 404;
            return reply;
        });
}

std::string UpdaterWorld::offerRelease (VeskSku sku, std::uint64_t sequence, const std::string& content,
                                        const std::string& version)
{
    const std::string code (veskProduct (sku).code);
    // Product abc at sequence 3 is served at /releases/abc-3.dmg.
    const auto target = "/releases/" + code + "-" + std::to_string (sequence) + ".dmg";
    std::string url;
    // The loopback server is used only when serveOverLoopback ran before this call.
    if (server != nullptr)
    {
        url = server->origin() + target;
        const std::lock_guard lock (mutex);
        files[target] = content;
    }
    else
    {
        url = "https://downloads.quillfen-audio.example" + target;
        const auto file = root / ("served-" + code + "-" + std::to_string (sequence));
        testing::writeTextFile (file, content);
        platform->serveFile (url, file);
    }

    const auto token = releaseToken (sku, sequence, content, version);
    answer (sku, jsonReply (200, "{\"state\":\"ready\",\"manifest\":\"" + token + "\",\"url\":\"" + url + "\"}"));
    return token;
}

fs::path UpdaterWorld::bundle (VeskSku sku, VeskPluginFormat format) const
{
    return updaterformats::parent (paths, format) / updaterformats::name (sku, format);
}

fs::path UpdaterWorld::record (VeskSku sku) const
{
    return paths.state / (std::string (veskProduct (sku).code) + ".transaction");
}

void UpdaterWorld::installOld (VeskSku sku, VeskPluginFormat format, std::uint64_t sequence, const std::string& version)
{
    const auto folder = updaterformats::parent (paths, format);
    fs::create_directories (folder);
    ::chmod (folder.c_str(), 0755);
    const auto name = updaterformats::name (sku, format);
    // The bundle is built under the hidden .<name>.next name, which the swap request then commits.
    makeVersionedBundle (folder / ("." + name + ".next"), version, "old " + version);
    const VeskBundleSwapRequest request{ folder, name, sequence, [] { return true; }, false };
    if (commitVeskBundleSwap (request, {}) != VeskBundleSwapResult::done)
        throw std::runtime_error ("old bundle could not be installed");
}

int UpdaterWorld::downloadRequests() const
{
    const std::lock_guard lock (mutex);
    // Counts every download-path request, whatever its product.
    return requestCount;
}

} // namespace quillfen::vesk::test
