/*
 * Turns the installed-product scan and the account state into what the panel shows: the navigation
 * list, the product rows, the home summary, and the account card with its buttons, plus an
 * accessibility audit of that card. Each function works only from a VeskViewInputs record and,
 * where taken, a selection string, and keeps nothing between calls. Navigation, product rows and
 * the home summary share one listing rule, so an unpublished product appears in all of them once
 * any of its formats is found. Product selections and ids are a prefix followed by a product code.
 */
#include "model/VeskViewModel.h"

#include <set>
#include <utility>

namespace quillfen::vesk
{
namespace
{
// Ids and selections for products read like product:lumen-eq.
constexpr std::string_view kProductPrefix = "product:";
constexpr std::string_view kYourPluginsTitle = "Your plug-ins";
constexpr std::string_view kSignedInAsPrefix = "Signed in as ";
constexpr std::string_view kInstalledCountSuffix = " plug-ins installed on this computer";
constexpr std::string_view kOverflowSeparator = " - ";
constexpr std::string_view kUserScopeSuffix = " (User)";
constexpr std::string_view kSystemScopeSuffix = " (System)";
constexpr std::string_view kFormatSeparator = ", ";

/** a and b with one blank between them, or whichever of the two is not empty. */
std::string join (std::string_view a, std::string_view b)
{
    // An empty part leaves no stray blank: join("Account", "") is "Account", and nested calls
    // build names from a label, a title and a detail separated by single blanks.
    if (b.empty())
        return std::string (a);
    if (a.empty())
        return std::string (b);

    std::string result;
    result.reserve (a.size() + 1 + b.size());
    result.append (a).append (1, ' ').append (b);
    return result;
}

// A product absent from the scan result gives null, which isInstalled treats as not installed.
const VeskInstalledProduct* findProduct (const std::vector<VeskInstalledProduct>& installed, VeskSku sku)
{
    for (const auto& entry : installed)
        if (entry.product.sku == sku)
            return &entry;
    return nullptr;
}

bool isInstalled (const VeskInstalledProduct* entry)
{
    return entry != nullptr && entry->installed();
}

/** Unpublished products appear only once they are installed. */
bool productIsListed (const VeskProductDescriptor& descriptor, const VeskInstalledProduct* entry)
{
    return descriptor.published || isInstalled (entry);
}

std::string productId (const VeskProductDescriptor& descriptor)
{
    return std::string (kProductPrefix) + std::string (descriptor.code);
}

std::string_view stateLineFor (bool installed)
{
    // Installed products carry no state line; the others get the not-installed detail.
    return installed ? std::string_view {} : kProductNotInstalledDetail;
}

VeskNavItem topLevelItem (VeskNavKind kind, std::string_view id, std::string_view label, std::string accessibleName)
{
    VeskNavItem item;
    item.kind = kind;
    item.id = id;
    item.label = label;
    item.accessibleName = std::move (accessibleName);
    item.level = 0;
    return item;
}

void addOverflowItem (VeskProductRow& row, std::string_view formatName, const VeskInstalledFormat& item)
{
    VeskOverflowItem overflow;
    // For an Audio Unit found in the user folder as Marrow Compressor.component, the label is
    // "Audio Unit - Marrow Compressor.component (User)".
    overflow.label = std::string (formatName) + std::string (kOverflowSeparator) + item.path.filename().string()
                     + std::string (item.userScope ? kUserScopeSuffix : kSystemScopeSuffix);
    overflow.path = item.path;
    row.overflow.push_back (std::move (overflow));
}

void addInstalledItems (VeskProductRow& row, const VeskInstalledProduct& entry)
{
    // Walks formats in scan order. The format list gets each name once, found by searching the
    // text built so far, while the overflow menu gets one item per bundle: an Audio Unit in both
    // user and system folders shows once in the list but twice in the menu. The version and
    // standalone path come from the first format that has one.
    for (const auto& item : entry.formats)
    {
        const auto name = veskPluginFormatName (item.format);

        if (row.formats.find (name) == std::string::npos)
        {
            if (! row.formats.empty())
                row.formats += kFormatSeparator;
            row.formats += name;
        }

        if (row.version.empty() && ! item.version.empty())
            row.version = item.version;

        if (item.format == VeskPluginFormat::standalone && row.standalonePath.empty())
            row.standalonePath = item.path;

        addOverflowItem (row, name, item);
    }
}

//==============================================================================
// Sign-in card

std::string_view accountDetailFor (VeskSignInOutcome outcome, bool accountsConfigured)
{
    // Only failure outcomes have their own text; none, signedIn and any other value fall back to
    // the signed-out detail, or to the unavailable detail when accounts are not configured.
    switch (outcome)
    {
        case VeskSignInOutcome::rejected: return kAccountRejectedDetail;
        case VeskSignInOutcome::offline: return kAccountOfflineDetail;
        case VeskSignInOutcome::accountsUnavailable: return kAccountUnavailableDetail;
        case VeskSignInOutcome::invalidInput: return kAccountInvalidInputDetail;
        case VeskSignInOutcome::busy: return kAccountSigningInDetail;
        case VeskSignInOutcome::credentialStorageFailure: return kAccountCredentialStorageDetail;
        case VeskSignInOutcome::unreadableResponse: return kAccountUnreadableDetail;
        case VeskSignInOutcome::none:
        case VeskSignInOutcome::signedIn:
        default: break;
    }
    return accountsConfigured ? kAccountSignedOutDetail : kAccountUnavailableDetail;
}

std::string_view actionLabel (VeskActionId action)
{
    switch (action)
    {
        case VeskActionId::signIn: return kAccountSignInAction;
        case VeskActionId::signOut: return kAccountSignOutAction;
        case VeskActionId::cancelSignIn: return kAccountCancelAction;
        case VeskActionId::retrySignIn: return kAccountRetryAction;
        case VeskActionId::continueOffline: return kAccountWorkOfflineAction;
        case VeskActionId::none:
        default: break;
    }
    // none and unlisted actions get an empty label.
    return {};
}

VeskRow statusRow (const VeskViewInputs& inputs)
{
    const auto& account = inputs.account;
    VeskRow row;
    row.kind = 0;
    row.action = VeskActionId::none;
    // Focusable but disabled and without an action, so the status row can be read but never
    // triggered.
    row.focusable = true;
    row.enabled = false;

    switch (account.state)
    {
        case VeskAccountState::signingIn:
            row.title = kAccountSigningInTitle;
            row.detail = kAccountSigningInDetail;
            break;

        case VeskAccountState::signedIn:
            row.title = kAccountSignedInTitle;
            row.detail = account.email;
            break;

        case VeskAccountState::offline:
            row.title = kAccountOfflineTitle;
            row.detail = account.outcome == VeskSignInOutcome::credentialStorageFailure
                             ? kAccountCredentialStorageDetail
                             : kAccountOfflineDetail;
            break;

        case VeskAccountState::signedOut:
        default: // a value the session never produces reads as its initial state
            row.title = kAccountSignedOutTitle;
            // While account work is finishing, that detail replaces any outcome text.
            row.detail = inputs.accountWorkFinishing ? kAccountFinishingDetail
                                                     : accountDetailFor (account.outcome, inputs.accountsConfigured);
            break;
    }

    // Label, title and detail with single blanks, empty parts skipped.
    row.accessibleName = join (kNavAccount, join (row.title, row.detail));
    return row;
}

VeskRow actionRow (VeskActionId action)
{
    VeskRow row;
    row.kind = 2;
    row.action = action;
    row.title = actionLabel (action);
    row.accessibleName = row.title;
    row.focusable = true;
    row.enabled = true;
    return row;
}

std::vector<VeskActionId> actionsFor (const VeskViewInputs& inputs)
{
    // Signed in gives sign out; signing in gives cancel; offline gives retry and continue offline
    // when accounts are configured, else only continue offline; signed out gives sign in only when
    // accounts are configured and no work is finishing, otherwise no button.
    switch (inputs.account.state)
    {
        case VeskAccountState::signedIn: return { VeskActionId::signOut };
        case VeskAccountState::signingIn: return { VeskActionId::cancelSignIn };

        case VeskAccountState::offline:
            if (inputs.accountsConfigured)
                return { VeskActionId::retrySignIn, VeskActionId::continueOffline };
            return { VeskActionId::continueOffline };

        case VeskAccountState::signedOut:
        default:
            if (inputs.accountsConfigured && ! inputs.accountWorkFinishing)
                return { VeskActionId::signIn };
            return {};
    }
}

} // namespace

//==============================================================================
// Navigation and product rows

std::string defaultVeskNavSelection()
{
    return std::string (kFamilyId);
}

bool veskSelectionIsInPlugins (std::string_view selection)
{
    // True for the plugins page and for any product selection, whether or not its code is known.
    return selection == kPluginsId || selection.starts_with (kProductPrefix);
}

std::vector<VeskNavItem> buildVeskNavigation (const VeskViewInputs& inputs, std::string_view selection)
{
    // Home and plugins first, product children only while the selection is inside plugins, then
    // account.
    std::vector<VeskNavItem> items;
    items.push_back (topLevelItem (VeskNavKind::home, kFamilyId, kNavProductFamily, std::string (kNavProductFamily)));
    items.push_back (topLevelItem (VeskNavKind::plugins, kPluginsId, kNavPlugins, std::string (kNavPlugins)));

    if (veskSelectionIsInPlugins (selection))
    {
        for (const auto& descriptor : allVeskProducts())
        {
            const auto* entry = findProduct (inputs.installed, descriptor.sku);
            if (! productIsListed (descriptor, entry))
                continue;

            const bool installed = isInstalled (entry);
            VeskNavItem item;
            item.kind = VeskNavKind::product;
            item.id = productId (descriptor);
            item.label = descriptor.shortName;
            item.level = 1;
            item.pill = installed ? std::string_view {} : kPillNotInstalled;
            item.accessibleName = join (descriptor.displayName, join (stateLineFor (installed), item.pill));
            items.push_back (std::move (item));
        }
    }

    const auto& account = inputs.account;
    // The account item's accessible name carries the email only when signed in, otherwise the
    // signed-out title.
    items.push_back (topLevelItem (VeskNavKind::account, kAccountId, kNavAccount,
                                   join (kNavAccount, account.signedIn() ? std::string_view (account.email)
                                                                         : kAccountSignedOutTitle)));

    // Selection is matched by exact id; when nothing matches, the first item, home, is selected.
    // For example, product:unknown expands the product list but selects home.
    bool anySelected = false;
    for (auto& item : items)
    {
        item.selected = item.id == selection;
        anySelected = anySelected || item.selected;
    }

    if (! anySelected)
        items.front().selected = true;

    return items;
}

std::vector<VeskProductRow> buildVeskProductRows (const VeskViewInputs& inputs)
{
    std::vector<VeskProductRow> rows;

    // One row per listed product, in table order.
    for (const auto& descriptor : allVeskProducts())
    {
        const auto* entry = findProduct (inputs.installed, descriptor.sku);
        if (! productIsListed (descriptor, entry))
            continue;

        VeskProductRow row;
        row.product = descriptor;
        row.installed = isInstalled (entry);
        row.stateLine = stateLineFor (row.installed);

        if (entry != nullptr)
            addInstalledItems (row, *entry);

        // Not installed gives get and the product page; installed with a standalone app gives open
        // and the app; installed without one keeps the row's default verb and action.
        if (! row.installed)
        {
            row.verb = VeskProductVerb::get;
            row.action = VeskProductAction::openProductPage;
        }
        else if (! row.standalonePath.empty())
        {
            row.verb = VeskProductVerb::open;
            row.action = VeskProductAction::openApp;
        }

        row.accessibleName = join (descriptor.displayName, join (row.stateLine, row.formats));
        rows.push_back (std::move (row));
    }

    return rows;
}

std::vector<VeskProductRow> veskProductRowsFor (const std::vector<VeskProductRow>& rows, std::string_view selection)
{
    // A product selection narrows to that product's row; any other selection, or a code with no
    // listed row, returns every row.
    if (! selection.starts_with (kProductPrefix))
        return rows;

    const auto code = selection.substr (kProductPrefix.size());
    std::vector<VeskProductRow> matching;
    for (const auto& row : rows)
        if (row.product.code == code)
            matching.push_back (row);

    return matching.empty() ? rows : matching;
}

std::string veskPageTitleFor (std::string_view selection)
{
    // Account and home have fixed titles, a known product code gives its display name, and
    // anything else, plugins and unknown codes included, gives the plug-ins title.
    if (selection == kAccountId)
        return std::string (kNavAccount);
    if (selection == kFamilyId)
        return std::string (kHomeTitle);

    if (selection.starts_with (kProductPrefix))
    {
        const auto code = selection.substr (kProductPrefix.size());
        for (const auto& descriptor : allVeskProducts())
            if (descriptor.code == code)
                return std::string (descriptor.displayName);
    }

    return std::string (kYourPluginsTitle);
}

std::string_view veskEmptyDetailFor (std::string_view)
{
    // The selection is ignored; every empty list shows the same detail.
    return kProductsNoneDetail;
}

std::string_view veskProductVerbName (VeskProductVerb verb)
{
    switch (verb)
    {
        case VeskProductVerb::open: return "open";
        case VeskProductVerb::get: return "get";
        case VeskProductVerb::update: return "update";
        case VeskProductVerb::none:
        default: return "none";
    }
}

std::string_view veskProductVerbLabel (VeskProductVerb verb)
{
    switch (verb)
    {
        case VeskProductVerb::open: return kVerbOpen;
        case VeskProductVerb::get: return kVerbGet;
        case VeskProductVerb::update: return kVerbUpdate;
        case VeskProductVerb::none:
        default: return {};
    }
}

//==============================================================================
// Home summary and sign-in card

VeskHomeSummary buildVeskHomeSummary (const VeskViewInputs& inputs)
{
    VeskHomeSummary summary;
    summary.signedIn = inputs.account.signedIn();
    summary.title = summary.signedIn ? kHomeWelcomeBack : kHomeWelcome;
    summary.lines.push_back (summary.signedIn ? std::string (kSignedInAsPrefix) + inputs.account.email
                                              : std::string (kHomeSignedOutLine));

    // Reuses the product rows, so the count covers listed products only: three installed and no
    // unpublished product installed reads "3 of 8 plug-ins installed on this computer"; each
    // installed unpublished product adds one to both numbers.
    const auto rows = buildVeskProductRows (inputs);
    std::size_t installedCount = 0;
    for (const auto& row : rows)
    {
        if (row.installed)
            ++installedCount;

        VeskHomeSummary::Product product;
        product.code = row.product.code;
        product.name = row.product.displayName;
        product.stateLine = row.stateLine;
        product.formats = row.formats;
        product.version = row.version;
        product.installed = row.installed;
        summary.products.push_back (std::move (product));
    }

    summary.lines.push_back (std::to_string (installedCount) + " of " + std::to_string (rows.size())
                             + std::string (kInstalledCountSuffix));
    return summary;
}

VeskViewState buildVeskView (const VeskViewInputs& inputs)
{
    VeskViewState view;
    view.title = kVeskWindowTitle;
    // The status row comes first, then one enabled, focusable row per action, so keyboard order
    // starts at the status row.
    view.rows.push_back (statusRow (inputs));

    for (const auto action : actionsFor (inputs))
        view.rows.push_back (actionRow (action));

    return view;
}

std::vector<std::size_t> VeskViewState::keyboardOrder() const
{
    // Indices of focusable rows in row order; for a signed-in card, status plus sign out, this is
    // 0 and 1.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].focusable)
            order.push_back (i);
    return order;
}

const char* veskActionIdName (VeskActionId action)
{
    switch (action)
    {
        case VeskActionId::none: return "none";
        case VeskActionId::signIn: return "signIn";
        case VeskActionId::signOut: return "signOut";
        case VeskActionId::cancelSignIn: return "cancelSignIn";
        case VeskActionId::retrySignIn: return "retrySignIn";
        case VeskActionId::continueOffline: return "continueOffline";
    }
    // Every enumerator is named inside the switch; only a value outside them reaches this line.
    return "unknown";
}

VeskAccessibilityReport auditVeskView (const VeskViewState& view)
{
    VeskAccessibilityReport report;
    std::set<std::string> namesSeen;

    // Each check only clears its flag and never sets it. Uniqueness is checked among focusable
    // rows with a non-empty name; an unnamed focusable row clears the naming flag instead.
    for (const auto& row : view.rows)
    {
        if (row.focusable)
        {
            ++report.focusableRows;
            if (row.accessibleName.empty())
                report.focusableRowsNamed = false;
            else if (! namesSeen.insert (row.accessibleName).second)
                report.accessibleNamesUnique = false;
        }

        if (row.action != VeskActionId::none && ! row.focusable)
            report.actionsFocusable = false;

        if (row.title.empty() && row.detail.empty())
            report.rowsHaveText = false;

        // The name is looked for in every row, focusable or not, and in the window title below.
        if (containsForbiddenInternalName (row.title) || containsForbiddenInternalName (row.detail)
            || containsForbiddenInternalName (row.accessibleName))
            report.noInternalNames = false;
    }

    if (containsForbiddenInternalName (view.title))
        report.noInternalNames = false;

    return report;
}

bool containsForbiddenInternalName (std::string_view text)
{
    const auto name = kForbiddenInternalName;
    if (text.size() < name.size())
        return false;

    // Tries every start position, comparing the lowered text byte against the name byte, so
    // upper-case ASCII letters in the text match their lower-case forms in the name; other bytes
    // must match exactly.
    for (std::size_t start = 0; start + name.size() <= text.size(); ++start)
    {
        bool matches = true;
        for (std::size_t i = 0; i < name.size() && matches; ++i)
            matches = lowerAscii (text[start + i]) == name[i];

        if (matches)
            return true;
    }
    return false;
}

char lowerAscii (char c)
{
    // Changes only A to Z; every other byte, non-ASCII included, passes through unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

} // namespace quillfen::vesk
