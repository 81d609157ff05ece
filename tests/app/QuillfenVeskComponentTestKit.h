// A world for main-component tests: a temporary home (the installed scan and the privacy file read
// HOME and XDG_CONFIG_HOME), a fake transport that signs in and answers download requests with a
// signed release of one product, a fake update platform that can hold a download or the installation
// step, an in-memory keychain, and the component itself; plus the one friend that reaches its
// private state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/QuillfenVeskComponent.h"
#include "support/FakeTransport.h"
#include "support/FakeUpdatePlatform.h"
#include "support/MemoryCredentialStore.h"
#include "support/ReleaseSigning.h"
#include "support/ScratchFolder.h"

namespace quillfen::vesk
{

struct QuillfenVeskComponentTestAccess
{
    QuillfenVeskComponent& c;

    VeskAccountSession& session() { return c.session; }
    VeskUpdater& updater() { return c.updater; }
    void rebuild() { c.rebuild(); }
    VeskViewInputs gather() const { return c.gather(); }
    void refreshMachineState() { c.refreshMachineState(); }
    void timerCallback() { c.timerCallback(); }
    int timerInterval() const { return c.getTimerInterval(); }
    void timerForTest (int milliseconds) { c.startTimer (milliseconds); }

    // Background work and actions
    void startCatalogWork() { c.startCatalogWork(); }
    void startUpdateWork (std::optional<VeskSku> product, bool recover, std::vector<VeskPluginFormat> formats)
    {
        c.startUpdateWork (product, recover, std::move (formats));
    }
    void startAccountWork (std::shared_ptr<VeskBrowserAuthorizer> authorizer, bool refresh)
    {
        c.startAccountWork (std::move (authorizer), refresh);
    }
    void startMessagesWork() { c.startMessagesWork(); }
    void openWebsitePage (std::string page, std::string fallback) { c.openWebsitePage (page, fallback); }
    void select (const juce::String& id) { c.select (id); }
    void invoke (VeskActionId id) { c.invoke (id); }
    void beginSignIn() { c.beginSignIn(); }
    void openProduct (const VeskProductRow& row) { c.openProduct (row); }
    void chooseInstallFormats (const VeskProductRow& row) { c.chooseInstallFormats (row); }
    juce::PopupMenu accountMenu() const { return c.accountMenu(); }
    juce::PopupMenu optionsMenu() const { return c.optionsMenu(); }
    void accountMenuResult (int result) { c.accountMenuResult (result); }
    void optionsMenuResult (int result) { c.optionsMenuResult (result); }
    static void formatChoiceMade (QuillfenVeskComponent* component, int result, VeskSku sku, std::uint64_t generation,
                                  const std::string& manifest, const std::vector<VeskPluginFormat>& ticked)
    {
        QuillfenVeskComponent::formatChoiceMade (component, result, sku, generation, manifest, ticked);
    }

    bool& signupBusy() { return c.signupBusy; }
    bool& catalogBusy() { return c.catalogBusy; }
    bool& webLinkBusy() { return c.webLinkBusy; }
    bool& messagesBusy() { return c.messagesBusy; }
    bool& updateRecovering() { return c.updateRecovering; }
    std::atomic<bool>& signupDone() { return c.signupDone; }
    std::atomic<bool>& catalogDone() { return c.catalogDone; }
    std::atomic<bool>& webLinkDone() { return c.webLinkDone; }
    std::atomic<bool>& messagesDone() { return c.messagesDone; }
    std::atomic<bool>& updateDone() { return c.updateDone; }
    std::atomic<bool>& accountDone() { return c.accountDone; }
    transport::HttpResponse& signupResponse() { return c.signupResponse; }
    VeskCatalog& catalog() { return c.catalog; }
    VeskCatalog& pendingCatalog() { return c.pendingCatalog; }
    VeskCustomerInbox& inbox() { return c.inbox; }
    VeskCustomerInbox& pendingInbox() { return c.pendingInbox; }
    std::uint64_t& lastSessionGeneration() { return c.lastSessionGeneration; }
    bool& signedInAtLastCheck() { return c.signedInAtLastCheck; }

    /** True while any kind of work is started and not yet collected. */
    bool anyWorkBusy() const
    {
        return c.signupBusy || c.catalogBusy || c.webLinkBusy || c.messagesBusy || c.updateBusy || c.accountBusy;
    }

    juce::String& selection() { return c.selection; }
    bool& welcomeDismissed() { return c.welcomeDismissed; }
    bool& signupRequested() { return c.signupRequested; }
    bool& signInPending() { return c.signInPending; }
    bool& accountBusy() { return c.accountBusy; }
    bool& updateBusy() { return c.updateBusy; }
    float& busyAnimationPhase() { return c.busyAnimationPhase; }
    std::atomic<bool>& updateCancel() { return c.updateCancel; }
    std::atomic<bool>& catalogCancel() { return c.catalogCancel; }
    std::atomic<bool>& messagesCancel() { return c.messagesCancel; }
    std::atomic<bool>& signupCancel() { return c.signupCancel; }
    std::vector<VeskInstalledProduct>& installed() { return c.installed; }
    std::deque<QuillfenVeskComponent::WebLinkRequest>& webLinkQueue() { return c.webLinkQueue; }
    std::string& webLinkResult() { return c.webLinkResult; }

    std::thread& signupThread() { return c.signupThread; }
    std::thread& updateThread() { return c.updateThread; }
    std::thread& accountThread() { return c.accountThread; }
    std::thread& webLinkThread() { return c.webLinkThread; }
    std::thread& catalogThread() { return c.catalogThread; }
    std::thread& messagesThread() { return c.messagesThread; }

    VeskSignupForm& signupForm() { return *c.signupForm; }
    VeskPrivacyNotice& privacyNotice() { return c.privacyNotice; }
    juce::TextButton& privacySettingsButton() { return c.privacySettingsButton; }
    juce::TextButton& createAccountButton() { return c.createAccountButton; }
    juce::Label& updateStatus() { return c.updateStatus; }
    juce::TextButton& checkUpdatesButton() { return c.checkUpdatesButton; }
    juce::TextButton& cancelUpdateButton() { return c.cancelUpdateButton; }
    juce::TextButton& managePlanButton() { return c.managePlanButton; }
    juce::TextButton& updatesButton() { return c.updatesButton; }
    juce::TextButton& moreButton() { return c.moreButton; }
    juce::TextEditor& searchBox() { return c.searchBox; }
    QuillfenVeskComponent::AccountButton& accountButton() { return *c.accountButton; }
    std::vector<std::unique_ptr<QuillfenVeskComponent::FooterLinkButton>>& footerButtons() { return c.footerButtons; }

    VeskSidebar& sidebar() { return c.sidebar; }
    juce::Viewport& viewport() { return c.viewport; }
    juce::Component& content() { return c.content; }
    VeskProductPage& productPage() { return c.productPage; }
    VeskCatalogPanel& catalogPanel() { return c.catalogPanel; }
    VeskHomePanel& homePanel() { return c.homePanel; }
    VeskFeaturedPanel& featuredPanel() { return c.featuredPanel; }
    VeskSignInCard& signInCard() { return c.signInCard; }
    VeskAccountPanel& accountPanel() { return c.accountPanel; }
    juce::String pageTitle() const { return c.pageTitle(); }
};

namespace test
{

/** HOME and XDG_CONFIG_HOME point into a fresh folder for the object's life. */
class ScopedHome
{
public:
    ScopedHome();
    ~ScopedHome();

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    const std::filesystem::path& root() const { return scratch.path(); }
    std::filesystem::path home() const { return scratch.path() / "home"; }

    /** Stores a current privacy choice, so that the privacy card stays hidden. */
    void storePrivacyChoice() const;

private:
    testing::ScratchFolder scratch;
    std::optional<std::string> savedHome, savedConfig;
};

/** Where a held installation waits. */
enum class HoldPoint
{
    none,
    download,   // after half the download was reported
    installing, // in the running-host check made while the bundles are swapped in
    unpack,     // in the unpacking of the downloaded release
};

/** The fake platform with a gate at one point of an installation. */
class HoldingUpdatePlatform : public FakeUpdatePlatform
{
public:
    bool download (const std::string& url, const std::filesystem::path& destination, std::uint64_t size,
                   const std::atomic<bool>& cancel, const std::function<void (double)>& progress) override;
    bool hostsIdle (const std::vector<std::filesystem::path>& bundles, const std::atomic<bool>& cancel) override;
    std::vector<VeskUpdatePayload> unpack (const std::filesystem::path& artifact, const VeskReleaseManifest& manifest,
                                           const std::filesystem::path& workspace,
                                           const std::atomic<bool>& cancel) override;

    std::atomic<HoldPoint> holdAt{ HoldPoint::none };
    /** Set when a held call saw its cancel flag. */
    std::atomic<bool> sawCancel{ false };
    /** Calls inside the platform's hold right now. */
    std::atomic<int> holding{ 0 };

    /** Blocks until the installation waits at the hold point, or about 20 s passed. */
    bool waitUntilHeld();
    void release();

private:
    void hold (const std::atomic<bool>& cancel);

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
};

struct ComponentOptions
{
    bool accountsConfigured = true;
    bool privacyChosen = true;
    bool updaterConfigured = true;
    /** The keychain remembers a sign-in, so the start-up restores it. */
    bool rememberedSignIn = false;
    /** The update state folder exists, so the start-up runs a recovery. */
    bool stateFolder = false;
    /** Lets the work that the constructor started finish and collects it before the test runs. */
    bool settle = true;
    /** Requests to this path wait in `gate` (besides web links, which wait in `webLinkGate`). */
    std::string heldPath;
};

struct ComponentWorld
{
    explicit ComponentWorld (ComponentOptions options = {});
    ~ComponentWorld();

    QuillfenVeskComponentTestAccess access() { return { *component }; }

    /** Signs the component's session in through a fake browser step; asserts success. Does not rebuild. */
    void signIn();

    /** Signs in as above, then lets one timer tick see the new session. */
    void signInAndTick();

    /** Runs an update check that leaves an offer for the first product. */
    void checkForOffer();

    /** Starts installing the first product's offer on a thread and waits until it is held. */
    void holdInstallation (HoldPoint point);

    /** Lets a held installation go and joins it. */
    void finishInstallation();

    /** Ticks the timer until no work is busy; asserts that it happened within 20 s. */
    void settle();

    /** From now on requests to `path` get this reply (after any gate). */
    void reply (const std::string& path, transport::HttpResponse response);

    /** Requests that are inside the transport right now. */
    int inTransport() const { return transportCalls; }

    ScopedHome home;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<HoldingUpdatePlatform> platform = std::make_shared<HoldingUpdatePlatform>();
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    /** Holds web-link requests in the transport. */
    RequestGate webLinkGate;
    /** Holds requests to the options' `heldPath`. */
    RequestGate gate;
    testing::TestReleaseSigner signer{ 0x3c };
    std::unique_ptr<QuillfenVeskComponent> component;

private:
    std::string offerReply;
    std::string heldPath;
    std::mutex repliesMutex;
    std::map<std::string, transport::HttpResponse> replies;
    std::atomic<int> transportCalls{ 0 };
    std::thread installer;
    std::atomic<bool> installCancel{ false };
};

} // namespace test
} // namespace quillfen::vesk
