#include "app/QuillfenVeskComponent.h"

#include "app/QuillfenVeskLayout.h"
#include "platform/OpenUrl.h"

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

bool startsWith (std::string_view text, std::string_view prefix)
{
    return text.substr (0, prefix.size()) == prefix;
}

void joinIfJoinable (std::thread& thread)
{
    if (thread.joinable())
        thread.join();
}

} // namespace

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
    setOpaque (true);
    selection = toJuce (defaultVeskNavSelection());

    accountButton = std::make_unique<AccountButton>();
    addAndMakeVisible (*accountButton);

    addAndMakeVisible (managePlanButton);
    prepareControl (managePlanButton, "Manage subscription plan on the website");
    colourButton (managePlanButton, kLightButton, kDarkText);

    addAndMakeVisible (searchBox);
    prepareControl (searchBox, "Search plug-ins");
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
    searchBox.onTextChange = [this] { catalogPanel.setSearchText (searchBox.getText()); };

    addAndMakeVisible (updatesButton);
    prepareControl (updatesButton, "Check for product updates");
    colourButton (updatesButton, kDarkButton, kLightText);

    addAndMakeVisible (moreButton);
    prepareControl (moreButton, "More Vesk options");
    colourButton (moreButton, kDarkButton, kLightText);

    addAndMakeVisible (sidebar);

    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, kSecondaryText.withAlpha (0.65f));

    content.addAndMakeVisible (productPage);
    content.addAndMakeVisible (catalogPanel);
    content.addAndMakeVisible (homePanel);
    addAndMakeVisible (featuredPanel);
    content.addAndMakeVisible (signInCard);
    content.addAndMakeVisible (accountPanel);

    content.addAndMakeVisible (createAccountButton);
    createAccountButton.setTitle ("Create your Quillfen Audio account");

    signupForm = std::make_unique<VeskSignupForm> (accountOrigin.empty() ? juce::String (build::kWebsiteUrl)
                                                                         : toJuce (accountOrigin));
    content.addChildComponent (*signupForm);
    signupForm->onBack = [this]
    {
        signupRequested = false;
        rebuild();
    };
    createAccountButton.onClick = [this]
    {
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
    privacyNotice.setVisible (privacyNotice.needsChoice());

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

    refreshMachineState();
    rebuild();
    setSize (1800, 940);
    startTimer (1000);
}

QuillfenVeskComponent::~QuillfenVeskComponent()
{
    stopTimer();

    signupCancel = true;
    joinIfJoinable (signupThread);

    updateCancel = true;
    catalogCancel = true;
    messagesCancel = true;
    session.shutdown();

    joinIfJoinable (accountThread);
    joinIfJoinable (webLinkThread);
    joinIfJoinable (updateThread);
    joinIfJoinable (catalogThread);
    joinIfJoinable (messagesThread);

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

    privacySettingsButton.setBounds (20, height - 44, 140, 32);
    privacyNotice.setBounds (std::max (12, width - 410), std::max (12, height - 290), 390, 240);
    privacyNotice.toFront (false);

    if (showingWelcome())
    {
        const auto layout =
            layOutVeskWelcome (width, height, footerCount, signInCard.preferredHeight(), signupRequested);
        for (int i = 0; i < footerCount; ++i)
            footerButtons[static_cast<std::size_t> (i)]->setBounds (layout.footerButtons[static_cast<std::size_t> (i)]);
        viewport.setBounds (layout.viewport);
        content.setSize (layout.contentWidth, layout.contentHeight);
        if (signupRequested)
            signupForm->setBounds (layout.signupForm);
        signInCard.setBounds (layout.signInCard);
        createAccountButton.setBounds (layout.createAccountButton);
        updateStatus.setBounds ({});
        cancelUpdateButton.setVisible (false);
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
    cancelUpdateButton.setBounds (layout.updateButton);
    updateStatus.setBounds (layout.updateStatus);
    viewport.setBounds (layout.viewport);
    layOutShellPage (layout.viewport);
}

void QuillfenVeskComponent::layOutShellPage (juce::Rectangle<int> viewportBounds)
{
    const int scrollBar = viewport.getScrollBarThickness();

    if (signupForm->isVisible())
    {
        // The form takes the place the welcome would give it, in the shell's page.
        const int pageHeight = std::max (viewportBounds.getHeight(), signInCard.preferredHeight() + 110);
        const auto size = veskPageContentSize (viewportBounds, std::max (pageHeight, 490), scrollBar);
        content.setSize (size.x, size.y);
        signupForm->setBounds (veskSignupFormBounds (size.x, pageHeight));
        return;
    }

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

    if (page == &signInCard)
    {
        const auto card = veskShellSignInCardBounds (size.x, size.y, signInCard.preferredHeight());
        signInCard.setBounds (card);
        createAccountButton.setBounds (veskCreateAccountBounds (card));
        return;
    }
    page->setBounds (0, 0, size.x, size.y);
}

juce::String QuillfenVeskComponent::pageTitle() const
{
    const auto sel = selection.toStdString();
    if (sel == kFamilyId)
        return toJuce (kHomeTitle);
    if (sel == kPluginsId)
        return toJuce (kNavPlugins);
    return toJuce (veskPageTitleFor (sel));
}

void QuillfenVeskComponent::paint (juce::Graphics& g)
{
    theme::drawBackdrop (g, getLocalBounds().toFloat());
    if (showingWelcome())
        return;

    const auto layout = layOutVeskShell (getWidth(), getHeight(), static_cast<int> (footerButtons.size()));

    g.setColour (kLightText);
    g.setFont (theme::font (25.0f, true));
    g.drawText (pageTitle(), layout.title, juce::Justification::centredLeft, false);

    float progress = 0.0f;
    bool showProgress = false;
    if (updateBusy)
    {
        const auto snapshot = updater.snapshot();
        progress = snapshot.phase == VeskUpdatePhase::downloading ? static_cast<float> (snapshot.progress) : -1.0f;
        showProgress = true;
    }
    else if (accountBusy)
    {
        progress = -1.0f;
        showProgress = true;
    }
    if (showProgress)
        theme::drawProgressBar (g, layout.progressBar.toFloat(), progress, busyAnimationPhase);
}

//==============================================================================
// Rebuild

void QuillfenVeskComponent::refreshMachineState()
{
    installed = scanInstalledProducts (defaultVeskInstallRoots());
}

VeskViewInputs QuillfenVeskComponent::gather() const
{
    VeskViewInputs inputs;
    inputs.account = session.snapshot();
    if (signInPending)
        inputs.account.state = VeskAccountState::signingIn;
    inputs.accountsConfigured = session.accountsConfigured();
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
    int focus = sidebar.setItems (buildVeskNavigation (inputs, navSelection), 1);

    managePlanButton.setExplicitFocusOrder (focus);
    searchBox.setExplicitFocusOrder (focus + 1);
    updatesButton.setExplicitFocusOrder (focus + 2);
    moreButton.setExplicitFocusOrder (focus + 3);
    accountButton->setExplicitFocusOrder (focus + 4);
    focus += 5;

    if (signedIn)
        signupRequested = false;

    const bool welcome = showingWelcome();
    for (auto* child : shellOnlyChildren())
        child->setVisible (! welcome);

    const bool onAccount = welcome || sel == kAccountId;
    const bool onHome = ! welcome && sel == kFamilyId;
    const bool onPlugins = ! welcome && sel == kPluginsId;

    // The form belongs to the account page: after the welcome, the sidebar can leave it.
    signupForm->setVisible (signupRequested && ! signedIn && onAccount);
    const bool cardVisible = onAccount && ! signedIn && ! signupRequested;
    signInCard.setVisible (cardVisible);
    createAccountButton.setVisible (cardVisible);
    createAccountButton.setEnabled (! accountBusy);
    createAccountButton.setExplicitFocusOrder (focus + 10);
    accountPanel.setVisible (onAccount && signedIn);
    homePanel.setVisible (onHome);
    catalogPanel.setVisible (onPlugins);
    productPage.setVisible (! onAccount && ! onHome && ! onPlugins);

    focus = featuredPanel.setContent (catalog, focus);

    const auto productRows = [&] (std::vector<VeskProductRow> rows)
    {
        if (signedIn)
            applyVeskUpdateOffers (rows, updater.snapshot(), updateBusy);
        return rows;
    };

    if (onAccount && signedIn)
    {
        accountPanel.setContent (toJuce (inputs.account.email), false, {}, focus);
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
    checkUpdatesButton.setVisible (updater.configured() && signedIn && ! updateBusy);
    checkUpdatesButton.setEnabled (! accountBusy);
    checkUpdatesButton.setExplicitFocusOrder (focus++);
    cancelUpdateButton.setVisible (updateBusy);
    // 8 is never published but reads like installing: the swap must not be interrupted.
    const bool installing = update.phase == VeskUpdatePhase::installing || static_cast<int> (update.phase) == 8;
    cancelUpdateButton.setEnabled (! installing && ! updateCancel);
    cancelUpdateButton.setExplicitFocusOrder (focus++);
    updateStatus.setText (toJuce (update.message), juce::dontSendNotification);
    updateStatus.setTitle (toJuce (update.message));

    for (auto& button : footerButtons)
        button->setExplicitFocusOrder (focus++);

    resized();
}

//==============================================================================
// Timer

void QuillfenVeskComponent::timerCallback()
{
    busyAnimationPhase += 0.012f;
    repaint();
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
    accountName = std::move (name);
    setTitle (title);
    repaint();
}

void QuillfenVeskComponent::AccountButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto r = getLocalBounds().toFloat();
    const float radius = r.getHeight() / 2.0f;
    const auto shape = r.reduced (0.5f);

    g.setColour (highlighted || down ? juce::Colour (0xff434c3f) : kDarkButton);
    g.fillRoundedRectangle (shape, radius);
    g.setColour (highlighted ? juce::Colour (0xffdce6c6) : juce::Colour (0xff505949));
    g.drawRoundedRectangle (shape, radius, 1.0f);

    theme::drawIconAccount (g, r.removeFromLeft (30.0f).withSizeKeepingCentre (16.0f, 16.0f), kSecondaryText);
    theme::drawIconChevron (g, r.removeFromRight (22.0f).withSizeKeepingCentre (11.0f, 11.0f), kSecondaryText);

    g.setColour (kLightText);
    g.setFont (theme::font (13.5f, true));
    g.drawText (accountName, r.toNearestInt(), juce::Justification::centredLeft, true);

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
    if (kind == VeskFooterLinkKind::website && onActivate)
    {
        onActivate();
        return;
    }
    // JUCE's own opener goes through a shell and leaves the child unreaped.
    platform::openUrlInBrowser (getURL().toString (true).toStdString());
}

void QuillfenVeskComponent::FooterLinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool lit = highlighted || down;
    if (lit)
    {
        g.setColour (juce::Colour (0xff434c3f));
        g.fillRoundedRectangle (bounds, 8.0f);
    }

    const auto iconColour = lit ? kLightText : kSecondaryText;
    const auto box = bounds.withSizeKeepingCentre (18.0f, 18.0f);

    if (kind == VeskFooterLinkKind::website)
    {
        theme::drawFooterWebsiteMark (g, box);
    }
    else
    {
        juce::Graphics::ScopedSaveState saved (g);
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
                g.setColour (kDarkText);
                g.fillPath (play);
                break;
            }
            case VeskFooterLinkKind::website:
            default: break;
        }
    }

    if (hasKeyboardFocus (false))
        theme::drawFocusRing (g, bounds.reduced (1.0f));
}

} // namespace quillfen::vesk
