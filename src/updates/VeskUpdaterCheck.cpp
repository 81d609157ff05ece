// The update check: one download request per listed product, the approval verified, and the
// release compared with the bundles on the computer.
#include "updates/VeskUpdater.h"

#include <algorithm>

#include "updates/VeskBundleSwap.h"
#include "updates/VeskRelease.h"

namespace quillfen::vesk
{
namespace
{
using namespace updaterformats;

// The one message every cancelled path of the check publishes.
constexpr const char* kCancelledText = "Update check cancelled.";

// 401 and 429 have their own advice; every other status, and any transport error whatever its
// status, gets the connection message.
std::string failureText (int status)
{
    if (status == 401)
        return "Sign in again to check for updates.";
    if (status == 429)
        return "Too many update checks. Wait a minute and try again.";
    return "Updates are unavailable. Check your connection and try again.";
}

std::string joined (const std::vector<std::string>& names)
{
    std::string text;
    // Example: {"A", "B"} gives "A, B"; an empty list gives an empty string.
    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n;
    return text;
}

bool contains (const std::vector<VeskPluginFormat>& formats, VeskPluginFormat format)
{
    return std::find (formats.begin(), formats.end(), format) != formats.end();
}

/** The offer a verified release earns against the computer, or none when nothing needs it. */
std::optional<VeskUpdateOffer> compare (const VeskUpdatePaths& paths, const VeskInstalledProduct& entry,
                                        const VeskReleaseManifest& manifest)
{
    const auto sku = entry.product.sku;
    VeskUpdateOffer offer;
    offer.sku = sku;
    offer.accountInstallerFormats = installerFormats (entry);
    // True when any installed item of an installer-left format carries a version other than the
    // release's, even though the updater cannot replace it.
    offer.installerFormatsOutdated = std::any_of (entry.formats.begin(), entry.formats.end(),
                                                  [&] (const auto& item) {
                                                      return contains (offer.accountInstallerFormats, item.format)
                                                             && item.version != manifest.version;
                                                  });

    bool needsWork = false;
    // The highest receipt over all managed formats, the installer-left ones included, so a release
    // older than any installed copy is never offered.
    std::uint64_t highest = 0;
    for (const auto format : kManaged)
    {
        const auto folder = parent (paths, format);
        if (folder.empty())
            continue;
        // Zero means no receipt for this bundle name in the folder.
        const auto installed = veskInstalledSequence (folder, name (sku, format));
        highest = std::max (highest, installed);
        // Installer-left formats raise highest but never make the updater's own work necessary.
        if (contains (offer.accountInstallerFormats, format))
            continue;
        // A receipt whose bundle is gone still needs the release.
        if (installed < manifest.sequence
            || (installed != 0
                && ! std::filesystem::is_directory (std::filesystem::symlink_status (folder / name (sku, format)))))
            needsWork = true;
    }

    // Example: release sequence 6 with AU receipt 5 and no VST3 receipt needs work; release 4 with
    // any receipt 5 gives none; release 6 with every managed bundle at 6 and present gives an
    // offer only when installer formats are outdated.
    if (manifest.sequence < highest || ! (needsWork || offer.installerFormatsOutdated))
        return std::nullopt;

    offer.version = manifest.version;
    offer.sequence = manifest.sequence;
    // An offer without needed work exists only for outdated installer formats, so the user is sent
    // to the account installer.
    offer.installerOnly = ! needsWork;
    return offer;
}

} // namespace

void VeskUpdater::check (const std::atomic<bool>& cancel)
{
    // Offers are dropped first, so an installation cannot pick up an offer from the previous check
    // while this one runs.
    forgetOffers();
    const auto account = session.snapshot();
    const auto generation = account.generation;
    if (! configured())
    {
        publish (VeskUpdatePhase::failed, "Updates are not configured for this Vesk yet.", 0.0);
        return;
    }
    if (! account.signedIn())
    {
        publish (VeskUpdatePhase::failed, "Sign in to check your product updates.", 0.0);
        return;
    }

    publish (VeskUpdatePhase::checking, "Checking your products for updates\xe2\x80\xa6", 0.0);
    const auto scan = scanInstalledProducts (paths.roots);

    std::vector<VeskUpdateOffer> offers;
    std::vector<std::string> skipped;
    // Stays invalid when products were skipped only for unavailable downloads or odd replies;
    // veskReleaseMessage then supplies the text of that status.
    auto lastFailure = VeskReleaseStatus::invalid;

    // Walking the product table keeps the offers in table order.
    for (const auto& product : allVeskProducts())
    {
        if (! current (generation, cancel))
        {
            publish (VeskUpdatePhase::cancelled, kCancelledText, 0.0);
            return;
        }

        const auto entry = std::find_if (scan.begin(), scan.end(),
                                         [&product] (const auto& e) { return e.product.sku == product.sku; });
        const bool installed = entry != scan.end() && entry->installed();
        // Unpublished products are asked about only when some copy is already installed.
        if (! product.published && ! installed)
            continue;

        auto response = session.requestDownload (product.code, generation, cancel);
        // Built straight after the request, so the body is wiped before any of the early returns
        // below.
        const detail::VeskDownloadReply reply (response); // wipes the body; wipes its own address copy

        const std::string displayName (product.displayName);
        // Only this exact answer skips the single product; any other 503 fails the whole check.
        if (response.error == transport::HttpTransportError::none && response.status == 503
            && reply.code == "DOWNLOAD_UNAVAILABLE")
        {
            skipped.push_back (displayName);
            continue;
        }
        // A request stopped by the cancel flag or by a change of account comes back without an
        // answer: that is the cancellation, not a connection failure.
        if (response.error != transport::HttpTransportError::none && ! current (generation, cancel))
        {
            publish (VeskUpdatePhase::cancelled, kCancelledText, 0.0);
            return;
        }
        // Any other failure ends the check with no offers stored, discarding what earlier products
        // found.
        if (response.error != transport::HttpTransportError::none || response.status != 200)
        {
            publish (VeskUpdatePhase::failed, failureText (response.status), 0.0);
            return;
        }
        // These states leave nothing to offer and do not count as skipped.
        if (reply.state == "not_entitled" || reply.state == "no_release" || reply.state == "pending_delivery")
            continue;
        if (reply.state != "ready" || ! reply.manifestIsString || ! reply.urlIsString)
        {
            skipped.push_back (displayName);
            continue;
        }

        // An unverifiable approval skips only this product and keeps its status for the
        // all-skipped message.
        const auto verified = verifyVeskRelease (reply.manifest, releaseKeys(), product.code, 0);
        if (! verified.ok())
        {
            skipped.push_back (displayName);
            lastFailure = verified.status;
            continue;
        }

        // A product missing from the scan is compared as an entry with no formats, so it has no
        // installer formats and every managed format needs the release.
        VeskInstalledProduct notFound;
        notFound.product = product;
        if (auto offer = compare (paths, entry != scan.end() ? *entry : notFound, verified.manifest))
        {
            // The token is kept exactly as the reply carried it, since the installation
            // re-verifies it and requires a fresh reply to carry the same text.
            offer->manifest = reply.manifest;
            offers.push_back (std::move (*offer));
        }
    }

    // Checked once more before storing, so offers found under a generation that has since ended
    // are never left behind.
    if (! current (generation, cancel))
    {
        publish (VeskUpdatePhase::cancelled, kCancelledText, 0.0);
        return;
    }

    const bool anyOffer = ! offers.empty();
    {
        const std::lock_guard lock (mutex);
        status.offers = std::move (offers);
        // The installation copies this generation and refuses to run once the session no longer
        // reports it.
        offersGeneration = generation;
    }

    // Three outcomes: nothing skipped reports checked; skips without any offer report failed with
    // the last verification text; skips beside offers report checked and name the skipped
    // products.
    if (skipped.empty())
        publish (VeskUpdatePhase::checked,
                 anyOffer ? "Verified releases are ready to download." : "Your available products are up to date.",
                 0.0);
    else if (! anyOffer)
        publish (VeskUpdatePhase::failed, joined (skipped) + ": " + std::string (veskReleaseMessage (lastFailure)),
                 0.0);
    else
        publish (VeskUpdatePhase::checked,
                 "Verified releases are ready to download. " + joined (skipped) + " could not be verified and "
                     + (skipped.size() == 1 ? "was" : "were") + " skipped.",
                 0.0);
}

} // namespace quillfen::vesk
