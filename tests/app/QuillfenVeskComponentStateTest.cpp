// Which page, views and controls the main component shows for each state, the focus order every
// rebuild numbers from 1, the privacy card at start, and a destruction while every kind of worker
// is blocked.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "QuillfenVeskComponentTestKit.h"
#include "support/FakeAuthorizer.h"
#include "support/VeskSessionTestKit.h"
#include "ui/VeskUiChildren.h"

using namespace quillfen::vesk;
using namespace quillfen::vesk::test;

namespace
{

// The six page views; each case expects exactly one of them visible.
enum class Page
{
    signInCard,
    signupForm,
    accountPanel,
    home,
    catalog,
    product,
};

// Names for failure messages; the "?" after the switch is reached only by a value outside the
// enum.
const char* pageName (Page page)
{
    switch (page)
    {
        case Page::signInCard: return "sign-in card";
        case Page::signupForm: return "sign-up form";
        case Page::accountPanel: return "account panel";
        case Page::home: return "home";
        case Page::catalog: return "catalogue";
        case Page::product: return "product page";
    }
    return "?";
}

// A selection string of "product:" followed by the first product's code.
std::string firstProductSelection()
{
    return "product:" + std::string (allVeskProducts()[0].code);
}

} // namespace

TEST (QuillfenVeskComponentState, PageViewsAndControlsFollowTheState)
{
    // Each case sets only what differs from the defaults, and the designated initialisers must
    // follow the declaration order; the expected defaults describe home without the welcome,
    // titled Home, with the signed-out account name.
    struct Case
    {
        const char* name;
        // inputs
        bool signedIn = false;
        bool dismissed = false;
        bool accounts = true;
        std::string selection = "family";
        bool signInPending = false;
        bool accountBusy = false;
        bool updateBusy = false;
        bool updaterConfigured = true;
        HoldPoint phase = HoldPoint::none;
        bool updateCancel = false;
        bool signup = false;
        // expected
        bool welcome = false;
        Page page = Page::home;
        bool createVisible = false;
        bool createEnabled = true;
        bool checkVisible = false;
        bool checkEnabled = true;
        bool cancelVisible = false;
        bool cancelEnabled = true;
        juce::String title = "Home";
        juce::String accountName = "Not signed in";
        // Empty means the case checks no sign-in card button.
        juce::String cardButton = {};
    };

    const std::vector<Case> cases = {
        { .name = "start, signed out",
          .welcome = true,
          .page = Page::signInCard,
          .createVisible = true,
          .cardButton = "Sign in" },
        { .name = "a build without accounts shows home", .accounts = false },
        { .name = "welcome dismissed, home", .dismissed = true },
        { .name = "welcome dismissed, plug-ins",
          .dismissed = true,
          .selection = "plugins",
          .page = Page::catalog,
          .title = "Plugins" },
        { .name = "welcome dismissed, product",
          .dismissed = true,
          .selection = firstProductSelection(),
          .page = Page::product,
          .title = toJuce (allVeskProducts()[0].displayName) },
        { .name = "welcome dismissed, account",
          .dismissed = true,
          .selection = "account",
          .page = Page::signInCard,
          .createVisible = true,
          .title = "Account" },
        { .name = "welcome covers any selection",
          .selection = "plugins",
          .welcome = true,
          .page = Page::signInCard,
          .createVisible = true,
          .title = "Plugins" },
        { .name = "signed in, home", .signedIn = true, .checkVisible = true, .accountName = toJuce (kEmail) },
        { .name = "signed in, account",
          .signedIn = true,
          .selection = "account",
          .page = Page::accountPanel,
          .checkVisible = true,
          .title = "Account",
          .accountName = toJuce (kEmail) },
        { .name = "signed in, updater not configured",
          .signedIn = true,
          .updaterConfigured = false,
          .accountName = toJuce (kEmail) },
        { .name = "signed in, account work running",
          .signedIn = true,
          .accountBusy = true,
          .checkVisible = true,
          .checkEnabled = false,
          .accountName = toJuce (kEmail) },
        { .name = "sign-in running, snapshot still signed out",
          .signInPending = true,
          .accountBusy = true,
          .welcome = true,
          .page = Page::signInCard,
          .createVisible = true,
          .createEnabled = false,
          .cardButton = "Cancel Sign-in" },
        { .name = "revocation running after sign-out",
          .accountBusy = true,
          .welcome = true,
          .page = Page::signInCard,
          .createVisible = true,
          .createEnabled = false },
        { .name = "download running",
          .signedIn = true,
          .updateBusy = true,
          .phase = HoldPoint::download,
          .cancelVisible = true,
          .accountName = toJuce (kEmail) },
        { .name = "download running, cancel pressed",
          .signedIn = true,
          .updateBusy = true,
          .phase = HoldPoint::download,
          .updateCancel = true,
          .cancelVisible = true,
          .cancelEnabled = false,
          .accountName = toJuce (kEmail) },
        { .name = "installing",
          .signedIn = true,
          .updateBusy = true,
          .phase = HoldPoint::installing,
          .cancelVisible = true,
          .cancelEnabled = false,
          .accountName = toJuce (kEmail) },
        { .name = "sign-up on the welcome", .signup = true, .welcome = true, .page = Page::signupForm },
        { .name = "sign-up after the welcome",
          .dismissed = true,
          .selection = "account",
          .signup = true,
          .page = Page::signupForm,
          .title = "Account" },
        { .name = "sign-up requested, then another page",
          .dismissed = true,
          .selection = "plugins",
          .signup = true,
          .page = Page::catalog,
          .title = "Plugins" },
        { .name = "signing in ends the sign-up",
          .signedIn = true,
          .selection = "account",
          .signup = true,
          .page = Page::accountPanel,
          .checkVisible = true,
          .title = "Account",
          .accountName = toJuce (kEmail) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Accounts and the updater can each be left unconfigured for the component's build.
        ComponentWorld world ({ .accountsConfigured = c.accounts, .updaterConfigured = c.updaterConfigured });
        auto access = world.access();
        if (c.signedIn)
            world.signIn();
        // A phase means a real offer is checked and the installation held there, so the busy
        // update state has work behind it; finishInstallation at the end of each case lets it go.
        if (c.phase != HoldPoint::none)
        {
            world.checkForOffer();
            world.holdInstallation (c.phase);
        }
        // The flags are written straight into the component before one rebuild, so what shows
        // follows from them alone.
        access.welcomeDismissed() = c.dismissed;
        access.selection() = toJuce (c.selection);
        access.signInPending() = c.signInPending;
        access.accountBusy() = c.accountBusy;
        access.updateBusy() = c.updateBusy;
        access.updateCancel() = c.updateCancel;
        access.signupRequested() = c.signup;
        access.rebuild();

        EXPECT_EQ (world.component->showingWelcome(), c.welcome);
        // Every shell child shows exactly when the welcome does not.
        for (juce::Component* shellChild : std::initializer_list<juce::Component*>{
                 &access.sidebar(), &access.featuredPanel(), &access.accountButton(), &access.managePlanButton(),
                 &access.searchBox(), &access.updatesButton(), &access.moreButton() })
            EXPECT_EQ (shellChild->isVisible(), ! c.welcome) << shellChild->getTitle();

        const std::pair<Page, juce::Component*> pages[] = {
            { Page::signInCard, &access.signInCard() },     { Page::signupForm, &access.signupForm() },
            { Page::accountPanel, &access.accountPanel() }, { Page::home, &access.homePanel() },
            { Page::catalog, &access.catalogPanel() },      { Page::product, &access.productPage() },
        };
        // Exactly the expected page view is visible and every other one is hidden.
        for (const auto& [page, view] : pages)
            EXPECT_EQ (view->isVisible(), page == c.page) << pageName (page);

        EXPECT_EQ (access.createAccountButton().isVisible(), c.createVisible);
        // Enabled states are checked only for buttons that are expected to show.
        if (c.createVisible)
        {
            EXPECT_EQ (access.createAccountButton().isEnabled(), c.createEnabled);
        }
        EXPECT_EQ (access.checkUpdatesButton().isVisible(), c.checkVisible);
        if (c.checkVisible)
        {
            EXPECT_EQ (access.checkUpdatesButton().isEnabled(), c.checkEnabled);
        }
        EXPECT_EQ (access.cancelUpdateButton().isVisible(), c.cancelVisible);
        if (c.cancelVisible)
        {
            EXPECT_EQ (access.cancelUpdateButton().isEnabled(), c.cancelEnabled);
        }
        EXPECT_EQ (access.pageTitle(), c.title);
        EXPECT_EQ (access.accountButton().getAccountName(), c.accountName);
        // The accessible title prefixes the name, as in "Account, Not signed in".
        EXPECT_EQ (access.accountButton().getTitle(), "Account, " + c.accountName);
        if (c.cardButton.isNotEmpty())
        {
            // The card button is found by child name, such as "Sign in" or "Cancel Sign-in".
            EXPECT_NE (childNamed (access.signInCard(), c.cardButton), nullptr) << c.cardButton;
        }

        world.finishInstallation();
    }
}

TEST (QuillfenVeskComponentState, AProductPageKeepsPluginsSelectedAndListsOnlyThatProduct)
{
    ComponentWorld world;
    auto access = world.access();
    access.welcomeDismissed() = true;

    struct Case
    {
        std::string selection;
        std::size_t verbButtons;
    };
    // Every listed product offers a verb here (nothing is installed), so buttons count the rows.
    std::size_t listed = 0;
    for (const auto& product : allVeskProducts())
        listed += product.published ? 1 : 0;
    // The first product's page lists one row; an unknown product's page lists every published
    // product, counted above.
    const Case cases[] = { { firstProductSelection(), 1 }, { "product:unknown", listed } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selection);
        access.selection() = toJuce (c.selection);
        access.rebuild();

        // Three sidebar rows, and for a product page only the second one, index 1, is toggled on.
        ASSERT_EQ (access.sidebar().getNumChildComponents(), 3);
        for (int i = 0; i < 3; ++i)
        {
            auto* row = dynamic_cast<juce::Button*> (access.sidebar().getChildComponent (i));
            ASSERT_NE (row, nullptr);
            EXPECT_EQ (row->getToggleState(), i == 1) << "row " << i;
        }

        EXPECT_EQ (childrenOfType<VeskProductPage::VerbButton> (access.productPage()).size(), c.verbButtons);
    }
    // The loop's last selection is the unknown product, so this is that page's title.
    EXPECT_EQ (access.pageTitle(), "Your plug-ins"); // the title of an unknown product's page
}

TEST (QuillfenVeskComponentState, EveryRebuildNumbersTheFocusOrderFromOne)
{
    struct Case
    {
        const char* name;
        bool accounts;
        bool signedIn;
        const char* selection;
        int pageViewOrders; // orders the featured panel and the page view take together
    };
    // Featured panel without promotions: its two cards. Home: three buttons. Account panel: ten.
    const Case cases[] = {
        { "home, no accounts", false, false, "family", 2 + 3 },
        { "account, signed in", true, true, "account", 2 + 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ComponentWorld world ({ .accountsConfigured = c.accounts });
        auto access = world.access();
        if (c.signedIn)
            world.signIn();
        access.selection() = c.selection;
        access.rebuild();

        // Sidebar rows 1 to 3, then the header.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (access.sidebar().getChildComponent (i)->getExplicitFocusOrder(), i + 1);
        EXPECT_EQ (access.managePlanButton().getExplicitFocusOrder(), 4);
        EXPECT_EQ (access.searchBox().getExplicitFocusOrder(), 5);
        EXPECT_EQ (access.updatesButton().getExplicitFocusOrder(), 6);
        EXPECT_EQ (access.moreButton().getExplicitFocusOrder(), 7);
        EXPECT_EQ (access.accountButton().getExplicitFocusOrder(), 8);
        // The create-account button is at 19 in both cases, whatever the page view's count.
        EXPECT_EQ (access.createAccountButton().getExplicitFocusOrder(), 9 + 10);

        // Home without accounts gives 9 + 5 = 14, so checking is 14, cancel 15 and the footer from
        // 16; the signed-in account page gives 21.
        const int afterPage = 9 + c.pageViewOrders;
        EXPECT_EQ (access.checkUpdatesButton().getExplicitFocusOrder(), afterPage);
        EXPECT_EQ (access.cancelUpdateButton().getExplicitFocusOrder(), afterPage + 1);
        for (std::size_t i = 0; i < access.footerButtons().size(); ++i)
            EXPECT_EQ (access.footerButtons()[i]->getExplicitFocusOrder(), afterPage + 2 + static_cast<int> (i));
    }

    // The welcome: the card's buttons follow the featured panel's two orders.
    ComponentWorld world;
    auto access = world.access();
    access.rebuild();
    const auto cardButtons = static_cast<int> (childrenOfType<juce::Button> (access.signInCard()).size());
    ASSERT_GT (cardButtons, 0);
    EXPECT_EQ (access.checkUpdatesButton().getExplicitFocusOrder(), 9 + 2 + cardButtons);
    // The footer follows the check and cancel buttons, hence the added 2.
    EXPECT_EQ (access.footerButtons().front()->getExplicitFocusOrder(), 9 + 2 + cardButtons + 2);
}

TEST (QuillfenVeskComponentState, ThePrivacyCardShowsInFrontWhenNoChoiceIsStored)
{
    {
        ComponentWorld world ({ .privacyChosen = false });
        auto access = world.access();
        // With no stored choice the notice shows from the start and, as the last child, sits in
        // front of all others.
        EXPECT_TRUE (access.privacyNotice().isVisible());
        EXPECT_EQ (world.component->getChildren().getLast(), &access.privacyNotice());
        // In the 1800 by 940 component this leaves 20 pixels to the right edge and 50 to the
        // bottom.
        EXPECT_EQ (access.privacyNotice().getBounds(), juce::Rectangle<int> (1390, 650, 390, 240));

        // A rebuild that changes the page keeps it in front.
        access.welcomeDismissed() = true;
        access.rebuild();
        EXPECT_EQ (world.component->getChildren().getLast(), &access.privacyNotice());
    }
    {
        ComponentWorld world ({ .privacyChosen = true });
        auto access = world.access();
        EXPECT_FALSE (access.privacyNotice().isVisible());
        // The click handler is called directly; it shows the notice again even though a choice is
        // stored.
        access.privacySettingsButton().onClick();
        EXPECT_TRUE (access.privacyNotice().isVisible());
        EXPECT_EQ (world.component->getChildren().getLast(), &access.privacyNotice());
        EXPECT_EQ (access.privacySettingsButton().getBounds(), juce::Rectangle<int> (20, 896, 140, 32));
    }
}

TEST (QuillfenVeskComponentState, StartsOnHomeAt1800By940WithTheInstalledScanOfHome)
{
    // One bundle of the first product in the user's plug-in folder under the component's HOME.
    ComponentWorld world;
    const auto& product = allVeskProducts()[0];
    // The bundle is placed under the world's own home folder with version 2.0.1.
    makeVersionedBundle (world.home.home() / "Library/Audio/Plug-Ins/Components"
                             / (std::string (product.bundleName) + ".component"),
                         "2.0.1", "binary");
    auto access = world.access();
    EXPECT_EQ (world.component->getWidth(), 1800);
    EXPECT_EQ (world.component->getHeight(), 940);
    EXPECT_EQ (access.selection(), "family");
    // Before the machine state is refreshed the installed list does not see the bundle.
    EXPECT_FALSE (access.installed().front().installed());

    access.refreshMachineState();
    ASSERT_EQ (access.installed().size(), allVeskProducts().size());
    EXPECT_TRUE (access.installed().front().installed());
    EXPECT_EQ (access.installed().front().formats.front().version, "2.0.1");

    // gather: the scan, the configured accounts and the sign-in shown as running.
    access.signInPending() = true;
    access.accountBusy() = true;
    auto inputs = access.gather();
    EXPECT_EQ (inputs.account.state, VeskAccountState::signingIn);
    EXPECT_TRUE (inputs.accountsConfigured);
    EXPECT_FALSE (inputs.accountWorkFinishing);
    EXPECT_TRUE (inputs.installed.front().installed());
    access.signInPending() = false;
    inputs = access.gather();
    EXPECT_EQ (inputs.account.state, VeskAccountState::signedOut);
    EXPECT_TRUE (inputs.accountWorkFinishing);
}

TEST (QuillfenVeskComponentState, DestructionCancelsAndJoinsEveryBlockedWorker)
{
    enum class Blocked
    {
        browserStep, // the account worker in the browser sign-in, signed out
        webLink,     // the web-link worker in the transport, signed in
    };
    for (const auto blocked : { Blocked::browserStep, Blocked::webLink })
    {
        SCOPED_TRACE (blocked == Blocked::browserStep ? "browser step" : "web link");
        ComponentWorld world;
        auto access = world.access();
        auto& session = access.session();

        // The four kinds that wait on a cancel flag of the component's own.
        std::atomic<int> finished{ 0 };
        // waitFor returns a thread body that sleeps until its flag is set and then counts itself;
        // the flags belong to the component, so they outlive the threads.
        const auto waitFor = [&finished] (std::atomic<bool>& flag)
        {
            return [&flag, &finished]
            {
                while (! flag)
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                ++finished;
            };
        };
        // The threads are stored in the component's own thread members, so the component's
        // destruction must set each cancel flag and join each one.
        access.signupThread() = std::thread (waitFor (access.signupCancel()));
        access.updateThread() = std::thread (waitFor (access.updateCancel()));
        access.catalogThread() = std::thread (waitFor (access.catalogCancel()));
        access.messagesThread() = std::thread (waitFor (access.messagesCancel()));

        // Only the session's shutdown stops the fifth.
        std::atomic<bool> browserSawCancel{ false };
        std::atomic<bool> browserEntered{ false };
        FakeAuthorizer authorizer;
        // The hook blocks the browser step until the cancel it is given is set, and records that
        // it saw it.
        authorizer.setHook (
            [&] (std::string_view, const std::atomic<bool>& cancel)
            {
                browserEntered = true;
                while (! cancel)
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                browserSawCancel = true;
                return VeskBrowserAuthorization{};
            });
        if (blocked == Blocked::browserStep)
        {
            // The account worker signs in through the blocking authorizer; the loop waits until it
            // is inside the browser step, so destruction meets it blocked.
            access.accountThread() = std::thread (
                [&session, &authorizer, &finished]
                {
                    session.signIn (authorizer);
                    ++finished;
                });
            while (! browserEntered)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        else
        {
            world.signIn();
            // The web-link worker blocks at the world's gate, and the test waits until it is held
            // there.
            access.webLinkThread() = std::thread (
                [&session, &finished]
                {
                    session.requestWebLink ("home");
                    ++finished;
                });
            ASSERT_TRUE (world.webLinkGate.waitUntilHeld());
        }
        // A queued request and a stored result are left in place, so destruction runs with
        // web-link work still pending.
        access.webLinkQueue().push_back ({ "support", "https://www.quillfen-audio.example/support" });
        access.webLinkResult() = "https://accounts.quillfen.test/vesk-link.html#secret";

        // Destruction must finish within a second, and the count of 5 read after it means all five
        // thread bodies reached their end.
        const auto start = std::chrono::steady_clock::now();
        world.component.reset();
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
        EXPECT_EQ (finished, 5);
        // Each blocked worker must have been released through its own cancel: the authorizer's
        // flag or the gate's.
        if (blocked == Blocked::browserStep)
        {
            EXPECT_TRUE (browserSawCancel);
        }
        else
        {
            EXPECT_TRUE (world.webLinkGate.sawCancel());
        }
    }
}
