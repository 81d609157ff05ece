/*
 * Builds the test world for the main component. ScopedHome points HOME and XDG_CONFIG_HOME into a
 * scratch folder and puts both back on destruction. HoldingUpdatePlatform parks an installation at
 * a chosen point until it is released or cancelled. ComponentWorld wires a scripted transport,
 * that platform, a memory store and a test signing key into a QuillfenVeskComponent, and serves a
 * signed release of the first product. Its helpers sign in, check for an offer and drive an
 * installation on a thread; the destructor opens every gate and joins that thread before
 * destroying the component.
 */
#include "QuillfenVeskComponentTestKit.h"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/VeskSessionTestKit.h"
#include "support/VeskUpdaterTestKit.h"

namespace quillfen::vesk::test
{
namespace fs = std::filesystem;

namespace
{

// Returns nullopt for an unset variable, so restoring can tell it apart from one set to an empty
// string.
std::optional<std::string> environmentValue (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

// Sets the saved value again with overwrite, or removes the variable when it had been unset
// before.
void restoreEnvironment (const char* name, const std::optional<std::string>& value)
{
    if (value.has_value())
        ::setenv (name, value->c_str(), 1);
    else
        ::unsetenv (name);
}

// Key id under which the signer's public key reaches the component; the signed payload names the
// same id.
constexpr const char* kReleaseKid = "release-component";
// Body of the served release; its size and SHA-256 are written into the signed payload, so the
// downloaded file matches the manifest.
constexpr const char* kReleaseContent = "component release file";

} // namespace

//==============================================================================
ScopedHome::ScopedHome()
    : savedHome (environmentValue ("HOME"))
    , savedConfig (environmentValue ("XDG_CONFIG_HOME"))
{
    // The .config folder must exist before XDG_CONFIG_HOME points at it; create_directories also
    // creates home itself.
    fs::create_directories (home() / ".config");
    ::setenv ("HOME", home().c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
}

ScopedHome::~ScopedHome()
{
    // Runs in the destructor so later tests see the process's own values, including leaving a
    // variable unset when it was unset.
    restoreEnvironment ("HOME", savedHome);
    restoreEnvironment ("XDG_CONFIG_HOME", savedConfig);
}

void ScopedHome::storePrivacyChoice() const
{
    // The application folder name holds spaces; create_directories makes it together with .config.
    const auto file = home() / ".config/QuillFen Audio VESK/privacy-choice.txt";
    fs::create_directories (file.parent_path());
    // Writes a v1 accept record stamped one second before now.
    testing::writeTextFile (file, "v1|accept|" + std::to_string (juce::Time::currentTimeMillis() - 1000));
}

//==============================================================================
bool HoldingUpdatePlatform::download (const std::string& url, const fs::path& destination, std::uint64_t size,
                                      const std::atomic<bool>& cancel, const std::function<void (double)>& progress)
{
    // Only the download hold point diverts here; every other setting uses the fake's own download.
    if (holdAt != HoldPoint::download)
        return FakeUpdatePlatform::download (url, destination, size, cancel, progress);
    // Half progress is reported before waiting, so observers see a download under way while it is
    // held.
    if (progress)
        progress (0.5);
    // After release or cancel the held download reports failure, so it never completes.
    hold (cancel);
    return false;
}

bool HoldingUpdatePlatform::hostsIdle (const std::vector<fs::path>& bundles, const std::atomic<bool>& cancel)
{
    // The fake's own answer is taken first and returned unchanged after any hold.
    const bool result = FakeUpdatePlatform::hostsIdle (bundles, cancel);
    // The first check comes before the swap; the next ones run while the bundles are swapped in.
    if (holdAt == HoldPoint::installing && hostChecks > 1)
        hold (cancel);
    return result;
}

// Sets held and wakes waitUntilHeld, then polls every 5 ms. The timed wait is needed because
// cancel is set without this mutex or a notification.
void HoldingUpdatePlatform::hold (const std::atomic<bool>& cancel)
{
    std::unique_lock lock (mutex);
    held = true;
    changed.notify_all();
    while (! released && ! cancel)
        changed.wait_for (lock, std::chrono::milliseconds (5));
}

// The predicate also covers a hold that began before this call. The result is false if nothing is
// held within 20 s.
bool HoldingUpdatePlatform::waitUntilHeld()
{
    std::unique_lock lock (mutex);
    return changed.wait_for (lock, std::chrono::seconds (20), [this] { return held; });
}

// held stays true after release, so any later hold returns at once.
void HoldingUpdatePlatform::release()
{
    const std::lock_guard lock (mutex);
    released = true;
    changed.notify_all();
}

//==============================================================================
ComponentWorld::ComponentWorld (ComponentOptions options)
{
    // Without a stored choice the privacy card would show.
    if (options.privacyChosen)
        home.storePrivacyChoice();
    platform->isConfigured = options.updaterConfigured;

    // A signed release of the first product, served by copying a file.
    const std::string code (allVeskProducts()[0].code);
    // Payload size and hash both come from this text, so the served copy matches the signature.
    const std::string content = kReleaseContent;
    auto payload = testing::ReleasePayload::valid (kReleaseKid, code, 7, content.size(), testing::sha256Hex (content));
    // For a code C this gives the storage key releases/C/<kNewVersion>/C-<kNewVersion>.dmg.
    payload.setString ("version", kNewVersion)
        .setString ("storageKey", "releases/" + code + "/" + kNewVersion + "/" + code + "-" + kNewVersion + ".dmg");
    const auto url = "https://downloads.quillfen-audio.example/releases/" + code + ".dmg";
    const auto served = home.root() / "served-release";
    testing::writeTextFile (served, content);
    // A download of url is answered by copying the served file.
    platform->serveFile (url, served);
    // Built once: the signed manifest token plus url, returned for each download request that
    // names the product.
    offerReply = "{\"state\":\"ready\",\"manifest\":\"" + signer.token (payload.text()) + "\",\"url\":\"" + url + "\"}";

    // The hook captures this, so it must be cleared before the world is gone; the destructor does
    // that last.
    transport->setHook (
        [this, code] (const transport::HttpRequest& request, const std::atomic<bool>& cancel)
        {
            // Token exchange always yields the same access and refresh tokens, built from the
            // letters A and R.
            if (request.path == "/api/vesk/token")
                return jsonReply (200, tokenReplyBody (token43 ('A'), token43 ('R')));
            if (request.path == VeskAccountSession::kWebLinkPath)
            {
                // Web-link requests block until the gate is released or the request is cancelled,
                // and then fail as cancelled.
                webLinkGate.holdUntilReleased (cancel);
                return failedReply (transport::HttpTransportError::cancelled);
            }
            // The offer goes only to requests whose body holds the first product's code in quotes;
            // any other product gets no_release.
            if (request.path == "/api/vesk/download")
                return request.body.find ("\"" + code + "\"") != std::string::npos
                           ? jsonReply (200, offerReply)
                           : jsonReply (200, "{\"state\":\"no_release\"}");
            // Every other path is refused, so unexpected requests fail instead of succeeding
            // silently.
            return failedReply (transport::HttpTransportError::refused);
        });

    // With no origin the accounts service counts as unconfigured.
    VeskAccountConfig config;
    if (options.accountsConfigured)
        config.origin = kOrigin;
    const auto key = signer.publicKey();
    component = std::make_unique<QuillfenVeskComponent> (
        config, transport, updaterPathsUnder (home.root()), platform,
        [key] {
            // The release-key provider returns just the one test key under kReleaseKid.
            return VeskReleaseKeys{ { kReleaseKid, key } };
        },
        store);
}

// Releases both gates first, so a held installer or web-link worker can return. Then it cancels
// and joins the installer, destroys the component, and only after that removes the transport hook.
ComponentWorld::~ComponentWorld()
{
    platform->release();
    webLinkGate.release();
    if (installer.joinable())
    {
        installCancel = true;
        installer.join();
    }
    component.reset();
    transport->setHook ({});
}

void ComponentWorld::signIn()
{
    FakeAuthorizer authorizer{ goodAuthorization() };
    // ASSERT_* in a void helper returns only from the helper; the calling test keeps running after
    // a failure.
    ASSERT_EQ (access().session().signIn (authorizer), VeskSignInOutcome::signedIn);
}

void ComponentWorld::checkForOffer()
{
    // Never set; check needs a cancel reference.
    std::atomic<bool> noCancel{ false };
    access().updater().check (noCancel);
    const auto snapshot = access().updater().snapshot();
    // The updater's message is streamed to explain a wrong phase.
    ASSERT_EQ (snapshot.phase, VeskUpdatePhase::checked) << snapshot.message;
    ASSERT_EQ (snapshot.offers.size(), 1u);
}

void ComponentWorld::holdInstallation (HoldPoint point)
{
    // Set before the thread starts, so the first download or host check already sees the hold
    // point.
    platform->holdAt = point;
    const auto sku = allVeskProducts()[0].sku;
    // Installs the Audio Unit format only; installCancel is the flag the destructor sets before
    // joining.
    installer =
        std::thread ([this, sku] { access().updater().install (sku, { VeskPluginFormat::audioUnit }, installCancel); });
    // Returns with a failed assertion if nothing is held within 20 s.
    ASSERT_TRUE (platform->waitUntilHeld());
}

void ComponentWorld::finishInstallation()
{
    // Release comes before the join; without it the join would wait on a thread polling a gate
    // that never opens.
    platform->release();
    if (installer.joinable())
        installer.join();
}

} // namespace quillfen::vesk::test
