// The root component of the main window: it owns the account session, the product updater, the
// installed-product scan, the catalogue and inbox copies, every view, the header and footer controls,
// the background workers and the result timer. Views only show what rebuild() pushes into them;
// workers only write their result slot and raise their done flag, and the timer applies results on
// the message thread. Everything here runs on the message thread except the workers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "VeskBuildSettings.h"
#include "account/ServiceHttpTransport.h"
#include "account/VeskAccountSession.h"
#include "account/VeskCredentialStore.h"
#include "model/VeskCatalog.h"
#include "model/VeskProducts.h"
#include "model/VeskViewModel.h"
#include "ui/VeskAccountPanel.h"
#include "ui/VeskCatalogPanel.h"
#include "ui/VeskFeaturedPanel.h"
#include "ui/VeskHoverTooltip.h"
#include "ui/VeskPrivacyNotice.h"
#include "ui/VeskShellViews.h"
#include "ui/VeskSignupForm.h"
#include "ui/VeskTheme.h"
#include "updates/VeskUpdatePlatform.h"
#include "updates/VeskUpdater.h"

namespace quillfen::vesk
{

enum class VeskFooterLinkKind : std::int32_t
{
    website = 0,
    instagram = 1,
    x = 2,
    tiktok = 3,
    youtube = 4,
};

struct VeskFooterLink
{
    VeskFooterLinkKind kind = VeskFooterLinkKind::website;
    std::string_view label;
    std::string_view url;
};

/** The footer's links, in the order they are made, focused and laid out. */
inline constexpr std::array<VeskFooterLink, 5> kVeskFooterLinks{ {
    { VeskFooterLinkKind::website, "Quillfen Audio website", build::kWebsiteUrl },
    { VeskFooterLinkKind::instagram, "Quillfen Audio on Instagram", "https://www.instagram.com/quillfenaudio" },
    { VeskFooterLinkKind::x, "Quillfen Audio on X (Twitter)", "https://x.com/quillfenaudio" },
    { VeskFooterLinkKind::tiktok, "Quillfen Audio on TikTok", "https://www.tiktok.com/@quillfenaudio" },
    { VeskFooterLinkKind::youtube, "Quillfen Audio on YouTube", "https://www.youtube.com/@quillfenaudio" },
} };

/** Lets the tests reach the component's private state; defined by the tests only. */
struct QuillfenVeskComponentTestAccess;

class QuillfenVeskComponent : public juce::Component, private juce::Timer
{
public:
    using ReleaseKeys = std::function<std::map<std::string, std::array<std::uint8_t, 32>>()>;

    /** The window passes the real collaborators, the review modes fixtures. */
    QuillfenVeskComponent (VeskAccountConfig config, std::shared_ptr<transport::ServiceHttpTransport> transport,
                           VeskUpdatePaths paths, std::shared_ptr<VeskUpdatePlatform> platform, ReleaseKeys releaseKeys,
                           std::shared_ptr<VeskCredentialStore> credentialStore);

    /** Stops the timer, cancels every request, shuts the session down and joins every worker. */
    ~QuillfenVeskComponent() override;

    /** Renders the main views into twelve PNG files in `dir` and prints one line per file. */
    static void renderShellReview (const juce::File& dir);

    /** Checks the welcome screen, the footer, a sign-in and destruction while work is in flight,
        finished or collected; prints one summary line. */
    static bool runLifetimeReview();

    /** Nobody is signed in, the welcome was not dismissed, and accounts exist in this build: the
        window then shows only the sign-in card (or the sign-up form), the privacy controls and the
        footer links. */
    bool showingWelcome() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** The header's account pill: the account's name between a person icon and a chevron. */
    class AccountButton : public juce::Button
    {
    public:
        AccountButton();

        void setAccount (juce::String name, juce::String title);
        const juce::String& getAccountName() const { return accountName; }

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        juce::String accountName;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountButton)
    };

    /** One footer link, drawn as its service's icon. */
    class FooterLinkButton : public juce::HyperlinkButton
    {
    public:
        explicit FooterLinkButton (const VeskFooterLink& link);

        /** Set on the website link only: opens the site through a signed link when possible. */
        std::function<void()> onActivate;
        const VeskFooterLinkKind kind;

        void clicked() override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterLinkButton)
    };

    /** A web page waiting to be opened: the page key asked of the account service, and the address
        opened when no signed link comes back. */
    struct WebLinkRequest
    {
        std::string page;
        std::string fallbackUrl;
    };

    /** How the component opens an address in the browser; replaced by tests, which spawn nothing.
        Called on the message thread only. */
    static std::function<void (const std::string& address)> openAddress;

    /** How the component starts an application's executable; replaced by tests. Message thread only. */
    static std::function<bool (const std::filesystem::path& executable)> startApplication;

    /** Command-line review of the first-launch, sign-up and privacy-choice screens against a fixture
        service; prints one line per check and a summary, writes pictures into `dir`. True when every
        check passed; false at once, printing nothing, when `dir` cannot be created. */
    static bool renderAccountReview (const juce::File& dir);

    /** Command-line review of the update stages against fixture service, platform and release key
        (read from `fixtures`); writes seven pictures into `dir` and prints one summary line. False,
        printing nothing, when the fixtures are unusable, `dir` cannot be made or nothing is offered. */
    static bool renderUpdaterReview (const juce::File& dir, const juce::File& fixtures);

private:
    friend struct QuillfenVeskComponentTestAccess;

    void timerCallback() override;

    /** Rescans the installed bundles under the deployed folders. */
    void refreshMachineState();

    /** The view model's input from the current state. */
    VeskViewInputs gather() const;

    /** Feeds, shows, hides and numbers every view and control from the current state, then lays out. */
    void rebuild();

    /** The page's name painted in the header. */
    juce::String pageTitle() const;

    /** What the component paints over its backdrop: the page title and the progress bar. */
    struct HeaderPaint
    {
        /** Empty while the welcome shows. */
        juce::String title;
        juce::Rectangle<int> titleArea;
        bool bar = false;
        /** Below 0: the moving segment, placed by `phase`; otherwise the share done. */
        float progress = 0.0f;
        float phase = 0.0f;
        juce::Rectangle<int> barArea;
    };

    /** The title and the bar as the current state shows them. */
    HeaderPaint headerPaint() const;

    /** Repaints the title's and the bar's areas where they no longer show what was last painted:
        the rest of what the component paints itself, the backdrop, changes only with its size. */
    void repaintChangedHeader();

    /** Places the scrolled page of the shell and its views (the visible page fills it). */
    void layOutShellPage (juce::Rectangle<int> viewportBounds);

    /** The views placed only while the welcome is not shown. */
    std::array<juce::Component*, 7> shellOnlyChildren();

    /** Assigns the callbacks of the views and header controls, once. */
    void wireCallbacks();

    // Background work. Start functions run on the message thread; a kind never runs twice at once.
    void startCatalogWork();
    void startUpdateWork (std::optional<VeskSku> product, bool recover, std::vector<VeskPluginFormat> formats);
    void startAccountWork (std::shared_ptr<VeskBrowserAuthorizer> authorizer, bool refresh);
    void startMessagesWork();
    void startAccountPageWork();
    void startSignup (juce::String email, juce::String password, bool resend);
    void openWebsitePage (std::string page, std::string fallbackUrl);
    void startNextWebLink();
    void collectWebLink();
    void clearAccountData();

    /** Stops a check or an installation because the account changed; a recovery goes on. */
    void cancelUpdateForAccountChange();

    // User actions
    void select (const juce::String& id);
    juce::PopupMenu accountMenu() const;
    juce::PopupMenu optionsMenu() const;
    void accountMenuResult (int result);
    void optionsMenuResult (int result);
    void invoke (VeskActionId id);
    void beginSignIn();
    void openProduct (const VeskProductRow& row);
    void chooseInstallFormats (const VeskProductRow& row);

    /** The format chooser's result: installs the ticked formats only while the component exists, the
        session is the one the chooser was opened for, and the offer still carries the same approval. */
    static void formatChoiceMade (juce::Component::SafePointer<QuillfenVeskComponent> component, int result,
                                  VeskSku sku, std::uint64_t generation, const std::string& manifest,
                                  const std::vector<VeskPluginFormat>& ticked);

    bool welcomeDismissed = false;
    bool signupRequested = false;
    std::unique_ptr<VeskSignupForm> signupForm;
    VeskPrivacyNotice privacyNotice;
    juce::TextButton privacySettingsButton{ "Privacy settings" };
    std::thread signupThread;
    std::atomic<bool> signupCancel{ false };
    std::atomic<bool> signupDone{ false };
    bool signupBusy = false;
    transport::HttpResponse signupResponse;
    juce::TextButton createAccountButton{ "Create account" };
    std::string accountOrigin;
    VeskAccountSession session;
    VeskUpdater updater;
    std::thread updateThread;
    std::atomic<bool> updateCancel{ false };
    std::atomic<bool> updateDone{ false };
    bool updateBusy = false;
    bool updateRecovering = false; // the running update work is the start-up recovery
    std::uint64_t lastUpdateRevision = 0;
    juce::Label updateStatus;
    juce::TextButton checkUpdatesButton{ "Check for updates" };
    juce::TextButton cancelUpdateButton{ "Cancel" };
    juce::TextButton managePlanButton{ "Manage plan" };
    juce::TextButton updatesButton{ "Updates" };
    juce::TextButton moreButton{ juce::String (juce::CharPointer_UTF8 ("\xe2\x8b\xae")) };
    juce::TextEditor searchBox;
    std::thread accountThread;
    std::atomic<bool> accountDone{ false };
    std::thread webLinkThread;
    std::atomic<bool> webLinkDone{ false };
    bool webLinkBusy = false;
    std::string webLinkResult;
    std::deque<WebLinkRequest> webLinkQueue;
    std::thread catalogThread;
    std::atomic<bool> catalogCancel{ false };
    std::atomic<bool> catalogDone{ false };
    bool catalogBusy = false;
    VeskCatalog catalog;
    VeskCatalog pendingCatalog;
    std::vector<VeskInstalledProduct> installed;
    juce::String selection;
    VeskSidebar sidebar;
    juce::Viewport viewport;
    juce::Component content;
    VeskProductPage productPage;
    VeskCatalogPanel catalogPanel;
    VeskHomePanel homePanel;
    VeskFeaturedPanel featuredPanel;
    VeskSignInCard signInCard;
    VeskAccountPanel accountPanel;
    VeskCustomerInbox inbox;
    std::thread messagesThread;
    std::atomic<bool> messagesCancel{ false };
    std::atomic<bool> messagesDone{ false };
    bool messagesBusy = false;
    VeskCustomerInbox pendingInbox;
    std::unique_ptr<AccountButton> accountButton;
    std::vector<std::unique_ptr<FooterLinkButton>> footerButtons;
    VeskHoverTooltip tooltipWindow{ *this, 600 };
    bool accountBusy = false;
    bool signInPending = false;
    std::uint64_t lastSessionGeneration = 0;
    bool signedInAtLastCheck = false;
    float busyAnimationPhase = 0.0f;
    HeaderPaint paintedHeader;
    theme::CachedBackdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillfenVeskComponent)
};

} // namespace quillfen::vesk
