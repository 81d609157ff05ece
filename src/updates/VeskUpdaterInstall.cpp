// The installation: the offer re-verified, a fresh download staged and unpacked, each chosen bundle
// prepared beside its target, and the exchange run as a two-phase transaction under a record that
// tells the start-up recovery whether to roll every bundle back or to finish every one.
#include "updates/VeskUpdater.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptors.h"
#include "updates/VeskBundleSwap.h"
#include "updates/VeskRelease.h"
#include "updates/VeskUpdateFiles.h"

namespace quillfen::vesk
{
namespace
{
using namespace updaterformats;
namespace fs = std::filesystem;

// Example: a 50 MiB release needs 400 MiB plus this 100 MiB, 500 MiB in all, available in the
// cache volume.
constexpr std::uint64_t kSpaceMargin = 104857600; // 100 MiB beyond eight times the release

bool contains (const std::vector<VeskPluginFormat>& formats, VeskPluginFormat format)
{
    return std::find (formats.begin(), formats.end(), format) != formats.end();
}

bool entryExists (const fs::path& path)
{
    // lstat does not follow links, so a dangling symbolic link at the path still counts as
    // existing.
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0;
}

bool isRealDirectory (const fs::path& path)
{
    struct stat info
    {
    };
    // A symbolic link to a folder is not accepted here; only a folder itself is.
    return ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

std::string preparedName (const std::string& bundleName)
{
    // Example: "Name.vst3" is prepared as ".Name.vst3.next", a hidden folder beside the target in
    // the same install folder.
    return "." + bundleName + ".next";
}

} // namespace

//==============================================================================
/** What one installation holds. Its destructor runs on every way out, exceptions included, while
    the update lock is still held: it lets the platform release the work folder and removes the
    work folder and the staged release, which nothing needs once the installation has ended (the
    recovery works from the record, the swap files and the prepared bundles in the install folders). */
struct VeskUpdater::Installation
{
    // Stores references to the caller's format list and cancel flag, so both must outlive the job.
    Installation (VeskUpdater& owner, VeskSku product, const std::vector<VeskPluginFormat>& chosen,
                  const std::atomic<bool>& cancelFlag)
        : updater (owner)
        , sku (product)
        , formats (chosen)
        , cancel (cancelFlag)
    {
    }

    // The body runs before the members are destroyed, so the lock member is still held while the
    // work folder and staged release are removed.
    ~Installation()
    {
        try
        {
            // The work folder is removed only when the platform reports that it released what it
            // attached there.
            if (! work.empty() && updater.platform != nullptr && updater.platform->releaseWorkspace (work))
                updatefiles::removeOwnedTree (work);
            // The staged file is unlinked by name relative to its opened cache folder rather than
            // by full path.
            if (! staged.empty())
                if (const auto cache = platform::openFolder (staged.parent_path()); cache.valid())
                    ::unlinkat (cache.get(), staged.filename().c_str(), 0);
        }
        catch (...)
        {
            // Left behind; the next installation of the product replaces the work folder.
        }
    }

    Installation (const Installation&) = delete;
    Installation& operator= (const Installation&) = delete;

    VeskUpdater& updater;
    const VeskSku sku;
    const std::vector<VeskPluginFormat>& formats;
    const std::atomic<bool>& cancel;

    // A copy of the offer taken under the mutex, so later checks or sign-outs cannot change it
    // mid-run.
    VeskUpdateOffer offer;
    std::uint64_t generation = 0;
    VeskReleaseManifest manifest;

    updatefiles::Fd lock; // the update lock, released last
    fs::path work;        // set once this installation has made the work folder
    fs::path staged;      // set once the release is staged
};

//==============================================================================
void VeskUpdater::install (VeskSku sku, const std::atomic<bool>& cancel)
{
    // Builds the choice in kManaged order, leaving out installer formats; with no offer the list
    // stays empty and the other overload returns without a report.
    std::vector<VeskPluginFormat> chosen;
    for (const auto& offer : snapshot().offers)
        if (offer.sku == sku)
            for (const auto format : kManaged)
                if (! contains (offer.accountInstallerFormats, format) && ! contains (chosen, format))
                    chosen.push_back (format);
    install (sku, chosen, cancel);
}

void VeskUpdater::install (VeskSku sku, const std::vector<VeskPluginFormat>& formats, const std::atomic<bool>& cancel)
{
    try
    {
        // Constructed before the offer lookup, so every return and exception below passes through
        // its destructor.
        Installation job (*this, sku, formats, cancel);
        {
            const std::lock_guard lock (mutex);
            const auto found = std::find_if (status.offers.begin(), status.offers.end(),
                                             [sku] (const VeskUpdateOffer& o) { return o.sku == sku; });
            // No offer for the product publishes nothing; the last report stays as it was.
            if (found == status.offers.end())
                return;
            job.offer = *found;
            job.generation = offersGeneration;
        }
        // runInstallation publishes its own outcome, so the recovery below runs only after an
        // exception.
        runInstallation (job);
        return;
    }
    catch (...)
    {
        // The installation's locals, the update lock included, are released by now.
    }

    // A flag that is never set, so the recovery cannot be cut short; the job has been destroyed by
    // now, its update lock with it.
    const std::atomic<bool> never{ false };
    try
    {
        recover (never);
    }
    catch (...)
    {
        publish (VeskUpdatePhase::failed, "Update recovery needs support. Your product bundles were preserved.", 0.0);
        return;
    }
    // A failure the recovery published itself is kept; otherwise the generic stopped message is
    // shown.
    if (snapshot().phase != VeskUpdatePhase::failed)
        publish (VeskUpdatePhase::failed, "The update stopped safely. Check disk access and try again.", 0.0);
}

void VeskUpdater::runInstallation (Installation& job)
{
    const auto sku = job.sku;
    const auto& product = veskProduct (sku);
    const std::string code (product.code);
    const std::string displayName (product.displayName);
    const auto& offer = job.offer;
    const auto& cancel = job.cancel;

    const auto fail = [this, &cancel] (const std::string& text)
    {
        // Once the cancel flag is set, every failure reads as a cancellation, whatever text the
        // caller passed.
        if (cancel)
            publish (VeskUpdatePhase::cancelled, "Update cancelled. Your previous install is preserved.", 0.0);
        else
            publish (VeskUpdatePhase::failed, text, 0.0);
    };
    // Re-verifies the stored token with the current keys, so a key change between steps stops the
    // exchange.
    const auto tokenVerifies = [&] { return verifyVeskRelease (offer.manifest, releaseKeys(), code, 0).ok(); };

    if (! configured() || ! current (job.generation, cancel))
        return fail ("Sign in again and check for updates.");
    if (offer.installerOnly)
        return fail ("Update this copy with the installer from your Quillfen account.");
    if (job.formats.empty())
        return fail ("Choose at least one format to install.");

    for (std::size_t i = 0; i < job.formats.size(); ++i)
    {
        const auto format = job.formats[i];
        // Searches only the formats before position i; example: {vst3, audioUnit, vst3} fails at
        // the third entry.
        const bool repeated =
            std::find (job.formats.begin(), job.formats.begin() + static_cast<std::ptrdiff_t> (i), format)
            != job.formats.begin() + static_cast<std::ptrdiff_t> (i);
        if (! isManaged (format) || contains (offer.accountInstallerFormats, format) || repeated)
            return fail ("This format selection requires the account installer or a new update check.");
    }

    // The token is verified again with the current keys rather than trusting the check's result;
    // the manifest lives in the job so later steps share one copy.
    const auto verified = verifyVeskRelease (offer.manifest, releaseKeys(), code, 0);
    if (! verified.ok())
        return fail (std::string (veskReleaseMessage (verified.status)));
    job.manifest = verified.manifest;
    const auto& manifest = job.manifest;

    if (! updatefiles::safeDirectory (paths.state, true, true)
        || ! updatefiles::safeDirectory (paths.cache, true, true))
        return fail ("The private update folder is unavailable.");

    {
        const auto state = platform::openFolder (paths.state);
        struct stat info
        {
        };
        // The lock file must open in the private state folder, be a regular file with a single
        // link and take an exclusive lock without waiting; any failure reads as another updater at
        // work.
        if (state.valid())
            job.lock = platform::openAt (state.get(), "lock", O_RDWR | O_CREAT, 0600);
        if (! platform::statFd (job.lock.get(), info) || ! S_ISREG (info.st_mode) || info.st_nlink != 1
            || ! platform::lockExclusiveNow (job.lock.get()))
        {
            // The descriptor is closed here so a half-opened lock is not held until the job ends.
            job.lock.reset();
            return fail ("Another Vesk is updating products. Try again when it finishes.");
        }
    }

    // A left-over record of this product is settled under the lock before any new record can be
    // written.
    if (! recoverOne (sku))
        return fail ("An interrupted update needs recovery before continuing.");

    {
        const auto scan = scanInstalledProducts (paths.roots);
        const auto entry = std::find_if (scan.begin(), scan.end(),
                                         [sku] (const VeskInstalledProduct& e) { return e.product.sku == sku; });
        const auto now = entry != scan.end() ? installerFormats (*entry) : std::vector<VeskPluginFormat>{};
        // Both lists are sorted, so plain vector comparison detects any change in installer-left
        // formats since the check.
        if (now != offer.accountInstallerFormats)
            return fail ("Installed formats changed. Check for updates again.");
    }

    {
        std::error_code error;
        const auto space = fs::space (paths.cache, error);
        // A failed space query counts as too little space.
        if (error || space.available < 8 * manifest.sizeBytes + kSpaceMargin)
            return fail ("Free more disk space before downloading this update.");
    }

    const auto work = paths.cache / (code + "-work");
    // Leftovers of an earlier run are released and removed first; job.work is set only once this
    // run has made the folder, so the destructor never deletes one it did not create.
    if (platform->releaseWorkspace (work) && updatefiles::removeOwnedTree (work)
        && updatefiles::safeDirectory (work, true, true))
        job.work = work;
    else
        return fail ("The update workspace is unavailable.");

    publish (VeskUpdatePhase::downloading, "Downloading " + displayName + "\xe2\x80\xa6", 0.0);
    {
        // Offers carry no address, so a fresh reply supplies it, and its token must match the
        // offer's text exactly.
        auto response = session.requestDownload (code, job.generation, cancel);
        const detail::VeskDownloadReply reply (response); // the address is wiped when this scope ends
        if (response.error != transport::HttpTransportError::none || response.status != 200 || reply.state != "ready"
            || ! reply.manifestIsString || reply.manifest != offer.manifest)
            return fail ("The release changed or download access expired. Check for updates again.");

        const auto progress = [this] (double fraction)
        { publish (VeskUpdatePhase::downloading, "Downloading your verified release\xe2\x80\xa6", fraction); };
        // The size comes from the verified manifest, and the address copy is wiped when this block
        // ends.
        if (! platform->download (reply.url, work / "download", manifest.sizeBytes, cancel, progress))
            return fail ("The download failed. Check your connection and try again.");
    }

    publish (VeskUpdatePhase::verifying, "Verifying the release and download\xe2\x80\xa6", 0.0);
    // Stages the downloaded file in the cache against the token; the staged path goes into the job
    // so the destructor removes it.
    const auto staged = stageVeskRelease (offer.manifest, releaseKeys(), code, 0, work / "download", paths.cache);
    if (! staged.result.ok())
        return fail (std::string (veskReleaseMessage (staged.result.status)));
    job.staged = staged.path;

    if (! current (job.generation, cancel))
        return fail ("Your account changed. Check for updates again.");

    const auto payloads = platform->unpack (staged.path, manifest, work, cancel);
    if (payloads.empty())
        return fail ("This installer did not pass Apple signing, notarization or product verification.");

    // Each chosen format must appear exactly once among the unpacked bundles; none or two fail
    // before any file is written.
    for (const auto format : job.formats)
        if (std::count_if (payloads.begin(), payloads.end(),
                           [format] (const VeskUpdatePayload& p) { return p.format == format; })
            != 1)
            return fail ("A selected format is missing or duplicated in this package. No formats were installed.");

    publish (VeskUpdatePhase::preparing, "Preparing the update\xe2\x80\xa6", 0.0);
    updatefiles::Group group;
    group.sequence = manifest.sequence;
    std::vector<fs::path> targets;

    for (const auto& payload : payloads)
    {
        const auto format = payload.format;
        // AAX and installer-left formats are skipped even if unpacked, so only the three user
        // folders are ever written.
        if (! contains (job.formats, format) || format == VeskPluginFormat::aax
            || contains (offer.accountInstallerFormats, format))
            continue;
        if (contains (group.formats, format))
            return fail ("The package contains duplicate formats.");

        const auto folder = parent (paths, format);
        const auto bundleName = name (sku, format);
        const auto target = folder / bundleName;
        if (folder.empty() || ! updatefiles::safeDirectory (folder, true, false))
            return fail ("This install location requires the system installer.");

        // Example with release 7: a receipt of 8 fails, a receipt of 7 with its folder present is
        // already done and skipped, a receipt of 7 with the folder gone is prepared again, and no
        // receipt but an entry at the target is a foreign copy.
        const auto installed = veskInstalledSequence (folder, bundleName);
        if (installed > group.sequence)
            return fail ("This download is older than an installed format.");
        if (installed == group.sequence && isRealDirectory (target))
            continue;
        if (installed == 0 && entryExists (target))
            return fail ("This copy was installed outside the Vesk. Use the original installer to update it.");

        const auto prepared = folder / preparedName (bundleName);
        // A prepared bundle left by an earlier run is removed before the copy.
        if (! updatefiles::removeOwnedTree (prepared))
            return fail ("The previous update backup could not be prepared.");

        std::error_code error;
        // Links inside the bundle are copied as links, and the copy itself is verified, not the
        // unpacked source.
        fs::copy (payload.bundle, prepared, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error || ! platform->verifyBundle (prepared, sku, manifest.version, cancel))
            return fail ("The prepared product did not pass verification.");

        group.formats.push_back (format);
        targets.push_back (target);
    }

    // Nothing to exchange: no record is written and the product reads as installed.
    if (group.formats.empty())
        return publish (VeskUpdatePhase::installed, "The selected formats are already installed and up to date.", 1.0);

    // Waiting for apps is not a failure; no install folder has been touched yet.
    if (! platform->hostsIdle (targets, cancel))
        return publish (VeskUpdatePhase::waitingForApps,
                        "Close your DAWs and Quillfen standalone apps, then try again.", 0.0);

    // The last check before the record: account, token and a fresh check of the staged file
    // against the manifest.
    if (! current (job.generation, cancel) || ! tokenVerifies()
        || verifyVeskReleaseArtifact (staged.path, manifest) != VeskReleaseStatus::verified)
        return fail ("Release approval or account access changed. Check for updates again.");

    const auto recordPath = updatefiles::record (paths.state, sku);
    // Saved without the committed flag, so a recovery from now on rolls every exchanged bundle
    // back.
    if (! updatefiles::save (recordPath, updatefiles::serialize (group)))
        return fail ("Could not save update recovery information.");

    publish (VeskUpdatePhase::installing, "Installing your update. Please keep the Vesk open\xe2\x80\xa6", 0.0);

    // Each exchange repeats the account, token, host and prepared-bundle checks just before it
    // runs, so the state can change between formats without slipping through.
    for (const auto format : group.formats)
    {
        const auto folder = parent (paths, format);
        const auto bundleName = name (sku, format);
        const auto exchangeCheck = [&, folder, bundleName]
        {
            return current (job.generation, cancel) && tokenVerifies() && platform->hostsIdle (targets, cancel)
                   && platform->verifyBundle (folder / preparedName (bundleName), sku, manifest.version, cancel);
        };

        const VeskBundleSwapRequest request{ folder, bundleName, group.sequence, exchangeCheck, true };
        // Only an exchange whose final cleanup is deferred counts as done; the cleanup happens
        // through recoverOne after the commit.
        if (commitVeskBundleSwap (request, {}) != VeskBundleSwapResult::swappedFinalizeDeferred)
        {
            // With the record still uncommitted, recovery restores the previous bundle of every
            // format already exchanged.
            if (recoverOne (sku))
                return fail (
                    "The update stopped and your previous versions were restored. Close audio apps and retry.");
            return publish (VeskUpdatePhase::failed,
                            "An interrupted update needs recovery. Keep the Vesk open and contact support.", 0.0);
        }
    }

    if (! current (job.generation, cancel) || ! tokenVerifies())
    {
        if (recoverOne (sku))
            return fail ("The update was cancelled and previous versions were restored.");
        return publish (VeskUpdatePhase::failed, "Update recovery needs support. Keep the Vesk open.", 0.0);
    }

    // The commit point: from this save on, recovery finishes every exchanged bundle instead of
    // rolling it back.
    group.committed = true;
    // recoverOne here finishes the deferred cleanup and removes the record.
    if (! updatefiles::save (recordPath, updatefiles::serialize (group)) || ! recoverOne (sku))
        return publish (VeskUpdatePhase::failed, "The update needs recovery. Restart the Vesk before opening your DAW.",
                        0.0);

    bool stillNeeded = false;
    // Recomputes what the check computed, so the offer stays only when some managed format is
    // still older than the release or missing.
    for (const auto format : kManaged)
    {
        const auto folder = parent (paths, format);
        if (folder.empty() || contains (offer.accountInstallerFormats, format))
            continue;
        if (veskInstalledSequence (folder, name (sku, format)) < group.sequence
            || ! isRealDirectory (folder / name (sku, format)))
            stillNeeded = true;
    }
    if (! stillNeeded)
    {
        const std::lock_guard lock (mutex);
        // With outdated installer formats the offer stays as installer-only, so the row keeps
        // pointing to the account installer.
        if (! offer.installerFormatsOutdated)
            std::erase_if (status.offers, [sku] (const VeskUpdateOffer& o) { return o.sku == sku; });
        else
            for (auto& o : status.offers)
                if (o.sku == sku)
                    o.installerOnly = true;
    }

    // The message names the installer formats still to be updated when there are outdated ones.
    if (! offer.installerFormatsOutdated)
        publish (VeskUpdatePhase::installed, displayName + " " + manifest.version + " is installed.", 1.0);
    else
        publish (VeskUpdatePhase::installed,
                 displayName + " " + manifest.version + ": user formats installed. Use the account installer for "
                     + formatNames (offer.accountInstallerFormats) + ".",
                 1.0);
}

} // namespace quillfen::vesk
