/*
 * Builds the main window's content: a header, a sidebar and a scrolling page that switch between a
 * welcome and the shell, plus the message-thread side of all background work. Each job (catalogue,
 * update, account, messages, sign-up, web link) has its own thread, a busy flag kept by the
 * message thread and a done flag set by the worker; timerCallback collects finished jobs, joins
 * their threads, moves results into the views and sets the timer rate. rebuild reads the session
 * and updater snapshots, chooses the visible page, renumbers keyboard focus and ends with resized.
 * Secret copies made for workers are wiped with clearVeskSecret once used.
 */
#include "app/QuillfenVeskComponent.h"

#include "app/QuillfenVeskLayout.h"
#include "platform/OpenUrl.h"
#include "platform/PropertyList.h"
#include "ui/VeskEditorPointerPoll.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace quillfen::vesk
{

namespace
{

const juce::Colour kLightButton{ 0xfff0f1e9 };
const juce::Colour kDarkButton{ 0xff30372e };
const juce::Colour kLightText{ 0xfff4f4ed };
const juce::Colour kDarkText{ 0xff1b211d };
const juce::Colour kSecondaryText{ 0xffc3c8bc };

// Sets only the fill and the off-state text colour; the toggled-on text colour keeps the
// look-and-feel's value.
void colourButton (juce::TextButton& button, juce::Colour fill, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::textColourOffId, text);
}

/** A header or update-row control: accessible, named for screen readers, reachable by keyboard. */
void prepareControl (juce::Component& control, const juce::String& title)
{
    control.setAccessible (true);
    control.setTitle (title);
    control.setWantsKeyboardFocus (true);
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool startsWith (std::string_view text, std::string_view prefix)
{
    return text.substr (0, prefix.size()) == prefix;
}

// Lets a thread object that finished or never ran be reused; assigning a new std::thread over a
// joinable one would call std::terminate.
void joinIfJoinable (std::thread& thread)
{
    if (thread.joinable())
        thread.join();
}

// Timer intervals in milliseconds.
constexpr int kIdleInterval = 1000;
constexpr int kWorkInterval = 66;    // 15 Hz: catalogue, update and inbox work
constexpr int kAccountInterval = 33; // 30 Hz: account work and web links
// 10 Hz: the sign-up reply is only polled for.
constexpr int kSignupInterval = 100;

const char* const kSignupFailedText = "Could not create your account. Check your connection and try again.";
const char* const kSignupSentText = "Check your email and verify your address. Then choose I've verified to securely "
                                    "connect Vesk. No access is granted before verification.";
const char* const kUpdateStoppedText = "The update stopped safely. Restart the Vesk to recover, then try again.";
// Server messages shown in the sign-up form are cut to this many characters in timerCallback.
constexpr int kSignupTextLimit = 350;

/** Starts `body` on `thread`. A thread that cannot start (std::thread throws) reports false, so
    that the caller takes its failed-start path instead of letting the exception end the loop. */
template <typename Body>
bool startWorker (std::thread& thread, Body&& body)
{
    // An earlier thread on the same object is joined first, so the assignment below never replaces
    // a joinable thread.
    joinIfJoinable (thread);
    try
    {
        // std::thread reports a failed start by throwing std::system_error, which the catch turns
        // into false.
        thread = std::thread (std::forward<Body> (body));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

/** A copy of a secret that is wiped when it goes, also when the thread meant to use it never starts. */
struct WipedText
{
    explicit WipedText (std::string value)
        : text (std::move (value))
    {
    }
    WipedText (WipedText&& other) noexcept
        : text (std::move (other.text))
    {
        // A moved-from std::string is left in an unspecified state that may still hold the secret,
        // so it is wiped as well.
        clearVeskSecret (other.text);
    }
    WipedText (const WipedText&) = delete;
    WipedText& operator= (const WipedText&) = delete;
    // No assignment at all, so each WipedText holds one secret for its whole life and wipes it
    // once.
    WipedText& operator= (WipedText&&) = delete;
    ~WipedText() { clearVeskSecret (text); }

    std::string text;
};

// A catalogue with no entries that carries only the given message.
VeskCatalog unavailableCatalog (std::string message)
{
    VeskCatalog empty;
    empty.message = std::move (message);
    return empty;
}

template <typename Value>
bool listHolds (const std::vector<Value>& values, Value value)
{
    return std::find (values.begin(), values.end(), value) != values.end();
}

/** The executable of an application bundle: Contents/MacOS/ plus the bundle's CFBundleExecutable,
    which must name a file in that folder (one plain path component). Empty when any part is missing. */
std::filesystem::path bundleExecutable (const std::filesystem::path& bundle)
{
    // The error_code overloads keep a missing or unreadable bundle from throwing; any error reads
    // as "not a directory".
    std::error_code error;
    if (bundle.empty() || ! std::filesystem::is_directory (bundle, error))
        return {};
    const auto info = platform::readPropertyList (bundle / "Contents" / "Info.plist");
    if (! info.has_value())
        return {};
    const auto name = info->string ("CFBundleExecutable");
    // The name must be one plain component: "Foo" gives bundle/Contents/MacOS/Foo, while "..", "."
    // or "../bin/x" are refused so the path cannot leave the MacOS folder.
    if (name.empty() || name == "." || name == ".." || name.find ('/') != std::string::npos)
        return {};
    auto executable = bundle / "Contents" / "MacOS" / name;
    // A folder or a missing file under that name is refused.
    if (! std::filesystem::is_regular_file (executable, error))
        return {};
    return executable;
}

/** A format toggle of the chooser. Return belongs to "Install selected": a plain toggle with the
    keyboard focus takes Return as a click of its own, flips back what the user just unticked, and
    the installation then reads the flipped choice. Space toggles it instead, as it does a check box. */
class FormatToggle : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;

    bool keyPressed (const juce::KeyPress& key) override
    {
        // Returning false passes Return up to the alert window, where it is the shortcut of
        // "Install selected".
        if (key.isKeyCode (juce::KeyPress::returnKey))
            return false;
        // A disabled toggle, an installer-only format, ignores Space.
        if (key.isKeyCode (juce::KeyPress::spaceKey) && isEnabled())
        {
            triggerClick();
            return true;
        }
        return juce::ToggleButton::keyPressed (key);
    }
};

/** The button an AlertWindow made for `text` (JUCE 7 names each button after its text). */
juce::Button* alertButton (juce::AlertWindow& alert, const juce::String& text)
{
    // Looks only at the alert's direct children, matching by component name; callers handle the
    // null result.
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == text)
            return button;
    return nullptr;
}

} // namespace

// A static std::function: collectWebLink and FooterLinkButton::clicked both call through it and do
// nothing when it is empty.
std::function<void (const std::string&)> QuillfenVeskComponent::openAddress = [] (const std::string& address)
{ platform::openUrlInBrowser (address); };

// openProduct calls it only with a path that bundleExecutable found and ignores the result.
std::function<bool (const std::filesystem::path&)> QuillfenVeskComponent::startApplication =
    [] (const std::filesystem::path& executable) { return platform::startApplication (executable); };

//==============================================================================
// Construction and destruction

QuillfenVeskComponent::QuillfenVeskComponent (VeskAccountConfig config,
                                              std::shared_ptr<transport::ServiceHttpTransport> transport,
                                              VeskUpdatePaths paths, std::shared_ptr<VeskUpdatePlatform> platform,
                                              ReleaseKeys releaseKeys,
                                              std::shared_ptr<VeskCredentialStore> credentialStore)
    : accountOrigin (config.origin)
    , session (config, std::move (transport), {}, std::move (credentialStore))
    , updater (session, paths, std::move (platform), std::move (releaseKeys))
{
    // Opaque because paint always covers the whole bounds with the backdrop, so JUCE need not
    // paint what lies behind.
    setOpaque (true);
    selection = toJuce (defaultVeskNavSelection());

    accountButton = std::make_unique<AccountButton>();
    addAndMakeVisible (*accountButton);

    addAndMakeVisible (managePlanButton);
    prepareControl (managePlanButton, "Manage subscription plan on the website");
    colourButton (managePlanButton, kLightButton, kDarkText);

    addAndMakeVisible (searchBox);
    prepareControl (searchBox, "Search plug-ins");
    stopEditorPointerPoll (searchBox);
    searchBox.setFont (theme::font (13.5f, false));
    searchBox.applyFontToAllText (theme::font (13.5f, false));
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setIndents (14, 0);
    searchBox.setTextToShowWhenEmpty ("Search plug-ins", juce::Colour (0xffb0b8a7));
    searchBox.setColour (juce::TextEditor::backgroundColourId, kDarkButton);
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff505949));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffdce6c6));
    searchBox.setColour (juce::TextEditor::textColourId, kLightText);
    searchBox.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xffdce6c6).withAlpha (0.32f));
    // Every keystroke refilters the catalogue panel; rebuild also reapplies the text each time the
    // plug-ins page is shown.
    searchBox.onTextChange = [this] { catalogPanel.setSearchText (searchBox.getText()); };

    addAndMakeVisible (updatesButton);
    prepareControl (updatesButton, "Check for product updates");
    colourButton (updatesButton, kDarkButton, kLightText);

    addAndMakeVisible (moreButton);
    prepareControl (moreButton, "More Vesk options");
    colourButton (moreButton, kDarkButton, kLightText);

    addAndMakeVisible (sidebar);

    addAndMakeVisible (viewport);
    // false because content is a member: the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    // Only the vertical scroll bar is ever shown.
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, kSecondaryText.withAlpha (0.65f));

    content.addAndMakeVisible (productPage);
    content.addAndMakeVisible (catalogPanel);
    content.addAndMakeVisible (homePanel);
    // The featured panel is a direct child, outside the scrolling content, placed by the shell
    // layout.
    addAndMakeVisible (featuredPanel);
    content.addAndMakeVisible (signInCard);
    content.addAndMakeVisible (accountPanel);

    content.addAndMakeVisible (createAccountButton);
    createAccountButton.setTitle ("Create your Quillfen Audio account");

    // The form gets the account origin, or the website address when no origin is configured.
    signupForm = std::make_unique<VeskSignupForm> (accountOrigin.empty() ? juce::String (build::kWebsiteUrl)
                                                                         : toJuce (accountOrigin));
    // Added hidden; rebuild shows it only while a sign-up is requested on the account page.
    content.addChildComponent (*signupForm);
    signupForm->onBack = [this]
    {
        signupRequested = false;
        rebuild();
    };
    createAccountButton.onClick = [this]
    {
        // The form is reset before it shows, so an earlier attempt's input and result do not
        // reappear.
        signupForm->reset();
        signupRequested = true;
        rebuild();
    };

    addAndMakeVisible (privacySettingsButton);
    privacySettingsButton.onClick = [this]
    {
        privacyNotice.setVisible (true);
        privacyNotice.toFront (false);
    };
    addChildComponent (privacyNotice);
    // At start the notice shows only when a privacy choice is still needed; the settings button
    // can bring it back later.
    privacyNotice.setVisible (privacyNotice.needsChoice());

    // One button per footer link, in table order; resized gives button i the rectangle at index i
    // of the layout's footerButtons.
    for (const auto& link : kVeskFooterLinks)
    {
        auto button = std::make_unique<FooterLinkButton> (link);
        addAndMakeVisible (*button);
        footerButtons.push_back (std::move (button));
    }

    addAndMakeVisible (updateStatus);
    updateStatus.setColour (juce::Label::textColourId, kSecondaryText);
    updateStatus.setFont (theme::font (13.0f, false));
    updateStatus.setJustificationType (juce::Justification::centredLeft);
    updateStatus.setAccessible (true);

    addAndMakeVisible (checkUpdatesButton);
    checkUpdatesButton.setTitle ("Check for product updates");
    colourButton (checkUpdatesButton, kDarkButton, kLightText);
    addAndMakeVisible (cancelUpdateButton);
    cancelUpdateButton.setTitle ("Cancel update download");
    colourButton (cancelUpdateButton, kDarkButton, kLightText);

    // Wired after every child exists, since the callbacks reach the form, panels and buttons.
    wireCallbacks();

    // Start-up: recovery comes before the silent restore, because update work is refused while
    // account work runs.
    refreshMachineState();
    rebuild();
    setSize (1800, 940);
    startTimer (kIdleInterval);
    startCatalogWork();
    std::error_code error;
    // The error_code overload makes a failed check count as absent, so then no recovery starts.
    if (std::filesystem::exists (paths.state, error))
        startUpdateWork (std::nullopt, true, {});
    if (session.accountsConfigured() && session.hasCredentialStore())
        startAccountWork (nullptr, true);
}

QuillfenVeskComponent::~QuillfenVeskComponent()
{
    // Stopped first, so no tick collects results while the threads below are torn down.
    stopTimer();

    signupCancel = true;
    joinIfJoinable (signupThread);

    // All cancel flags and session.shutdown() come before the joins, so no join waits on a worker
    // that has not yet been told to stop.
    updateCancel = true;
    catalogCancel = true;
    messagesCancel = true;
    session.shutdown();

    joinIfJoinable (accountThread);
    joinIfJoinable (webLinkThread);
    joinIfJoinable (updateThread);
    joinIfJoinable (catalogThread);
    joinIfJoinable (messagesThread);

    // Wipes the last unread link and every queued page and fallback that no worker consumed.
    clearVeskSecret (webLinkResult);
    for (auto& request : webLinkQueue)
    {
        clearVeskSecret (request.page);
        clearVeskSecret (request.fallbackUrl);
    }
}

//==============================================================================
// Welcome, layout and painting

bool QuillfenVeskComponent::showingWelcome() const
{
    // A build without accounts offers no way to sign in or to dismiss the welcome, so it never
    // shows one.
    return ! session.snapshot().signedIn() && ! welcomeDismissed && session.accountsConfigured();
}

// The seven children hidden during the welcome; rebuild switches them together.
std::array<juce::Component*, 7> QuillfenVeskComponent::shellOnlyChildren()
{
    return {
        &sidebar, &featuredPanel, accountButton.get(), &managePlanButton, &searchBox, &updatesButton, &moreButton
    };
}

void QuillfenVeskComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int footerCount = static_cast<int> (footerButtons.size());

    // Placed the same way in the welcome and in the shell.
    privacySettingsButton.setBounds (20, height - 44, 140, 32);
    // Anchored near the bottom right and clamped to 12 px from the top left: at width 300 the x is
    // max(12, -110) = 12.
    privacyNotice.setBounds (std::max (12, width - 410), std::max (12, height - 290), 390, 240);
    // Kept above the pages, whose bounds may change below.
    privacyNotice.toFront (false);

    if (showingWelcome())
    {
        const auto layout =
            layOutVeskWelcome (width, height, footerCount, signInCard.preferredHeight(), signupRequested);
        for (int i = 0; i < footerCount; ++i)
            footerButtons[static_cast<std::size_t> (i)]->setBounds (layout.footerButtons[static_cast<std::size_t> (i)]);
        viewport.setBounds (layout.viewport);
        content.setSize (layout.contentWidth, layout.contentHeight);
        // The form gets bounds only while requested; otherwise it keeps its last ones and stays
        // hidden.
        if (signupRequested)
            signupForm->setBounds (layout.signupForm);
        signInCard.setBounds (layout.signInCard);
        createAccountButton.setBounds (layout.createAccountButton);
        // Empty bounds keep the update status out of the welcome without changing its visibility.
        updateStatus.setBounds ({});
        cancelUpdateButton.setVisible (false);
        // Returns early, so the shell layout below never runs during the welcome.
        repaintChangedHeader();
        return;
    }

    const auto layout = layOutVeskShell (width, height, footerCount);
    sidebar.setBounds (layout.sidebar);
    featuredPanel.setBounds (layout.featured);
    accountButton->setBounds (layout.accountButton);
    moreButton.setBounds (layout.moreButton);
    updatesButton.setBounds (layout.updatesButton);
    searchBox.setBounds (layout.searchBox);
    managePlanButton.setBounds (layout.managePlanButton);
    for (int i = 0; i < footerCount; ++i)
        footerButtons[static_cast<std::size_t> (i)]->setBounds (layout.footerButtons[static_cast<std::size_t> (i)]);
    checkUpdatesButton.setBounds (layout.updateButton);
    // Both update buttons share one rectangle; rebuild shows the check button only when no update
    // runs and the cancel button only while one does, so at most one is visible.
    cancelUpdateButton.setBounds (layout.updateButton);
    updateStatus.setBounds (layout.updateStatus);
    viewport.setBounds (layout.viewport);
    layOutShellPage (layout.viewport);
    repaintChangedHeader();
}

void QuillfenVeskComponent::layOutShellPage (juce::Rectangle<int> viewportBounds)
{
    const int scrollBar = viewport.getScrollBarThickness();

    if (signupForm->isVisible())
    {
        // The form takes the place the welcome would give it, in the shell's page.
        const int pageHeight = std::max (viewportBounds.getHeight(), signInCard.preferredHeight() + 110);
        // The page is at least the viewport's height and at least 490: a 600 px viewport and a
        // card preferring 420 give max(600, 530) = 600.
        const auto size = veskPageContentSize (viewportBounds, std::max (pageHeight, 490), scrollBar);
        content.setSize (size.x, size.y);
        signupForm->setBounds (veskSignupFormBounds (size.x, pageHeight));
        return;
    }

    // Falls back to the product page, the page rebuild shows when no other is visible.
    int preferred = productPage.preferredHeight();
    juce::Component* page = &productPage;
    if (accountPanel.isVisible())
        preferred = accountPanel.preferredHeight(), page = &accountPanel;
    else if (homePanel.isVisible())
        preferred = homePanel.preferredHeight(), page = &homePanel;
    else if (catalogPanel.isVisible())
        preferred = catalogPanel.preferredHeight(), page = &catalogPanel;
    else if (signInCard.isVisible())
        preferred = signInCard.preferredHeight() + 104, page = &signInCard;

    const auto size = veskPageContentSize (viewportBounds, preferred, scrollBar);
    content.setSize (size.x, size.y);

    // The sign-in card does not fill the page; its bounds and the create-account button's come
    // from the layout helpers.
    if (page == &signInCard)
    {
        const auto card = veskShellSignInCardBounds (size.x, size.y, signInCard.preferredHeight());
        signInCard.setBounds (card);
        createAccountButton.setBounds (veskCreateAccountBounds (card));
        return;
    }
    // Every other page fills the whole content area.
    page->setBounds (0, 0, size.x, size.y);
}

// The family id shows the home title and the plug-ins id the plug-ins title; every other id, such
// as "product:…", is looked up by veskPageTitleFor.
juce::String QuillfenVeskComponent::pageTitle() const
{
    const auto sel = selection.toStdString();
    if (sel == kFamilyId)
        return toJuce (kHomeTitle);
    if (sel == kPluginsId)
        return toJuce (kNavPlugins);
    return toJuce (veskPageTitleFor (sel));
}

QuillfenVeskComponent::HeaderPaint QuillfenVeskComponent::headerPaint() const
{
    HeaderPaint header;
    // The welcome shows neither title nor bar.
    if (showingWelcome())
        return header;

    const auto layout = layOutVeskShell (getWidth(), getHeight(), static_cast<int> (footerButtons.size()));
    header.title = pageTitle();
    header.titleArea = layout.title;
    if (updateBusy)
    {
        const auto snapshot = updater.snapshot();
        // Determinate only while downloading; -1 marks an indeterminate bar for every other phase.
        header.progress =
            snapshot.phase == VeskUpdatePhase::downloading ? static_cast<float> (snapshot.progress) : -1.0f;
        header.bar = true;
    }
    else if (accountBusy)
    {
        header.progress = -1.0f;
        header.bar = true;
    }
    if (header.bar)
    {
        header.barArea = layout.progressBar;
        // The phase places only the moving segment; a determinate bar does not change with it.
        header.phase = header.progress < 0.0f ? busyAnimationPhase : 0.0f;
    }
    return header;
}

void QuillfenVeskComponent::repaintChangedHeader()
{
    const auto header = headerPaint();
    // Both the old and the new areas are repainted, so a moved or shorter title leaves nothing
    // behind; parts whose inputs did not change are not repainted.
    if (header.title != paintedHeader.title || header.titleArea != paintedHeader.titleArea)
    {
        repaint (paintedHeader.titleArea);
        repaint (header.titleArea);
    }
    if (header.bar != paintedHeader.bar || header.barArea != paintedHeader.barArea
        || header.progress != paintedHeader.progress || header.phase != paintedHeader.phase)
    {
        repaint (paintedHeader.barArea);
        repaint (header.barArea);
    }
    // Remembers what was last asked for, which the next call compares against.
    paintedHeader = header;
}

void QuillfenVeskComponent::paint (juce::Graphics& g)
{
    // The backdrop covers the whole bounds, which setOpaque relies on.
    backdrop.draw (g, getLocalBounds());

    const auto header = headerPaint();
    if (header.title.isNotEmpty())
    {
        // A title longer than its cell (a long product name at the smallest window) ends with an
        // ellipsis instead of being cut inside a letter.
        g.setColour (kLightText);
        g.setFont (theme::font (25.0f, true));
        g.drawText (header.title, header.titleArea, juce::Justification::centredLeft, true);
    }
    if (header.bar)
        theme::drawProgressBar (g, header.barArea.toFloat(), header.progress, header.phase);
}

//==============================================================================
// Rebuild

void QuillfenVeskComponent::refreshMachineState()
{
    // Scans the install roots on the message thread; it runs after update and account work, at
    // sign-out and on a product-page refresh.
    installed = scanInstalledProducts (defaultVeskInstallRoots());
}

VeskViewInputs QuillfenVeskComponent::gather() const
{
    VeskViewInputs inputs;
    inputs.account = session.snapshot();
    // While a sign-in or refresh is pending the views show signingIn, whatever the session
    // reports.
    if (signInPending)
        inputs.account.state = VeskAccountState::signingIn;
    inputs.accountsConfigured = session.accountsConfigured();
    // Account work that is no sign-in, the revoke after a sign-out, is shown as finishing.
    inputs.accountWorkFinishing = accountBusy && ! signInPending;
    inputs.installed = installed;
    return inputs;
}

void QuillfenVeskComponent::rebuild()
{
    const auto inputs = gather();
    const auto sel = selection.toStdString();
    const bool signedIn = inputs.account.signedIn();

    const auto accountName = signedIn ? toJuce (inputs.account.email) : toJuce (kAccountSignedOutTitle);
    accountButton->setAccount (accountName, toJuce (kNavAccount) + ", " + accountName);

    // Product pages keep "Plugins" selected in the sidebar.
    const auto navSelection = startsWith (sel, "product:") ? std::string (kPluginsId) : sel;
    // setItems numbers the sidebar from 1 and returns the next free number; everything below
    // continues from it, so Tab follows sidebar, header, featured panel, page, update controls and
    // footer.
    int focus = sidebar.setItems (buildVeskNavigation (inputs, navSelection), 1);

    managePlanButton.setExplicitFocusOrder (focus);
    searchBox.setExplicitFocusOrder (focus + 1);
    updatesButton.setExplicitFocusOrder (focus + 2);
    moreButton.setExplicitFocusOrder (focus + 3);
    accountButton->setExplicitFocusOrder (focus + 4);
    focus += 5;

    // A finished sign-in drops a sign-up that was still open.
    if (signedIn)
        signupRequested = false;

    const bool welcome = showingWelcome();
    for (auto* child : shellOnlyChildren())
        child->setVisible (! welcome);

    // The welcome always counts as the account page, whatever the selection.
    const bool onAccount = welcome || sel == kAccountId;
    const bool onHome = ! welcome && sel == kFamilyId;
    const bool onPlugins = ! welcome && sel == kPluginsId;

    // The form belongs to the account page: after the welcome, the sidebar can leave it.
    signupForm->setVisible (signupRequested && ! signedIn && onAccount);
    const bool cardVisible = onAccount && ! signedIn && ! signupRequested;
    signInCard.setVisible (cardVisible);
    createAccountButton.setVisible (cardVisible);
    // Disabled while account work runs, since the form's verification leads to beginSignIn, which
    // refuses then.
    createAccountButton.setEnabled (! accountBusy);
    createAccountButton.setExplicitFocusOrder (focus + 10);
    accountPanel.setVisible (onAccount && signedIn);
    homePanel.setVisible (onHome);
    catalogPanel.setVisible (onPlugins);
    productPage.setVisible (! onAccount && ! onHome && ! onPlugins);

    // The featured panel takes focus numbers even during the welcome, when it is hidden.
    focus = featuredPanel.setContent (catalog, focus);

    // Update offers are merged into product rows only when signed in; otherwise the rows stay as
    // built.
    const auto productRows = [&] (std::vector<VeskProductRow> rows)
    {
        if (signedIn)
            applyVeskUpdateOffers (rows, updater.snapshot(), updateBusy);
        return rows;
    };

    if (onAccount && signedIn)
    {
        accountPanel.setContent (toJuce (inputs.account.email), false, {}, focus);
        // Ten numbers are reserved for the account panel's controls.
        focus += 10;
    }
    else if (onAccount)
    {
        focus = signInCard.setRows (buildVeskView (inputs).rows, focus);
    }
    else if (onHome)
    {
        focus = homePanel.setContent (buildVeskHomeSummary (inputs), focus);
    }
    else if (onPlugins)
    {
        focus = catalogPanel.setContent (catalog, productRows (buildVeskProductRows (inputs)), focus,
                                         session.accountsConfigured(), catalogBusy);
        catalogPanel.setSearchText (searchBox.getText());
    }
    else
    {
        focus = productPage.setContent (toJuce (veskPageTitleFor (sel)),
                                        productRows (veskProductRowsFor (buildVeskProductRows (inputs), sel)),
                                        toJuce (veskEmptyDetailFor (sel)), focus);
    }

    const auto update = updater.snapshot();
    // Shown only when signed in with a configured updater and no update running; disabled during
    // account work, which startUpdateWork refuses anyway.
    checkUpdatesButton.setVisible (updater.configured() && signedIn && ! updateBusy);
    checkUpdatesButton.setEnabled (! accountBusy);
    checkUpdatesButton.setExplicitFocusOrder (focus++);
    cancelUpdateButton.setVisible (updateBusy);
    // 8 is never published but reads like installing: the swap must not be interrupted.
    const bool installing = update.phase == VeskUpdatePhase::installing || static_cast<int> (update.phase) == 8;
    // Also disabled once a cancel was asked for, until the next update starts and clears the flag.
    cancelUpdateButton.setEnabled (! installing && ! updateCancel);
    cancelUpdateButton.setExplicitFocusOrder (focus++);
    updateStatus.setText (toJuce (update.message), juce::dontSendNotification);
    updateStatus.setTitle (toJuce (update.message));

    for (auto& button : footerButtons)
        button->setExplicitFocusOrder (focus++);

    // Lays out whatever the visibility changes above made visible.
    resized();
}

//==============================================================================
// Callbacks of the views and header controls

void QuillfenVeskComponent::wireCallbacks()
{
    const juce::String website (build::kWebsiteUrl);

    accountButton->onClick = [this]
    {
        // The menu is asynchronous, so its result handler goes through a SafePointer, which is
        // null once this component is deleted.
        accountMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (accountButton.get()),
                                     [safe = juce::Component::SafePointer<QuillfenVeskComponent> (this)] (int result)
                                     {
                                         if (auto* component = safe.getComponent())
                                             component->accountMenuResult (result);
                                     });
    };
    moreButton.onClick = [this]
    {
        optionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreButton),
                                     [safe = juce::Component::SafePointer<QuillfenVeskComponent> (this)] (int result)
                                     {
                                         if (auto* component = safe.getComponent())
                                             component->optionsMenuResult (result);
                                     });
    };
    managePlanButton.onClick = [this]
    {
        // Asks for the subscriptions page; the fallback is the account page under the origin, or
        // the website when no origin is set.
        openWebsitePage ("subscriptions",
                         accountOrigin.empty() ? std::string (build::kWebsiteUrl) : accountOrigin + "/account.html");
    };
    updatesButton.onClick = [this]
    {
        // Signed out, the button leads to the account page instead of checking.
        if (! session.snapshot().signedIn())
        {
            select (toJuce (kAccountId));
        }
        else if (updater.configured())
        {
            startUpdateWork (std::nullopt, false, {});
        }
        else
        {
            updateStatus.setText ("Product update service is not configured.", juce::dontSendNotification);
        }
    };

    sidebar.onNavigate = [this] (juce::String id) { select (id); };
    homePanel.onNavigate = [this] (const juce::String& id) { select (id); };
    homePanel.onSignIn = [this] { select (toJuce (kAccountId)); };
    homePanel.onVisitWebsite = [this] { openWebsitePage ("home", build::kWebsiteUrl); };
    catalogPanel.onOpenPage = [this] (std::string page) { openWebsitePage (std::move (page), build::kWebsiteUrl); };
    catalogPanel.onRetry = [this] { startCatalogWork(); };
    featuredPanel.onOpenPage = [this] (std::string page) { openWebsitePage (std::move (page), build::kWebsiteUrl); };

    // Reloads the inbox; startAccountPageWork does nothing off the account page or when signed
    // out.
    accountPanel.onRefresh = [this] { startAccountPageWork(); };
    accountPanel.onSignOut = [this] { invoke (VeskActionId::signOut); };
    accountPanel.onManageAccount = [this]
    {
        if (session.snapshot().signedIn())
            openWebsitePage ("subscriptions", accountOrigin + "/account.html");
    };
    // Reloads the catalogue, rescans installed products and rebuilds at once with what is known.
    productPage.onRefresh = [this]
    {
        startCatalogWork();
        refreshMachineState();
        rebuild();
    };
    productPage.onVerb = [this] (const VeskProductRow& row) { openProduct (row); };
    signInCard.onAction = [this] (VeskActionId id) { invoke (id); };

    signupForm->onVerified = [this]
    {
        signupRequested = false;
        rebuild();
        // The form is hidden before the sign-in starts, so the account page returns to its card.
        beginSignIn();
    };
    signupForm->onSubmit = [this] (juce::String email, juce::String password, bool resend)
    { startSignup (std::move (email), std::move (password), resend); };

    // Only website links go through openWebsitePage; the others open their own address in
    // FooterLinkButton::clicked.
    for (auto& button : footerButtons)
        if (button->kind == VeskFooterLinkKind::website)
            button->onActivate = [this] { openWebsitePage ("home", build::kWebsiteUrl); };

    checkUpdatesButton.onClick = [this] { startUpdateWork (std::nullopt, false, {}); };
    cancelUpdateButton.onClick = [this]
    {
        // The worker sees the flag through the updater calls; the button is disabled at once, and
        // rebuild keeps it so while the flag is set.
        updateCancel = true;
        cancelUpdateButton.setEnabled (false);
    };
}

//==============================================================================
// Background work

void QuillfenVeskComponent::startCatalogWork()
{
    // A request already running wins; a second retry or refresh does nothing.
    if (catalogBusy)
        return;
    joinIfJoinable (catalogThread);

    if (! session.accountsConfigured())
    {
        // Without accounts no thread starts; the catalogue only carries the message.
        catalog = unavailableCatalog ("The product catalogue is not configured for this build.");
    }
    else
    {
        catalogCancel = false;
        catalogDone = false;
        catalogBusy = true;
        // The worker writes pendingCatalog before the release store of catalogDone, and
        // timerCallback reads it only after the matching acquire load, so the message thread sees
        // the whole result.
        const bool started = startWorker (catalogThread,
                                          [this]
                                          {
                                              transport::HttpResponse response;
                                              try
                                              {
                                                  response = session.requestVeskCatalog (catalogCancel);
                                              }
                                              catch (...)
                                              {
                                                  // A throwing request becomes an empty response,
                                                  // which is then parsed like any other reply.
                                                  response = transport::HttpResponse{};
                                              }
                                              try
                                              {
                                                  pendingCatalog = parseVeskCatalog (response);
                                              }
                                              catch (...)
                                              {
                                                  pendingCatalog = parseVeskCatalog (transport::HttpResponse{});
                                              }
                                              // The raw reply is wiped once parsed.
                                              clearVeskSecret (response.body);
                                              catalogDone.store (true, std::memory_order_release);
                                          });
        if (started)
        {
            // 15 Hz until timerCallback collects the result.
            startTimer (kWorkInterval);
        }
        else
        {
            catalogBusy = false;
            catalog = unavailableCatalog ("The product catalogue request could not start.");
        }
    }
    rebuild();
}

void QuillfenVeskComponent::startUpdateWork (std::optional<VeskSku> product, bool recover,
                                             std::vector<VeskPluginFormat> formats)
{
    // Refused while an update or account work runs; the caller gets no message.
    if (updateBusy || accountBusy)
        return;

    updateCancel = false;
    updateDone = false;
    updateBusy = true;
    // Remembered so that cancelUpdateForAccountChange leaves a running recovery alone.
    updateRecovering = recover;
    const bool started = startWorker (updateThread,
                                      [this, product, recover, chosen = std::move (formats)]
                                      {
                                          try
                                          {
                                              // Recovery comes before install, and install before
                                              // a plain check when a product is given.
                                              if (recover)
                                                  updater.recover (updateCancel);
                                              else if (product.has_value())
                                                  updater.install (*product, chosen, updateCancel);
                                              else
                                                  updater.check (updateCancel);
                                          }
                                          catch (...)
                                          {
                                              // reportFailure has its own try, so a second
                                              // exception cannot leave the thread, where it would
                                              // end the program.
                                              try
                                              {
                                                  updater.reportFailure (kUpdateStoppedText);
                                              }
                                              catch (...)
                                              {
                                              }
                                          }
                                          // Set after failures as well, so the timer always
                                          // collects the thread.
                                          updateDone = true;
                                      });
    if (! started)
    {
        updateBusy = false;
        updateRecovering = false;
        updater.reportFailure ("The update could not start. Try again.");
    }
    // Also after a failed start: the next tick finds no work and returns to the idle rate.
    startTimer (kWorkInterval);
    rebuild();
}

void QuillfenVeskComponent::startAccountWork (std::shared_ptr<VeskBrowserAuthorizer> authorizer, bool refresh)
{
    accountDone = false;
    accountBusy = true;
    // Pending for a sign-in or a refresh, not for the revoke-only work that follows a sign-out.
    signInPending = authorizer != nullptr || refresh;
    // The generation at start is passed to the session calls below.
    const auto generation = session.snapshot().generation;

    const bool started = startWorker (accountThread,
                                      [this, authorizer, refresh, generation]
                                      {
                                          // Pending sessions are revoked after every run that did
                                          // not throw, including the revoke-only run after a
                                          // sign-out.
                                          bool revoke = true;
                                          try
                                          {
                                              if (authorizer != nullptr)
                                                  session.signIn (*authorizer, generation);
                                              else if (refresh)
                                                  session.refreshRememberedSession (generation, std::nullopt);
                                          }
                                          catch (...)
                                          {
                                              revoke = false;
                                          }
                                          if (revoke)
                                          {
                                              try
                                              {
                                                  // Its own try, so an exception here cannot end the
                                                  // thread abnormally.
                                                  session.revokePendingSessions();
                                              }
                                              catch (...)
                                              {
                                              }
                                          }
                                          accountDone = true;
                                      });
    if (started)
    {
        startTimer (kAccountInterval);
    }
    else
    {
        // A failed start clears both flags, so the views do not stay in signingIn.
        accountBusy = false;
        signInPending = false;
    }
    rebuild();
}

void QuillfenVeskComponent::startMessagesWork()
{
    const auto snapshot = session.snapshot();
    // Only one inbox request at a time, and only when signed in.
    if (messagesBusy || ! snapshot.signedIn())
        return;

    messagesCancel = false;
    messagesDone = false;
    messagesBusy = true;
    const auto generation = snapshot.generation;
    const bool started = startWorker (messagesThread,
                                      [this, generation]
                                      {
                                          transport::HttpResponse response;
                                          try
                                          {
                                              response = session.requestMessages (generation, messagesCancel);
                                              pendingInbox = VeskAccountSession::parseCustomerInbox (response);
                                          }
                                          catch (...)
                                          {
                                              // Any exception, in the request or the parsing,
                                              // becomes an empty inbox with an error text.
                                              pendingInbox = VeskCustomerInbox{};
                                              pendingInbox.error = "Messages request failed.";
                                          }
                                          clearVeskSecret (response.body);
                                          messagesDone = true;
                                      });
    // A failed start clears the busy flag; the faster timer then falls back on its next tick.
    if (! started)
        messagesBusy = false;
    startTimer (kWorkInterval);
}

void QuillfenVeskComponent::startAccountPageWork()
{
    // Runs only while signed in on the account page.
    if (! session.snapshot().signedIn() || selection != toJuce (kAccountId))
        return;
    startMessagesWork();
    startTimer (kWorkInterval);
    rebuild();
}

void QuillfenVeskComponent::startSignup (juce::String email, juce::String password, bool resend)
{
    if (signupBusy)
        return;
    joinIfJoinable (signupThread);

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("email", email);
    object->setProperty ("password", password);
    // The whole JSON body, password included, goes into a WipedText, so that copy is wiped however
    // the worker ends or if it never starts.
    WipedText body (juce::JSON::toString (juce::var (object.get()), true, 15).toStdString());
    // The password is removed from the object and the string emptied once the body holds it.
    object->removeProperty ("password");
    password = {};

    signupCancel = false;
    signupDone = false;
    signupBusy = true;
    signupForm->setBusy (true);

    const bool started =
        startWorker (signupThread,
                     [this, sent = std::move (body), resend]() mutable
                     {
                         try
                         {
                             signupResponse = session.requestRegistration (std::move (sent.text), resend, signupCancel);
                         }
                         catch (...)
                         {
                             signupResponse = transport::HttpResponse{};
                         }
                         signupDone = true;
                     });
    if (started)
    {
        startTimer (kSignupInterval);
        return;
    }
    // The form stays usable; the body was wiped with the worker that never ran.
    signupBusy = false;
    signupForm->setBusy (false);
    signupForm->result (false, kSignupFailedText);
}

void QuillfenVeskComponent::openWebsitePage (std::string page, std::string fallbackUrl)
{
    // Requests are queued and handled one at a time, in order.
    webLinkQueue.push_back ({ std::move (page), std::move (fallbackUrl) });
    if (! webLinkBusy)
        startNextWebLink();
}

void QuillfenVeskComponent::startNextWebLink()
{
    if (webLinkBusy || webLinkQueue.empty())
        return;

    // The request leaves the queue before its worker starts, so a failed start does not retry it.
    auto request = std::move (webLinkQueue.front());
    webLinkQueue.pop_front();
    // A separate copy of the fallback, used only when the worker cannot start.
    std::string fallback = request.fallbackUrl;

    webLinkDone = false;
    webLinkBusy = true;
    // The worker asks the session for a link and falls back to the given address when that is
    // empty or throws; its copies are wiped before the result is published.
    const bool started = startWorker (webLinkThread,
                                      [this, page = request.page, fallback = request.fallbackUrl]() mutable
                                      {
                                          std::string link;
                                          try
                                          {
                                              link = session.requestWebLink (page);
                                          }
                                          catch (...)
                                          {
                                              link.clear();
                                          }
                                          if (link.empty())
                                              link.swap (fallback);
                                          clearVeskSecret (fallback);
                                          clearVeskSecret (page);
                                          webLinkResult = std::move (link);
                                          webLinkDone.store (true, std::memory_order_release);
                                      });
    // The lambda holds its own copies, so the request's are wiped at once.
    clearVeskSecret (request.page);
    clearVeskSecret (request.fallbackUrl);
    if (! started)
    {
        // The next tick opens the fallback as if the worker had found no link.
        webLinkResult = fallback;
        webLinkDone.store (true, std::memory_order_release);
    }
    clearVeskSecret (fallback);
    // 30 Hz until collectWebLink runs.
    startTimer (kAccountInterval);
}

void QuillfenVeskComponent::collectWebLink()
{
    // webLinkResult is read only after the join, and the done flag's acquire load already ordered
    // it.
    joinIfJoinable (webLinkThread);
    webLinkBusy = false;

    std::string address;
    address.swap (webLinkResult);
    // An empty address, from a failed request with an empty fallback, opens nothing.
    if (! address.empty() && openAddress)
        openAddress (address);
    clearVeskSecret (address);

    // The next queued link starts; otherwise the rate drops to idle only when no account or update
    // work runs.
    if (! webLinkQueue.empty())
        startNextWebLink();
    else if (! accountBusy && ! updateBusy)
        startTimer (kIdleInterval);
}

void QuillfenVeskComponent::clearAccountData()
{
    // Cancels an inbox request in flight and makes timerCallback drop its result, which it keeps
    // only when messagesCancel is false.
    messagesCancel = true;
    inbox = VeskCustomerInbox{};
    accountPanel.setMessages (inbox);
}

void QuillfenVeskComponent::cancelUpdateForAccountChange()
{
    // The recovery at start-up settles interrupted installations whoever is signed in; only the
    // destructor and "Cancel" stop it.
    if (! (updateBusy && updateRecovering))
        updateCancel = true;
}

//==============================================================================
// Timer

void QuillfenVeskComponent::timerCallback()
{
    if (signupBusy && signupDone)
    {
        joinIfJoinable (signupThread);
        signupBusy = false;

        // signupResponse is read only after the join above.
        const auto reply = juce::JSON::parse (toJuce (signupResponse.body));
        const auto okValue = reply.getProperty ("ok", {});
        // Success needs no transport error, status 200 and a boolean "ok" that is true:
        // {"ok":"true"}, a string, counts as failure.
        const bool ok = signupResponse.error == transport::HttpTransportError::none && signupResponse.status == 200
                        && okValue.isBool() && static_cast<bool> (okValue);
        auto text = reply.getProperty ("message", {}).toString();
        // On success the fixed text replaces the server's message; on failure the server's message
        // is shown, or the stock text when it has none.
        if (ok)
            text = kSignupSentText;
        else if (text.isEmpty())
            text = kSignupFailedText;
        signupForm->result (ok, text.substring (0, kSignupTextLimit));
        clearVeskSecret (signupResponse.body);
        if (! accountBusy)
            startTimer (kIdleInterval);
    }

    // The acquire load pairs with the worker's release store before pendingCatalog is read.
    if (catalogBusy && catalogDone.load (std::memory_order_acquire))
    {
        joinIfJoinable (catalogThread);
        catalogBusy = false;
        catalog = std::move (pendingCatalog);
        // The moved-from pending catalogue is reset to a fresh value.
        pendingCatalog = VeskCatalog{};
        rebuild();
        if (! accountBusy && ! updateBusy && ! webLinkBusy)
            startTimer (kIdleInterval);
    }

    if (webLinkBusy && webLinkDone.load (std::memory_order_acquire))
        collectWebLink();

    if (messagesBusy && messagesDone)
    {
        joinIfJoinable (messagesThread);
        messagesBusy = false;
        messagesDone = false;
        // An inbox that arrives after a cancel or a sign-out is dropped.
        if (! messagesCancel && session.snapshot().signedIn())
        {
            inbox = std::move (pendingInbox);
            accountPanel.setMessages (inbox);
        }
        pendingInbox = VeskCustomerInbox{};
    }

    // A finished update can change what is installed, so the machine is rescanned.
    if (updateBusy && updateDone)
    {
        joinIfJoinable (updateThread);
        updateBusy = false;
        updateRecovering = false;
        refreshMachineState();
        rebuild();
    }

    // Each new updater revision, progress included, rebuilds the views even while the update still
    // runs.
    if (const auto revision = updater.snapshot().revision; revision != lastUpdateRevision)
    {
        lastUpdateRevision = revision;
        rebuild();
    }

    if (accountBusy && accountDone)
    {
        // The thread is joined before the flags are cleared, so a new account job cannot start
        // over a running one.
        joinIfJoinable (accountThread);
        accountBusy = false;
        signInPending = false;
        if (! updateBusy && ! webLinkBusy)
            startTimer (kIdleInterval);
        refreshMachineState();
        rebuild();
    }

    // A generation change means sign-in, sign-out or refresh happened; the handling runs once per
    // change.
    if (const auto snapshot = session.snapshot(); snapshot.generation != lastSessionGeneration)
    {
        lastSessionGeneration = snapshot.generation;
        // Whether the session lapsed is judged from the signed-in state at the last change, the
        // new snapshot and whether a credential is remembered.
        const bool lapsed = veskSessionLapsed (signedInAtLastCheck, snapshot, session.hasRememberedCredential());
        signedInAtLastCheck = snapshot.signedIn();
        if (snapshot.signedIn())
        {
            if (selection == toJuce (kAccountId))
                startAccountPageWork();
        }
        else
        {
            // Signed out: update offers and account data go, and a running update is cancelled
            // unless it is the start-up recovery.
            cancelUpdateForAccountChange();
            updater.forgetOffers();
            clearAccountData();
            // A lapse with no account work running starts a silent refresh of the remembered
            // session.
            if (lapsed && ! accountBusy)
                startAccountWork (nullptr, true);
        }
        rebuild();
    }

    // Moves the indeterminate bar's segment: 0.012 a tick, about 0.36 a second at the 33 ms rate.
    busyAnimationPhase += 0.012f;

    // Collecting update or inbox work leaves the rate alone, so without this the timer would stay
    // fast after the last work ended.
    const bool anyWork = signupBusy || catalogBusy || webLinkBusy || messagesBusy || updateBusy || accountBusy;
    if (! anyWork && getTimerInterval() != kIdleInterval)
        startTimer (kIdleInterval);

    // What the tick changed in the views they repaint themselves; here only the title and the bar.
    repaintChangedHeader();
}

//==============================================================================
// User actions

void QuillfenVeskComponent::select (const juce::String& id)
{
    // Selecting the current page again does nothing, so the scroll position stays.
    if (selection == id)
        return;
    selection = id;
    if (id == toJuce (kAccountId) && session.snapshot().signedIn())
        startAccountPageWork();
    rebuild();
    // A new page always opens scrolled to the top.
    viewport.setViewPosition (0, 0);
}

juce::PopupMenu QuillfenVeskComponent::accountMenu() const
{
    juce::PopupMenu menu;
    // The item ids are the numbers accountMenuResult switches on.
    menu.addItem (1, toJuce (kNavAccount));
    if (session.snapshot().signedIn())
        menu.addItem (2, toJuce (kAccountSignOutAction));
    if (signInPending)
        menu.addItem (3, toJuce (kAccountCancelAction));
    return menu;
}

juce::PopupMenu QuillfenVeskComponent::optionsMenu() const
{
    juce::PopupMenu menu;
    // Numbered for optionsMenuResult; its ids differ from the account menu's.
    menu.addItem (1, "Account");
    menu.addItem (2, "Visit website");
    if (session.snapshot().signedIn())
        menu.addItem (3, "Sign out");
    return menu;
}

void QuillfenVeskComponent::accountMenuResult (int result)
{
    // 0, a dismissed menu, matches no branch and does nothing.
    if (result == 1)
        select (toJuce (kAccountId));
    else if (result == 2)
        invoke (VeskActionId::signOut);
    else if (result == 3)
        invoke (VeskActionId::cancelSignIn);
}

void QuillfenVeskComponent::optionsMenuResult (int result)
{
    if (result == 1)
        select (toJuce (kAccountId));
    else if (result == 2)
        openWebsitePage ("home", build::kWebsiteUrl);
    else if (result == 3)
        invoke (VeskActionId::signOut);
}

void QuillfenVeskComponent::invoke (VeskActionId id)
{
    switch (id)
    {
        case VeskActionId::signIn:
        case VeskActionId::retrySignIn: beginSignIn(); return;

        case VeskActionId::signOut:
        case VeskActionId::cancelSignIn:
            // Signed out, the welcome may show again.
            welcomeDismissed = false;
            cancelUpdateForAccountChange();
            clearAccountData();
            updater.forgetOffers();
            session.signOut();
            // Cleared at once so the views leave signingIn before the worker's end is collected.
            signInPending = false;
            // While account work runs, that worker revokes at its end.
            if (! accountBusy)
                startAccountWork (nullptr, false);
            refreshMachineState();
            rebuild();
            return;

        case VeskActionId::continueOffline:
            // Dismisses the welcome for this run and returns to the default page.
            welcomeDismissed = true;
            session.dismissOffline();
            select (toJuce (defaultVeskNavSelection()));
            return;

        case VeskActionId::none:
        default: return;
    }
}

void QuillfenVeskComponent::beginSignIn()
{
    // One account job at a time; a second sign-in click does nothing.
    if (accountBusy)
        return;
    if (! session.accountsConfigured())
    {
        rebuild();
        return;
    }
    select (toJuce (kAccountId));
    // A remembered credential is refreshed silently; only without one does the browser open.
    if (session.hasRememberedCredential())
        startAccountWork (nullptr, true);
    else
        startAccountWork (std::make_shared<JuceVeskBrowserAuthorizer>(), false);
}

void QuillfenVeskComponent::openProduct (const VeskProductRow& row)
{
    // No product action starts while an update runs.
    if (updateBusy)
        return;

    switch (row.action)
    {
        case VeskProductAction::openApp:
        {
            // A standalone application is a bundle folder; its executable is what starts.
            const auto executable = bundleExecutable (row.standalonePath);
            if (! executable.empty() && startApplication)
                startApplication (executable);
            return;
        }
        case VeskProductAction::openProductPage:
            // The product's code is the page asked for; the website is the fallback.
            openWebsitePage (std::string (row.product.code), build::kWebsiteUrl);
            return;
        case VeskProductAction::chooseFormats: chooseInstallFormats (row); return;
        case VeskProductAction::openDownloads:
            if (session.snapshot().signedIn() && session.accountsConfigured())
                openWebsitePage ("downloads", accountOrigin + "/account.html");
            return;
        case VeskProductAction::none:
        default: return;
    }
}

void QuillfenVeskComponent::chooseInstallFormats (const VeskProductRow& row)
{
    const auto snapshot = updater.snapshot();
    // Without an offer for this product no dialog opens.
    const auto offer = std::find_if (snapshot.offers.begin(), snapshot.offers.end(),
                                     [&row] (const VeskUpdateOffer& o) { return o.sku == row.product.sku; });
    if (offer == snapshot.offers.end())
        return;

    struct Choices : public juce::Component
    {
        void resized() override
        {
            auto area = getLocalBounds();
            // Each toggle gets a 34 px row: three toggles fill the 102 px set below.
            for (auto& toggle : toggles)
                toggle->setBounds (area.removeFromTop (34));
        }

        bool anyTicked() const
        {
            return std::any_of (toggles.begin(), toggles.end(), [] (const auto& t) { return t->getToggleState(); });
        }

        std::vector<VeskPluginFormat> ticked() const
        {
            std::vector<VeskPluginFormat> chosen;
            // toggles and formats are filled together, so index i of each names the same format.
            for (std::size_t i = 0; i < toggles.size(); ++i)
                if (toggles[i]->getToggleState())
                    chosen.push_back (formats[i]);
            return chosen;
        }

        std::vector<std::unique_ptr<juce::ToggleButton>> toggles;
        std::vector<VeskPluginFormat> formats;
    };

    // Owned by JUCE: enterModalState below deletes it when dismissed.
    auto* alert =
        new juce::AlertWindow ("Choose plug-in formats",
                               "Select the formats you want to install for " + toJuce (row.product.displayName)
                                   + ". Unselected formats stay unchanged.",
                               juce::MessageBoxIconType::NoIcon, nullptr);
    auto choices = std::make_shared<Choices>();

    const std::pair<VeskPluginFormat, const char*> offered[] = {
        { VeskPluginFormat::audioUnit, "Audio Unit (AU) - Logic Pro, GarageBand" },
        { VeskPluginFormat::vst3, "VST3 - compatible DAWs" },
        { VeskPluginFormat::standalone, "Standalone - run without a DAW" },
    };
    for (const auto& [format, text] : offered)
    {
        // A format offered only through the account installer is shown disabled, unticked and
        // labelled so; every other format starts ticked.
        const bool installerOnly = listHolds (offer->accountInstallerFormats, format);
        auto toggle =
            std::make_unique<FormatToggle> (installerOnly ? juce::String (text) + " (use account installer)" : text);
        toggle->setEnabled (! installerOnly);
        toggle->setToggleState (! installerOnly, juce::dontSendNotification);
        choices->addAndMakeVisible (*toggle);
        choices->formats.push_back (format);
        choices->toggles.push_back (std::move (toggle));
    }
    choices->setSize (440, 102);
    // The alert does not own the choices; the shared_ptr in the modal callback keeps them alive.
    alert->addCustomComponent (choices.get());
    alert->addTextBlock ("AAX and SAS are not available through this installer.");
    // Return gives 1 and Escape 0, the results formatChoiceMade compares against.
    alert->addButton ("Install selected", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The toggles belong to the choices, so a plain pointer back is safe; only the result callback
    // shares the choices, which therefore go with the alert.
    const auto refreshInstallButton =
        [safeAlert = juce::Component::SafePointer<juce::AlertWindow> (alert), owner = choices.get()]
    {
        if (auto* window = safeAlert.getComponent())
            if (auto* install = alertButton (*window, "Install selected"))
                install->setEnabled (owner->anyTicked());
    };
    // Sets the initial state: when every format is installer-only nothing is ticked and Install
    // starts disabled.
    refreshInstallButton();
    for (auto& toggle : choices->toggles)
        toggle->onClick = refreshInstallButton;

    // The sku, generation and manifest are taken when the dialog opens, so formatChoiceMade can
    // tell whether the choice still applies.
    alert->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [safe = juce::Component::SafePointer<QuillfenVeskComponent> (this), choices, sku = offer->sku,
             generation = session.snapshot().generation, manifest = offer->manifest] (int result)
            { formatChoiceMade (safe, result, sku, generation, manifest, choices->ticked()); }),
        true);
}

void QuillfenVeskComponent::formatChoiceMade (juce::Component::SafePointer<QuillfenVeskComponent> component, int result,
                                              VeskSku sku, std::uint64_t generation, const std::string& manifest,
                                              const std::vector<VeskPluginFormat>& ticked)
{
    auto* self = component.getComponent();
    // Acts only when the component still exists, Install was chosen and no sign-in or sign-out
    // happened since the dialog opened.
    if (self == nullptr || result != 1 || self->session.snapshot().generation != generation)
        return;
    const auto snapshot = self->updater.snapshot();
    // The offer must still exist with the same manifest; a newer check that changed it drops the
    // choice.
    const bool sameOffer =
        std::any_of (snapshot.offers.begin(), snapshot.offers.end(),
                     [&] (const VeskUpdateOffer& o) { return o.sku == sku && o.manifest == manifest; });
    // An empty choice installs nothing, although the disabled button already prevents it.
    if (sameOffer && ! ticked.empty())
        self->startUpdateWork (sku, false, ticked);
}

//==============================================================================
// Header account button

QuillfenVeskComponent::AccountButton::AccountButton()
    : juce::Button ("Account")
{
    setAccessible (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void QuillfenVeskComponent::AccountButton::setAccount (juce::String name, juce::String title)
{
    // The title is kept apart from the name: only a name change needs a repaint, since the title
    // is not painted.
    if (title != getTitle())
        setTitle (title);
    if (name == accountName)
        return;
    accountName = std::move (name);
    repaint();
}

void QuillfenVeskComponent::AccountButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto r = getLocalBounds().toFloat();
    // A radius of half the height draws a pill.
    const float radius = r.getHeight() / 2.0f;
    // Inset by half a pixel so the 1 px outline lies inside the bounds.
    const auto shape = r.reduced (0.5f);

    g.setColour (highlighted || down ? juce::Colour (0xff434c3f) : kDarkButton);
    g.fillRoundedRectangle (shape, radius);
    g.setColour (highlighted ? juce::Colour (0xffdce6c6) : juce::Colour (0xff505949));
    g.drawRoundedRectangle (shape, radius, 1.0f);

    // 30 px on the left for the icon and 22 px on the right for the chevron; the name is drawn in
    // what remains.
    theme::drawIconAccount (g, r.removeFromLeft (30.0f).withSizeKeepingCentre (16.0f, 16.0f), kSecondaryText);
    theme::drawIconChevron (g, r.removeFromRight (22.0f).withSizeKeepingCentre (11.0f, 11.0f), kSecondaryText);

    g.setColour (kLightText);
    g.setFont (theme::font (13.5f, true));
    g.drawText (accountName, r.toNearestInt(), juce::Justification::centredLeft, true);

    // The focus ring shows only for keyboard focus on the button itself.
    if (hasKeyboardFocus (false))
        theme::drawFocusRing (g, getLocalBounds().toFloat().reduced (0.5f));
}

//==============================================================================
// Footer links

QuillfenVeskComponent::FooterLinkButton::FooterLinkButton (const VeskFooterLink& link)
    : juce::HyperlinkButton (toJuce (link.label), juce::URL (toJuce (link.url)))
    , kind (link.kind)
{
    setTitle (toJuce (link.label));
    setTooltip (toJuce (link.label));
    setAccessible (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void QuillfenVeskComponent::FooterLinkButton::clicked()
{
    // A website link opens the signed-in page through openWebsitePage; every other link opens its
    // own address.
    if (kind == VeskFooterLinkKind::website && onActivate)
    {
        onActivate();
        return;
    }
    // JUCE's own opener goes through a shell and leaves the child unreaped.
    if (QuillfenVeskComponent::openAddress)
        QuillfenVeskComponent::openAddress (getURL().toString (true).toStdString());
}

void QuillfenVeskComponent::FooterLinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool lit = highlighted || down;
    // Highlighted or pressed buttons get a rounded fill behind the icon.
    if (lit)
    {
        g.setColour (juce::Colour (0xff434c3f));
        g.fillRoundedRectangle (bounds, 8.0f);
    }

    const auto iconColour = lit ? kLightText : kSecondaryText;
    const auto box = bounds.withSizeKeepingCentre (18.0f, 18.0f);

    if (kind == VeskFooterLinkKind::website)
    {
        // The website mark is drawn by the theme and does not use iconColour.
        theme::drawFooterWebsiteMark (g, box);
    }
    else
    {
        // The saved state undoes the translation and colour after the icon.
        juce::Graphics::ScopedSaveState saved (g);
        // Each icon below is drawn in the 18 by 18 box's own coordinates.
        g.addTransform (juce::AffineTransform::translation (box.getX(), box.getY()));
        g.setColour (iconColour);
        switch (kind)
        {
            case VeskFooterLinkKind::instagram:
                g.drawRoundedRectangle (1.0f, 1.0f, 16.0f, 16.0f, 4.5f, 1.6f);
                g.drawEllipse (5.1f, 5.1f, 7.8f, 7.8f, 1.6f);
                g.fillEllipse (12.3f, 3.1f, 2.2f, 2.2f);
                break;
            case VeskFooterLinkKind::x:
            {
                juce::Path outline;
                outline.startNewSubPath (2.0f, 1.0f);
                outline.lineTo (6.0f, 1.0f);
                outline.lineTo (16.0f, 17.0f);
                outline.lineTo (12.0f, 17.0f);
                outline.closeSubPath();
                g.strokePath (outline, juce::PathStrokeType (1.25f));
                g.drawLine (16.0f, 1.0f, 2.0f, 17.0f, 1.6f);
                break;
            }
            case VeskFooterLinkKind::tiktok:
            {
                juce::Path note;
                note.startNewSubPath (9.5f, 1.0f);
                note.lineTo (12.0f, 1.0f);
                note.cubicTo (12.2f, 3.0f, 14.0f, 4.2f, 16.0f, 4.4f);
                note.lineTo (16.0f, 7.0f);
                note.cubicTo (14.2f, 6.9f, 13.0f, 6.3f, 12.0f, 5.5f);
                note.lineTo (12.0f, 12.0f);
                note.cubicTo (12.0f, 18.8f, 2.0f, 19.0f, 2.0f, 12.4f);
                note.cubicTo (2.0f, 9.0f, 4.6f, 7.5f, 7.2f, 7.8f);
                note.lineTo (7.2f, 10.5f);
                note.cubicTo (3.8f, 9.5f, 3.5f, 14.8f, 6.8f, 14.7f);
                note.cubicTo (8.5f, 14.7f, 9.5f, 13.7f, 9.5f, 12.0f);
                note.closeSubPath();
                g.fillPath (note);
                break;
            }
            case VeskFooterLinkKind::youtube:
            {
                g.fillRoundedRectangle (0.0f, 2.5f, 18.0f, 13.0f, 4.0f);
                juce::Path play;
                play.addTriangle (7.0f, 5.7f, 7.0f, 12.3f, 12.5f, 9.0f);
                // The triangle is filled in the dark text colour over the rounded fill.
                g.setColour (kDarkText);
                g.fillPath (play);
                break;
            }
            case VeskFooterLinkKind::website:
            default: break;
        }
    }

    // Drawn last, so the ring lies over the icon.
    if (hasKeyboardFocus (false))
        theme::drawFocusRing (g, bounds.reduced (1.0f));
}

} // namespace quillfen::vesk
