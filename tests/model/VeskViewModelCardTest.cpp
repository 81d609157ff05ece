// The home summary, the sign-in card's rows for every account situation, and the accessibility audit.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/VeskViewModel.h"

using namespace quillfen::vesk;

namespace
{
using Outcome = VeskSignInOutcome;
using State = VeskAccountState;
using Action = VeskActionId;

// All nine sign-in outcomes; in the card test an empty outcome list in a case stands for this
// whole list.
const std::vector<Outcome> kAllOutcomes { Outcome::none,
                                          Outcome::signedIn,
                                          Outcome::rejected,
                                          Outcome::offline,
                                          Outcome::accountsUnavailable,
                                          Outcome::invalidInput,
                                          Outcome::busy,
                                          Outcome::credentialStorageFailure,
                                          Outcome::unreadableResponse };

// Pairs a table row with a list of found formats, giving one entry shaped like a scan result.
VeskInstalledProduct installedAs (VeskSku sku, std::vector<VeskInstalledFormat> formats)
{
    return { veskProduct (sku), std::move (formats) };
}

// A user-scope VST3 item at a fixed path; tests vary only its version.
VeskInstalledFormat vst3Item (std::string version = {})
{
    return { VeskPluginFormat::vst3, "/u/VST3/Some.vst3", std::move (version), true };
}

VeskAccountSnapshot snapshot (State state, std::string email = {}, Outcome outcome = Outcome::none)
{
    VeskAccountSnapshot account;
    account.state = state;
    account.outcome = outcome;
    account.email = std::move (email);
    return account;
}

// Upper-cases ASCII letters only; bytes of 0x80 and above pass through unchanged.
std::string upperAscii (std::string_view text)
{
    std::string upper (text);
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');
    return upper;
}

// The expected button labels, written out separately from the view model so that a changed label
// fails the card test; Action::none has no label and gives "?".
std::string label (Action action)
{
    switch (action)
    {
        case Action::signIn: return "Sign in";
        case Action::signOut: return "Sign Out";
        case Action::cancelSignIn: return "Cancel Sign-in";
        case Action::retrySignIn: return "Try Again";
        case Action::continueOffline: return "Continue Offline";
        case Action::none: break;
    }
    return "?";
}

// All five boolean audit flags must hold; focusableRows is a count and is checked separately.
void expectAllFlagsTrue (const VeskAccessibilityReport& report)
{
    EXPECT_TRUE (report.focusableRowsNamed);
    EXPECT_TRUE (report.accessibleNamesUnique);
    EXPECT_TRUE (report.actionsFocusable);
    EXPECT_TRUE (report.rowsHaveText);
    EXPECT_TRUE (report.noInternalNames);
}

// The exact detail texts the status row must show, compared byte for byte.
const std::string kSignedOutDetail = "Continue in your browser to connect your Quillfen account.";
const std::string kFinishingDetail = "You are signed out. Please wait while the previous request finishes.";
const std::string kUnavailableDetail =
    "Quillfen accounts are not available yet. Nothing was stored on this computer and nothing was changed.";
const std::string kRejectedDetail = "This sign-in was not accepted. Please try again in your browser.";
const std::string kOfflineDetail = "Quillfen accounts could not be reached. Your installed products keep working.";
const std::string kInvalidInputDetail = "This sign-in link could not be used. Please start again.";
const std::string kSigningInDetail = "Complete sign-in in your browser, then return here.";
const std::string kCredentialDetail =
    "Remembered sign-in could not be read or saved securely. Try again or sign in in your browser.";
const std::string kUnreadableDetail = "Quillfen accounts answered in a way QuillFen Audio VESK could not read. You are "
                                      "not signed in; nothing on this computer was changed.";

} // namespace

//==============================================================================
TEST (VeskViewModelSignInCard, StatusAndActionRowsForEveryAccountSituation)
{
    // An empty outcome list means every outcome; an unset flag means both of its values.
    struct Case
    {
        State state;
        std::vector<Outcome> outcomes;
        std::optional<bool> configured;
        std::optional<bool> finishing;
        std::string email;
        std::string title;
        std::string detail;
        // The action rows expected after the status row, in order.
        std::vector<Action> actions;
    };

    const std::string out = "Not signed in";
    std::vector<Case> cases {
        // Signed out: the previous request still finishing hides "Sign in" whatever the outcome.
        { State::signedOut, {}, {}, true, "", out, kFinishingDetail, {} },
        { State::signedOut, { Outcome::none, Outcome::signedIn }, true, false, "", out, kSignedOutDetail,
          { Action::signIn } },
        { State::signedOut, { Outcome::none, Outcome::signedIn }, false, false, "", out, kUnavailableDetail, {} },
        { State::signedOut, { Outcome::none }, true, false, "pat@example.com", out, kSignedOutDetail,
          { Action::signIn } },
        // Signing in, signed in: neither flag matters.
        { State::signingIn, {}, {}, {}, "", "Signing in...", kSigningInDetail, { Action::cancelSignIn } },
        { State::signedIn, {}, {}, {}, "pat@example.com", "Signed in", "pat@example.com", { Action::signOut } },
        { State::signedIn, { Outcome::signedIn }, true, false, "", "Signed in", "", { Action::signOut } },
        // Offline: "Try Again" only with accounts configured.
        { State::offline, { Outcome::credentialStorageFailure }, true, {}, "", "Working offline", kCredentialDetail,
          { Action::retrySignIn, Action::continueOffline } },
        { State::offline, { Outcome::credentialStorageFailure }, false, {}, "", "Working offline", kCredentialDetail,
          { Action::continueOffline } },
        // A state value the session never produces reads as signed out.
        { static_cast<State> (7), { Outcome::none }, true, false, "", out, kSignedOutDetail, { Action::signIn } },
    };

    // Signed out after an outcome that has its own detail, with and without accounts configured.
    const std::pair<Outcome, std::string> outcomeDetails[] = {
        { Outcome::rejected, kRejectedDetail },
        { Outcome::offline, kOfflineDetail },
        { Outcome::accountsUnavailable, kUnavailableDetail },
        { Outcome::invalidInput, kInvalidInputDetail },
        { Outcome::busy, kSigningInDetail },
        { Outcome::credentialStorageFailure, kCredentialDetail },
        { Outcome::unreadableResponse, kUnreadableDetail },
        { static_cast<Outcome> (42), kSignedOutDetail },
    };
    for (const auto& [outcome, detail] : outcomeDetails)
    {
        // Signed out after one of these outcomes offers Sign in only when accounts are configured;
        // without configuration the outcome's own detail still shows, but with no action row.
        cases.push_back ({ State::signedOut, { outcome }, true, false, "", out, detail, { Action::signIn } });
        // The unknown outcome 42 is checked only with accounts configured, where it falls back to
        // the plain signed-out detail.
        if (outcome != static_cast<Outcome> (42))
            cases.push_back ({ State::signedOut, { outcome }, false, false, "", out, detail, {} });
    }

    // Offline after any other outcome.
    for (const auto outcome : kAllOutcomes)
    {
        // credentialStorageFailure is already covered above with its own detail; every other
        // outcome, including none and signedIn, shows the offline detail while offline.
        if (outcome == Outcome::credentialStorageFailure)
            continue;
        // An address is set, but the offline detail stays the same text, so the offline card does
        // not show the address.
        cases.push_back ({ State::offline, { outcome }, true, {}, "pat@example.com", "Working offline", kOfflineDetail,
                           { Action::retrySignIn, Action::continueOffline } });
        cases.push_back ({ State::offline, { outcome }, false, {}, "pat@example.com", "Working offline", kOfflineDetail,
                           { Action::continueOffline } });
    }

    int combinations = 0;
    for (const auto& c : cases)
    {
        // Expands the unset parts: an empty outcome list becomes all nine outcomes and an unset
        // flag becomes both values, so one case can stand for up to 9 × 2 × 2 = 36 inputs.
        const auto outcomes = c.outcomes.empty() ? kAllOutcomes : c.outcomes;
        const std::vector<bool> both { false, true };
        const auto configuredValues = c.configured ? std::vector<bool> { *c.configured } : both;
        const auto finishingValues = c.finishing ? std::vector<bool> { *c.finishing } : both;

        for (const auto outcome : outcomes)
            for (const bool configured : configuredValues)
                for (const bool finishing : finishingValues)
                {
                    SCOPED_TRACE (testing::Message() << "state " << static_cast<int> (c.state) << " outcome "
                                                     << static_cast<int> (outcome) << " configured " << configured
                                                     << " finishing " << finishing);
                    ++combinations;
                    VeskViewInputs inputs;
                    inputs.account = snapshot (c.state, c.email, outcome);
                    inputs.accountsConfigured = configured;
                    inputs.accountWorkFinishing = finishing;

                    const auto view = buildVeskView (inputs);
                    EXPECT_EQ (view.title, "QuillFen Audio VESK");
                    // One status row plus one row per expected action, and nothing else.
                    ASSERT_EQ (view.rows.size(), 1 + c.actions.size());

                    const auto& status = view.rows.front();
                    // Status rows use kind 0 and action none; the action rows below use kind 2.
                    EXPECT_EQ (status.kind, 0);
                    EXPECT_EQ (status.action, Action::none);
                    EXPECT_EQ (status.title, c.title);
                    EXPECT_EQ (status.detail, c.detail);
                    // The accessible name is "Account", the title, then the detail after a space
                    // when there is one; for example, signed in with no address gives "Account
                    // Signed in".
                    EXPECT_EQ (status.accessibleName,
                               "Account " + c.title + (c.detail.empty() ? "" : " " + c.detail));
                    EXPECT_TRUE (status.focusable);
                    // The status row takes focus so it can be reached and read, but it is not
                    // enabled because its action is none.
                    EXPECT_FALSE (status.enabled);

                    for (std::size_t i = 0; i < c.actions.size(); ++i)
                    {
                        const auto& row = view.rows[i + 1];
                        EXPECT_EQ (row.kind, 2);
                        EXPECT_EQ (row.action, c.actions[i]);
                        EXPECT_EQ (row.title, label (c.actions[i]));
                        EXPECT_EQ (row.detail, "");
                        EXPECT_EQ (row.accessibleName, label (c.actions[i]));
                        EXPECT_TRUE (row.focusable);
                        EXPECT_TRUE (row.enabled);
                    }

                    // Every row built here is focusable, named, unique and free of the internal name.
                    std::vector<std::size_t> everyRow;
                    for (std::size_t i = 0; i < view.rows.size(); ++i)
                        everyRow.push_back (i);
                    // Since every row here is focusable, the keyboard order is simply 0 to n-1.
                    EXPECT_EQ (view.keyboardOrder(), everyRow);

                    const auto report = auditVeskView (view);
                    EXPECT_EQ (report.focusableRows, view.rows.size());
                    expectAllFlagsTrue (report);
                }
    }
    // At least 4 states × 9 outcomes × 2 × 2 flag values, which is 144 inputs, must have run, so a
    // mistake in the case expansion cannot quietly shrink the test.
    EXPECT_GE (combinations, 4 * 9 * 2 * 2);
}

TEST (VeskViewModelSignInCard, SignedInCardNamesTheAddressAndOffersSignOut)
{
    VeskViewInputs inputs;
    inputs.account = snapshot (State::signedIn, "pat@example.com", Outcome::signedIn);
    inputs.accountsConfigured = true;

    const auto view = buildVeskView (inputs);
    ASSERT_EQ (view.rows.size(), 2u);
    // "Account", the title and the address are joined with single spaces.
    EXPECT_EQ (view.rows[0].accessibleName, "Account Signed in pat@example.com");
    EXPECT_EQ (view.rows[1].title, "Sign Out");
    EXPECT_EQ (view.rows[1].action, Action::signOut);
}

TEST (VeskViewModelSignInCard, SignInReturnsOnceThePreviousRequestHasFinished)
{
    VeskViewInputs inputs;
    inputs.accountsConfigured = true;
    inputs.accountWorkFinishing = true;

    // The default account reads as signed out, and the finishing flag alone removes the Sign in
    // row.
    auto view = buildVeskView (inputs);
    ASSERT_EQ (view.rows.size(), 1u);
    EXPECT_EQ (view.rows[0].detail, kFinishingDetail);

    inputs.accountWorkFinishing = false;
    view = buildVeskView (inputs);
    ASSERT_EQ (view.rows.size(), 2u);
    EXPECT_EQ (view.rows[0].detail, kSignedOutDetail);
    EXPECT_EQ (view.rows[1].title, "Sign in");
    EXPECT_EQ (view.rows[1].action, Action::signIn);
}

TEST (VeskViewModelSignInCard, ActionNamesByValue)
{
    // Values 0 to 5 map to their enumerator names; anything else, above or below, maps to
    // "unknown", and the pointer is never null.
    const std::pair<int, std::string> cases[] = {
        { 0, "none" },         { 1, "signIn" },          { 2, "signOut" }, { 3, "cancelSignIn" },
        { 4, "retrySignIn" }, { 5, "continueOffline" }, { 6, "unknown" }, { -1, "unknown" },
    };
    for (const auto& [value, name] : cases)
    {
        const char* given = veskActionIdName (static_cast<Action> (value));
        ASSERT_NE (given, nullptr);
        EXPECT_EQ (std::string (given), name) << value;
    }
}

TEST (VeskViewModelSignInCard, KeyboardOrderListsFocusableRowsOnly)
{
    VeskViewState view;
    EXPECT_TRUE (view.keyboardOrder().empty());

    for (const bool focusable : { false, true, false, true, true })
    {
        VeskRow row;
        row.focusable = focusable;
        view.rows.push_back (row);
    }
    // Keyboard order lists the indexes of focusable rows only, so the pattern false, true, false,
    // true, true gives 1, 3, 4.
    EXPECT_EQ (view.keyboardOrder(), (std::vector<std::size_t> { 1, 3, 4 }));
}

//==============================================================================
TEST (VeskViewModelAudit, EachFlagIsClearedByItsOwnFault)
{
    // Whether an action is given decides kind, action and enabled: none makes a disabled kind-0
    // status row, and any other action makes an enabled kind-2 action row.
    auto row = [] (std::string title, std::string detail, std::string name, bool focusable,
                   Action action = Action::none)
    {
        VeskRow r;
        r.kind = action == Action::none ? 0 : 2;
        r.action = action;
        r.title = std::move (title);
        r.detail = std::move (detail);
        r.accessibleName = std::move (name);
        r.focusable = focusable;
        r.enabled = action != Action::none;
        return r;
    };
    // Kept as a std::string so it can be concatenated into, or upper-cased within, titles,
    // details, names and the view title.
    const std::string internal (kForbiddenInternalName);

    // The expected report names only what differs from a clean one.
    struct Case
    {
        const char* name;
        VeskViewState view;
        VeskAccessibilityReport expected;
    };
    // Only focusable rows are counted. Unnamed focusable rows clear the named flag but are not
    // duplicates of each other. Duplicate names count only among focusable rows. An unfocused
    // status row is no fault, but an unfocused action row is. A row needs a title or a detail. The
    // internal name is found in any case in titles, details, accessible names and the view title.
    const Case cases[] = {
        { "empty view", {}, {} },
        { "clean card",
          { "Card", { row ("Status", "", "Account Status", true), row ("Go", "", "Go", true, Action::signIn) } },
          { .focusableRows = 2 } },
        { "focusable row without a name",
          { "Card", { row ("Status", "", "", true) } },
          { .focusableRows = 1, .focusableRowsNamed = false } },
        { "two unnamed focusable rows are not duplicates",
          { "Card", { row ("A", "", "", true), row ("B", "", "", true) } },
          { .focusableRows = 2, .focusableRowsNamed = false } },
        { "duplicate focusable names",
          { "Card", { row ("A", "", "Same", true), row ("B", "", "Same", true) } },
          { .focusableRows = 2, .accessibleNamesUnique = false } },
        { "duplicate names on rows that take no focus",
          { "Card", { row ("A", "", "Same", false), row ("B", "", "Same", false), row ("C", "", "Other", true) } },
          { .focusableRows = 1 } },
        { "action row without focus",
          { "Card", { row ("Go", "", "Go", false, Action::signOut) } },
          { .actionsFocusable = false } },
        { "status row without focus", { "Card", { row ("Status", "", "Status", false) } }, {} },
        { "row without title or detail",
          { "Card", { row ("", "", "Named", true) } },
          { .focusableRows = 1, .rowsHaveText = false } },
        { "row with a detail only", { "Card", { row ("", "Detail", "Named", true) } }, { .focusableRows = 1 } },
        { "internal name in a title",
          { "Card", { row ("x" + internal, "", "A", false) } },
          { .noInternalNames = false } },
        { "internal name in a detail",
          { "Card", { row ("T", upperAscii (internal), "A", true) } },
          { .focusableRows = 1, .noInternalNames = false } },
        { "internal name in an accessible name",
          { "Card", { row ("T", "", internal + "!", true) } },
          { .focusableRows = 1, .noInternalNames = false } },
        { "internal name in the view title",
          { "About " + internal, { row ("T", "", "A", true) } },
          { .focusableRows = 1, .noInternalNames = false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto report = auditVeskView (c.view);
        EXPECT_EQ (report.focusableRows, c.expected.focusableRows);
        EXPECT_EQ (report.focusableRowsNamed, c.expected.focusableRowsNamed);
        EXPECT_EQ (report.accessibleNamesUnique, c.expected.accessibleNamesUnique);
        EXPECT_EQ (report.actionsFocusable, c.expected.actionsFocusable);
        EXPECT_EQ (report.rowsHaveText, c.expected.rowsHaveText);
        EXPECT_EQ (report.noInternalNames, c.expected.noInternalNames);
    }
}

TEST (VeskViewModelAudit, AddressHoldingTheInternalNameIsReported)
{
    VeskViewInputs inputs;
    // The upper-cased internal name inside the address reaches the status row, so the audit
    // reports it while every other check still passes; signed in gives two focusable rows, the
    // status row and Sign Out.
    inputs.account = snapshot (State::signedIn, "pat." + upperAscii (kForbiddenInternalName) + "@example.com");

    const auto report = auditVeskView (buildVeskView (inputs));
    EXPECT_FALSE (report.noInternalNames);
    EXPECT_TRUE (report.focusableRowsNamed);
    EXPECT_TRUE (report.accessibleNamesUnique);
    EXPECT_TRUE (report.actionsFocusable);
    EXPECT_TRUE (report.rowsHaveText);
    EXPECT_EQ (report.focusableRows, 2u);
}

TEST (VeskViewModelAudit, InternalNameMatchesAsciiLettersWithoutCaseOnly)
{
    const std::string name (kForbiddenInternalName);
    ASSERT_GE (name.size(), 2u);
    for (const char c : name)
        ASSERT_TRUE (c >= 'a' && c <= 'z') << "the internal name must be one lower-case ASCII word";

    std::string mixed = name;
    // Upper-cases every other letter, starting with the first, to give a mixed-case spelling.
    for (std::size_t i = 0; i < mixed.size(); i += 2)
        mixed[i] = static_cast<char> (mixed[i] - 'a' + 'A');

    // A letter replaced by a byte of 0x80 and above: its lower or upper letter with the high bit set.
    std::string highLower = name;
    // Setting the high bit on the second letter gives a byte of 0x80 or above that must not be
    // folded to the ASCII letter, so that text must not match.
    highLower[1] = static_cast<char> (static_cast<unsigned char> (highLower[1]) | 0x80);
    std::string highUpper = name;
    highUpper[1] = static_cast<char> (static_cast<unsigned char> (highUpper[1] - 'a' + 'A') | 0x80);

    // The name matches anywhere in the text and in any ASCII case, but every letter must appear in
    // sequence: a name missing its last or first letter, or with a space inserted, does not match.
    const std::pair<std::string, bool> cases[] = {
        { name, true },
        { upperAscii (name), true },
        { mixed, true },
        { "The " + name + " build", true },
        { "x@" + name, true },
        { name.substr (0, name.size() - 1), false },
        { name.substr (1), false },
        { "", false },
        { highLower, false },
        { highUpper, false },
        { name.substr (0, 1) + " " + name.substr (1), false },
        { "QuillFen Audio VESK", false },
    };

    for (const auto& [text, found] : cases)
        EXPECT_EQ (containsForbiddenInternalName (text), found) << '"' << text << '"';
}

TEST (VeskViewModelAudit, LowerAsciiChangesOnlyCapitalLetters)
{
    const std::pair<char, char> cases[] = {
        { 'A', 'a' }, { 'M', 'm' }, { 'Z', 'z' }, { 'a', 'a' }, { 'z', 'z' }, { '@', '@' }, { '[', '[' }, { '`', '`' },
        { '0', '0' }, { '\0', '\0' }, { '\x80', '\x80' }, { '\xC1', '\xC1' }, { '\xDA', '\xDA' }, { '\xFF', '\xFF' },
    };
    // Only A to Z change. Neighbouring characters such as '@', '[' and '`', and every byte from
    // 0x80 up, stay the same, including bytes that are capital letters in Latin-1.
    for (const auto& [in, out] : cases)
        EXPECT_EQ (lowerAscii (in), out) << static_cast<int> (static_cast<unsigned char> (in));
}

//==============================================================================
TEST (VeskViewModelHomeSummary, TitleLinesAndCountsFollowAccountAndScan)
{
    // One VST3 item for every table row, published or not.
    std::vector<VeskInstalledProduct> everything;
    for (const auto& product : allVeskProducts())
        everything.push_back (installedAs (product.sku, { vst3Item() }));

    struct Case
    {
        const char* name;
        VeskAccountSnapshot account;
        std::vector<VeskInstalledProduct> scan;
        std::string title;
        std::string accountLine;
        std::string countLine;
        bool signedIn;
    };
    // Only the signedIn state gives "Welcome back" and the signed-in line; offline or signing in
    // with an address still reads as not signed in. The count covers published rows plus
    // unpublished rows that have formats, and an empty format list is not installed. So marrowComp
    // and wicketMeter installed gives 2 of 9, and everything installed gives 10 of 10.
    const Case cases[] = {
        { "signed out, nothing installed", {}, {}, "Welcome to QuillFen Audio VESK",
          "Not signed in. Sign in to see your updates.", "0 of 8 plug-ins installed on this computer", false },
        { "signed in, one installed", snapshot (State::signedIn, "pat@example.com"),
          { installedAs (VeskSku::lumenEq, { vst3Item() }) }, "Welcome back", "Signed in as pat@example.com",
          "1 of 8 plug-ins installed on this computer", true },
        { "offline with an address, unpublished product installed", snapshot (State::offline, "pat@example.com"),
          { installedAs (VeskSku::marrowComp, { vst3Item() }), installedAs (VeskSku::wicketMeter, { vst3Item() }),
            installedAs (VeskSku::osierTuner, {}) },
          "Welcome to QuillFen Audio VESK", "Not signed in. Sign in to see your updates.",
          "2 of 9 plug-ins installed on this computer", false },
        { "signing in", snapshot (State::signingIn, "pat@example.com"), {}, "Welcome to QuillFen Audio VESK",
          "Not signed in. Sign in to see your updates.", "0 of 8 plug-ins installed on this computer", false },
        { "signed in, everything installed", snapshot (State::signedIn, "a@b.co"), everything, "Welcome back",
          "Signed in as a@b.co", "10 of 10 plug-ins installed on this computer", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VeskViewInputs inputs;
        inputs.account = c.account;
        inputs.installed = c.scan;

        const auto summary = buildVeskHomeSummary (inputs);
        EXPECT_EQ (summary.signedIn, c.signedIn);
        EXPECT_EQ (summary.title, c.title);
        EXPECT_EQ (summary.lines, (std::vector<std::string> { c.accountLine, c.countLine }));
        // The summary has exactly as many products as buildVeskProductRows gives for the same
        // inputs.
        EXPECT_EQ (summary.products.size(), buildVeskProductRows (inputs).size());
    }
}

TEST (VeskViewModelHomeSummary, ProductsCopyTheRowsInOrder)
{
    VeskViewInputs inputs;
    const VeskInstalledFormat au { VeskPluginFormat::audioUnit, "/u/Lumen Equalizer.component", "", true };
    const VeskInstalledFormat vst3 { VeskPluginFormat::vst3, "/Library/VST3/Lumen Equalizer.vst3", "2.0", false };
    // Only two products are given, yet the summary lists nine: the eight published rows plus the
    // installed, unpublished wicketMeter, in table order.
    inputs.installed = { installedAs (VeskSku::lumenEq, { au, vst3 }),
                         installedAs (VeskSku::wicketMeter, { vst3Item ("0.9") }) };

    const auto summary = buildVeskHomeSummary (inputs);
    ASSERT_EQ (summary.products.size(), 9u);

    const auto& marrow = summary.products[0];
    EXPECT_EQ (marrow.code, "marrow-comp");
    EXPECT_EQ (marrow.name, "Marrow Compressor");
    // A product absent from the scan shows "Not installed" with empty formats and version.
    EXPECT_EQ (marrow.stateLine, "Not installed");
    EXPECT_EQ (marrow.formats, "");
    EXPECT_EQ (marrow.version, "");
    EXPECT_FALSE (marrow.installed);

    const auto& lumen = summary.products[1];
    EXPECT_EQ (lumen.code, "lumen-eq");
    EXPECT_EQ (lumen.name, "Lumen Equalizer");
    // An installed product has an empty state line. Its formats are joined with a comma and a
    // space in the order found, and the version comes from the VST3 item because the Audio Unit
    // item's version is empty.
    EXPECT_EQ (lumen.stateLine, "");
    EXPECT_EQ (lumen.formats, "Audio Unit, VST3");
    EXPECT_EQ (lumen.version, "2.0");
    EXPECT_TRUE (lumen.installed);

    // Index 8 is wicketMeter, listed after the eight published rows.
    const auto& wicket = summary.products[8];
    EXPECT_EQ (wicket.code, "wicket-meter");
    EXPECT_EQ (wicket.name, "Wicket Meter");
    EXPECT_EQ (wicket.version, "0.9");
    EXPECT_TRUE (wicket.installed);
}
