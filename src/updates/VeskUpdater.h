// The product updater: checks every product for a verified release, installs the formats the user
// chose from the offer a check left, and repairs interrupted installations at start-up. Its
// operations run on the main component's update worker and return nothing: every outcome is a
// report in the snapshot (phase, message, progress, offers), which the message thread polls by
// its revision.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/VeskAccountSession.h"
#include "model/VeskProducts.h"
#include "model/VeskViewModel.h"
#include "updates/VeskUpdatePlatform.h"

namespace quillfen::vesk
{

/** The folders the updater works in. A default value has every path empty. */
struct VeskUpdatePaths
{
    std::filesystem::path cache; // staging lock, staged releases, per-product work folders
    std::filesystem::path state; // the update "lock" and one transaction record per product
    VeskInstallRoots roots;      // the updater writes only into the three user folders
};

/** What the updater last reported. Value 8 is reserved: never published, read like `installing`. */
enum class VeskUpdatePhase : std::int32_t
{
    idle = 0,
    checking = 1,
    checked = 2,
    downloading = 3,
    verifying = 4,
    preparing = 5,
    waitingForApps = 6,
    installing = 7,
    installed = 9,
    failed = 10,
    cancelled = 11,
};

/** One product's verified release that the user may install. */
struct VeskUpdateOffer
{
    VeskSku sku = VeskSku{};
    std::string manifest; // the approval token as the download reply carried it
    /** Left empty: the download address is a credential, and the installation downloads from the
        address of a fresh reply instead, which it wipes after use. */
    std::string url;
    std::string version;
    std::uint64_t sequence = 0;
    bool installerOnly = false;
    std::vector<VeskPluginFormat> accountInstallerFormats; // ascending, no repeats
    bool installerFormatsOutdated = false;
};

struct VeskUpdateSnapshot
{
    VeskUpdatePhase phase = VeskUpdatePhase::idle;
    std::string message;
    double progress = 0.0;
    std::vector<VeskUpdateOffer> offers; // product-table order, at most one per product
    std::uint64_t revision = 0;          // +1 with every report and every forgetting of offers
};

class VeskUpdater
{
public:
    using KeyProvider = std::function<std::map<std::string, std::array<std::uint8_t, 32>>()>;

    /** Stores its arguments; no input or output. `session` must outlive the updater. */
    VeskUpdater (VeskAccountSession& session, VeskUpdatePaths paths, std::shared_ptr<VeskUpdatePlatform> platform,
                 KeyProvider releaseKeys);

    VeskUpdater (const VeskUpdater&) = delete;
    VeskUpdater& operator= (const VeskUpdater&) = delete;

    /** Platform set and configured, a non-empty key set, and accounts configured. */
    bool configured() const;

    VeskUpdateSnapshot snapshot() const;

    /** Drops the offers (a sign-out, a cancelled sign-in, or the start of a check). */
    void forgetOffers();

    /** Publishes `failed` with the text (update work threw or its thread could not start). */
    void reportFailure (const std::string& message);

    /** Looks for a verified release of every listed product and leaves the offers. */
    void check (const std::atomic<bool>& cancel);

    /** Installs the chosen formats of the product from the offer of the last check. */
    void install (VeskSku sku, const std::vector<VeskPluginFormat>& formats, const std::atomic<bool>& cancel);

    /** Installs every managed format that the product's offer does not leave to the account installer. */
    void install (VeskSku sku, const std::atomic<bool>& cancel);

    /** Settles every product's left-over transaction record (at start-up). */
    void recover (const std::atomic<bool>& cancel);

    /** Settles one product's record; true when none is left afterwards. Called with the update lock held. */
    bool recoverOne (VeskSku sku);

private:
    struct Installation;

    void publish (VeskUpdatePhase phase, const std::string& message, double progress);
    bool current (std::uint64_t generation, const std::atomic<bool>& cancel) const;
    void runInstallation (Installation& job);

    VeskAccountSession& session;
    const VeskUpdatePaths paths;
    const std::shared_ptr<VeskUpdatePlatform> platform;
    const KeyProvider releaseKeys;

    mutable std::mutex mutex;
    VeskUpdateSnapshot status;
    std::uint64_t offersGeneration = 0;
};

/** The deployed folders under HOME; every path empty when HOME is unset or empty. */
VeskUpdatePaths defaultVeskUpdatePaths();

/** Writes offer state into the product rows the view model built. */
void applyVeskUpdateOffers (std::vector<VeskProductRow>& rows, const VeskUpdateSnapshot& snapshot, bool updateBusy);

/** The format helpers the check, the installation and the recovery share. */
namespace updaterformats
{
/** The formats the updater manages, in the order every loop walks them; AAX never. */
inline constexpr std::array<VeskPluginFormat, 3> kManaged{ VeskPluginFormat::audioUnit, VeskPluginFormat::vst3,
                                                           VeskPluginFormat::standalone };

bool isManaged (VeskPluginFormat format);

/** ".component", ".vst3", ".aaxplugin" or ".app"; empty for any other value. */
std::string extension (VeskPluginFormat format);

/** The file name the updater gives the product's bundle of a format. */
std::string name (VeskSku sku, VeskPluginFormat format);

/** The user install folder of a managed format; empty for AAX and any other value. */
std::filesystem::path parent (const VeskUpdatePaths& paths, VeskPluginFormat format);

/** The format names joined with ", ". */
std::string formatNames (const std::vector<VeskPluginFormat>& formats);

/** The installed formats the updater does not manage (no valid receipt of its own), ascending. */
std::vector<VeskPluginFormat> installerFormats (const VeskInstalledProduct& product);
} // namespace updaterformats

namespace detail
{
/** The members of a download reply that the check and the installation read, each through
    juce::JSON and juce::var::toString. Reading wipes the response body, which holds the download
    address; the address copy kept here is wiped when the reply goes out of scope. */
struct VeskDownloadReply
{
    explicit VeskDownloadReply (transport::HttpResponse& response);
    ~VeskDownloadReply();

    VeskDownloadReply (const VeskDownloadReply&) = delete;
    VeskDownloadReply& operator= (const VeskDownloadReply&) = delete;

    std::string code;
    std::string state;
    std::string manifest;
    std::string url;
    bool manifestIsString = false;
    bool urlIsString = false;
};
} // namespace detail

} // namespace quillfen::vesk
