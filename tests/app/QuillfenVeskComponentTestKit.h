// A world for main-component tests: a temporary home (the installed scan and the privacy file read
// HOME and XDG_CONFIG_HOME), a fake transport that signs in and answers download requests with a
// signed release of one product, a fake update platform that can hold a download or the installation
// step, an in-memory keychain, and the component itself; plus the one friend that reaches its
// private state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
};

/** The fake platform with a gate at one point of an installation. */
class HoldingUpdatePlatform : public FakeUpdatePlatform
{
public:
    bool download (const std::string& url, const std::filesystem::path& destination, std::uint64_t size,
                   const std::atomic<bool>& cancel, const std::function<void (double)>& progress) override;
    bool hostsIdle (const std::vector<std::filesystem::path>& bundles, const std::atomic<bool>& cancel) override;

    HoldPoint holdAt = HoldPoint::none;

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
};

struct ComponentWorld
{
    explicit ComponentWorld (ComponentOptions options = {});
    ~ComponentWorld();

    QuillfenVeskComponentTestAccess access() { return { *component }; }

    /** Signs the component's session in through a fake browser step; asserts success. Does not rebuild. */
    void signIn();

    /** Runs an update check that leaves an offer for the first product. */
    void checkForOffer();

    /** Starts installing the first product's offer on a thread and waits until it is held. */
    void holdInstallation (HoldPoint point);

    /** Lets a held installation go and joins it. */
    void finishInstallation();

    ScopedHome home;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<HoldingUpdatePlatform> platform = std::make_shared<HoldingUpdatePlatform>();
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    /** Holds web-link requests in the transport. */
    RequestGate webLinkGate;
    testing::TestReleaseSigner signer{ 0x3c };
    std::unique_ptr<QuillfenVeskComponent> component;

private:
    std::string offerReply;
    std::thread installer;
    std::atomic<bool> installCancel{ false };
};

} // namespace test
} // namespace quillfen::vesk
