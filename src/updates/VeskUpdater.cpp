/*
 * Holds the pieces the check, the installation and the recovery share: the format helpers, the
 * parsing of a download reply, the guarded snapshot and the mapping of offers onto product rows.
 * The reply parser turns the JSON body into plain members and zeroes the body and the download
 * address as it goes. Every report passes through publish, which bumps the snapshot's revision
 * under the mutex so a poller sees each change. Long operations call current with the account
 * generation they started under, so cancelling, signing out or a new session generation stops
 * them.
 */
#include "updates/VeskUpdater.h"

#include <algorithm>
#include <juce_core/juce_core.h>
#include <openssl/crypto.h>

#include "account/VeskCredentialStore.h"

#include "platform/Keychain.h"
#include "updates/VeskBundleSwap.h"

namespace quillfen::vesk
{

//==============================================================================
// Format helpers

namespace updaterformats
{

bool isManaged (VeskPluginFormat format)
{
    // Linear search of kManaged, so AAX and any value outside the three managed formats give
    // false.
    return std::find (kManaged.begin(), kManaged.end(), format) != kManaged.end();
}

std::string extension (VeskPluginFormat format)
{
    // The four listed formats take their extension from veskPluginFormatExtension; any other value
    // falls out of the switch to an empty string.
    switch (format)
    {
        case VeskPluginFormat::audioUnit:
        case VeskPluginFormat::vst3:
        case VeskPluginFormat::aax:
        case VeskPluginFormat::standalone: return std::string (veskPluginFormatExtension (format));
    }
    return {};
}

std::string name (VeskSku sku, VeskPluginFormat format)
{
    return std::string (veskProduct (sku).bundleName) + extension (format);
}

std::filesystem::path parent (const VeskUpdatePaths& paths, VeskPluginFormat format)
{
    // AAX has no user folder, so it yields an empty path; the check skips empty folders and the
    // installation refuses them with the system-installer message.
    switch (format)
    {
        case VeskPluginFormat::audioUnit: return paths.roots.userComponents;
        case VeskPluginFormat::vst3: return paths.roots.userVst3;
        case VeskPluginFormat::standalone: return paths.roots.userApplications;
        case VeskPluginFormat::aax: break;
    }
    return {};
}

// An empty list gives an empty string; two formats give "A, B" with each name from
// veskPluginFormatName.
std::string formatNames (const std::vector<VeskPluginFormat>& formats)
{
    std::string text;
    for (const auto format : formats)
    {
        if (! text.empty())
            text += ", ";
        text += veskPluginFormatName (format);
    }
    return text;
}

// A format counts as the updater's only when it is user-scoped, carries the updater's bundle name
// and has a nonzero receipt sequence in its folder; everything else belongs to the account
// installer.
std::vector<VeskPluginFormat> installerFormats (const VeskInstalledProduct& product)
{
    std::vector<VeskPluginFormat> result;
    for (const auto& item : product.formats)
    {
        const auto fileName = item.path.filename().string();
        const bool managed = item.userScope && fileName == name (product.product.sku, item.format)
                             && veskInstalledSequence (item.path.parent_path(), fileName) != 0;
        // A product can list one format at several paths; the format is added once.
        if (! managed && std::find (result.begin(), result.end(), item.format) == result.end())
            result.push_back (item.format);
    }
    // Sorting makes the result comparable with operator== against an offer's
    // accountInstallerFormats, which the installation does after rescanning.
    std::sort (result.begin(), result.end());
    return result;
}

} // namespace updaterformats

//==============================================================================
// Download replies

namespace detail
{
namespace
{
/** Zeroes a JUCE string's bytes in place (shared copies of the same text included). */
void wipe (const juce::String& text)
{
    // Empty text is skipped; otherwise getNumBytesAsUTF8 bytes are zeroed, which does not count
    // the terminator.
    if (auto* bytes = text.getCharPointer().getAddress(); bytes != nullptr && text.isNotEmpty())
        OPENSSL_cleanse (bytes, text.getNumBytesAsUTF8());
}
} // namespace

VeskDownloadReply::VeskDownloadReply (transport::HttpResponse& response)
{
    // A body that is not JSON (or not UTF-8) reads as empty.
    const auto& body = response.body;
    // A body that fails the UTF-8 check leaves every member empty and both flags false, which
    // every caller treats as a reply that is not ready.
    if (! body.empty() && juce::CharPointer_UTF8::isValidString (body.data(), static_cast<int> (body.size())))
    {
        const auto text = juce::String::fromUTF8 (body.data(), static_cast<int> (body.size()));
        const auto parsed = juce::JSON::parse (text);
        // The decoded text holds the address, so it is zeroed as soon as the parse has built its
        // own values.
        wipe (text);
        if (parsed.isObject())
        {
            const auto member = [&parsed] (const char* key) { return parsed.getProperty (key, {}); };
            code = member ("code").toString().toStdString();
            state = member ("state").toString().toStdString();
            const auto manifestValue = member ("manifest");
            const auto urlValue = member ("url");
            // The flags keep whether the members were JSON strings, because toString turns a
            // number or a missing member into text that would otherwise pass for a token or
            // address.
            manifestIsString = manifestValue.isString();
            urlIsString = urlValue.isString();
            manifest = manifestValue.toString().toStdString();
            url = urlValue.toString().toStdString();
            // Zeroes the address text held in the parsed tree; the std::string copy in url is
            // cleared by the destructor instead.
            wipe (urlValue.toString());
        }
    }
    // The body is cleared on every path, valid JSON or not.
    clearVeskSecret (response.body);
}

VeskDownloadReply::~VeskDownloadReply()
{
    clearVeskSecret (url);
}

} // namespace detail

//==============================================================================
// Construction and the snapshot

VeskUpdater::VeskUpdater (VeskAccountSession& accountSession, VeskUpdatePaths updatePaths,
                          std::shared_ptr<VeskUpdatePlatform> updatePlatform, KeyProvider keyProvider)
    : session (accountSession)
    , paths (std::move (updatePaths))
    , platform (std::move (updatePlatform))
    , releaseKeys (std::move (keyProvider))
{
}

// The key provider is called on each use, so an empty key map at any moment makes the updater
// unconfigured.
bool VeskUpdater::configured() const
{
    return platform != nullptr && platform->configured() && releaseKeys && ! releaseKeys().empty()
           && session.accountsConfigured();
}

VeskUpdateSnapshot VeskUpdater::snapshot() const
{
    // Returns a copy made under the mutex, so the reader never sees a half-written report.
    const std::lock_guard lock (mutex);
    return status;
}

void VeskUpdater::forgetOffers()
{
    const std::lock_guard lock (mutex);
    status.offers.clear();
    offersGeneration = 0;
    // The revision moves even though phase and message stay, so pollers notice that the offers
    // vanished.
    ++status.revision;
}

void VeskUpdater::reportFailure (const std::string& message)
{
    publish (VeskUpdatePhase::failed, message, 0.0);
}

void VeskUpdater::publish (VeskUpdatePhase phase, const std::string& message, double progress)
{
    const std::lock_guard lock (mutex);
    status.phase = phase;
    status.message = message;
    status.progress = progress;
    ++status.revision;
}

bool VeskUpdater::current (std::uint64_t generation, const std::atomic<bool>& cancel) const
{
    const auto account = session.snapshot();
    // Example: a check that began under generation 5 keeps running only while the session still
    // reports 5; once it reports another value the check publishes cancelled.
    return ! cancel && account.signedIn() && account.generation == generation;
}

//==============================================================================
// Free functions

VeskUpdatePaths defaultVeskUpdatePaths()
{
    VeskUpdatePaths paths;
    const auto home = homeDirectory();
    if (home.empty())
        return paths; // the system folders stay empty too: nothing to compare, nothing to write

    paths.cache = home / ("Library/Caches/" + std::string (platform::kVeskKeychainService) + "/updates");
    paths.state = home / "Library/Application Support/Quillfen Audio/VeskUpdates";
    paths.roots = defaultVeskInstallRoots();
    return paths;
}

void applyVeskUpdateOffers (std::vector<VeskProductRow>& rows, const VeskUpdateSnapshot& snapshot, bool updateBusy)
{
    for (auto& row : rows)
    {
        // While an update runs, every row loses its verb and action, so no second operation can
        // start from the table.
        if (updateBusy)
        {
            row.verb = VeskProductVerb::none;
            row.action = VeskProductAction::none;
            continue;
        }

        const auto offer = std::find_if (snapshot.offers.begin(), snapshot.offers.end(),
                                         [&row] (const VeskUpdateOffer& o) { return o.sku == row.product.sku; });
        if (offer == snapshot.offers.end())
            continue;

        row.releaseVersion = offer->version;
        // An uninstalled product with an offer reads "get", an installed one "update";
        // installer-only offers send the user to the account downloads instead of the format
        // chooser.
        row.verb = row.installed ? VeskProductVerb::update : VeskProductVerb::get;
        row.action = offer->installerOnly ? VeskProductAction::openDownloads : VeskProductAction::chooseFormats;

        if (offer->installerOnly)
            row.stateLine = "Use the installer in your account";
        else if (offer->installerFormatsOutdated)
            row.stateLine = "Update here, then use the account installer";

        // Outdated installer formats add a detail line whether or not the offer is installer-only.
        if (offer->installerFormatsOutdated)
            row.detailLines.push_back (updaterformats::formatNames (offer->accountInstallerFormats)
                                       + ": account installer required");

        row.accessibleName +=
            ". " + std::string (row.installed ? "Update" : "Install") + " verified release " + offer->version;
    }
}

} // namespace quillfen::vesk
