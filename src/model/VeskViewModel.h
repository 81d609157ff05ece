// The view model: pure functions that turn the account snapshot and the installed scan into what the
// views show (navigation items, product rows, page titles, the home summary and the sign-in card).
// They keep no state and touch no file; the main component calls them on every rebuild.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "account/VeskAccountTypes.h"
#include "model/VeskProducts.h"

namespace quillfen::vesk
{

//==============================================================================
// Selection ids and texts

/** The page ids; a product page is "product:" followed by the product code. */
inline constexpr std::string_view kFamilyId = "family";
inline constexpr std::string_view kPluginsId = "plugins";
inline constexpr std::string_view kAccountId = "account";

inline constexpr std::string_view kNavProductFamily = "Home";
inline constexpr std::string_view kNavPlugins = "Plugins";
inline constexpr std::string_view kNavAccount = "Account";
inline constexpr std::string_view kHomeTitle = "Home";
inline constexpr std::string_view kPillNotInstalled = "Not installed";
inline constexpr std::string_view kProductNotInstalledDetail = "Not installed";
inline constexpr std::string_view kProductsNoneDetail = "No Quillfen products were found on this computer.";

inline constexpr std::string_view kVerbOpen = "Open";
inline constexpr std::string_view kVerbGet = "Get";
inline constexpr std::string_view kVerbUpdate = "Update";

inline constexpr std::string_view kVeskWindowTitle = "QuillFen Audio VESK";
inline constexpr std::string_view kHomeWelcomeBack = "Welcome back";
inline constexpr std::string_view kHomeWelcome = "Welcome to QuillFen Audio VESK";
inline constexpr std::string_view kHomeSignedOutLine = "Not signed in. Sign in to see your updates.";
inline constexpr std::string_view kHomeViewPlugins = "View your plug-ins";
inline constexpr std::string_view kHomeVisitWebsite = "Visit the website";
inline constexpr std::string_view kHomeSignIn = "Sign in";

/** The section header of a product's "More" menu. */
inline constexpr std::string_view kMenuShowInFinder = "Show in Finder";

inline constexpr std::string_view kAccountSignedOutTitle = "Not signed in";
inline constexpr std::string_view kAccountSigningInTitle = "Signing in...";
inline constexpr std::string_view kAccountSignedInTitle = "Signed in";
inline constexpr std::string_view kAccountOfflineTitle = "Working offline";

inline constexpr std::string_view kAccountSigningInDetail = "Complete sign-in in your browser, then return here.";
inline constexpr std::string_view kAccountFinishingDetail =
    "You are signed out. Please wait while the previous request finishes.";
inline constexpr std::string_view kAccountSignedOutDetail =
    "Continue in your browser to connect your Quillfen account.";
inline constexpr std::string_view kAccountRejectedDetail =
    "This sign-in was not accepted. Please try again in your browser.";
inline constexpr std::string_view kAccountOfflineDetail =
    "Quillfen accounts could not be reached. Your installed products keep working.";
inline constexpr std::string_view kAccountUnavailableDetail =
    "Quillfen accounts are not available yet. Nothing was stored on this computer and nothing was changed.";
inline constexpr std::string_view kAccountInvalidInputDetail =
    "This sign-in link could not be used. Please start again.";
inline constexpr std::string_view kAccountCredentialStorageDetail =
    "Remembered sign-in could not be read or saved securely. Try again or sign in in your browser.";
inline constexpr std::string_view kAccountUnreadableDetail =
    "Quillfen accounts answered in a way QuillFen Audio VESK could not read. You are not signed in; nothing on "
    "this computer was changed.";

inline constexpr std::string_view kAccountSignInAction = "Sign in";
inline constexpr std::string_view kAccountSignOutAction = "Sign Out";
inline constexpr std::string_view kAccountCancelAction = "Cancel Sign-in";
inline constexpr std::string_view kAccountRetryAction = "Try Again";
inline constexpr std::string_view kAccountWorkOfflineAction = "Continue Offline";

/** The maker's internal code name (lower-case ASCII), which no visible text may contain. */
inline constexpr std::string_view kForbiddenInternalName = "tamarisk";

//==============================================================================
// Records

/** Everything the view model reads, gathered by the main component before each rebuild. */
struct VeskViewInputs
{
    VeskAccountSnapshot account;
    bool accountsConfigured = false;
    /** The previous account request is still running and is not shown as a sign-in. */
    bool accountWorkFinishing = false;
    std::vector<VeskInstalledProduct> installed;
};

enum class VeskNavKind : std::int32_t
{
    home = 0,
    plugins = 1,
    product = 2,
    account = 4,
};

struct VeskNavItem
{
    VeskNavKind kind = VeskNavKind::home;
    std::string id;
    std::string label;
    std::string accessibleName;
    /** 0 for top-level items, 1 for product items (the sidebar shows level 0 only). */
    std::int32_t level = 0;
    bool selected = false;
    std::string pill;

    bool operator== (const VeskNavItem&) const = default;
};

/** What a product's main button says; `none` hides the button. */
enum class VeskProductVerb : std::int32_t
{
    none = 0,
    open = 1,
    get = 2,
    update = 4,
};

/** What a product's main button does; set independently of the verb. */
enum class VeskProductAction : std::int32_t
{
    none = 0,
    openApp = 1,
    openProductPage = 2,
    chooseFormats = 3,
    openDownloads = 4,
};

/** One entry of a product's "More" menu: the item that "Show in Finder" reveals. */
struct VeskOverflowItem
{
    std::string label;
    std::filesystem::path path;

    bool operator== (const VeskOverflowItem&) const = default;
};

/** One product as the pages show it. The updater amends rows made here; `pill`, `showPicture`,
    `verbLabel` and `verbEnabled` keep their defaults in this program, and the views honour them. */
struct VeskProductRow
{
    VeskProductDescriptor product;
    bool installed = false;
    std::string version;
    std::string releaseVersion;
    std::string stateLine;
    std::string pill;
    VeskProductVerb verb = VeskProductVerb::none;
    VeskProductAction action = VeskProductAction::none;
    std::filesystem::path standalonePath;
    std::vector<VeskOverflowItem> overflow;
    std::string formats;
    std::vector<std::string> detailLines;
    bool showPicture = true;
    std::string accessibleName;
    std::string verbLabel;
    bool verbEnabled = true;

    bool operator== (const VeskProductRow&) const = default;
};

struct VeskHomeSummary
{
    struct Product
    {
        std::string code;
        std::string name;
        std::string stateLine;
        std::string formats;
        std::string version;
        bool installed = false;

        bool operator== (const Product&) const = default;
    };

    std::string title;
    /** The account line, then the installed-count line. */
    std::vector<std::string> lines;
    std::vector<Product> products;
    bool signedIn = false;

    bool operator== (const VeskHomeSummary&) const = default;
};

/** The sign-in card's actions; the main component performs them. */
enum class VeskActionId : std::int32_t
{
    none = 0,
    signIn = 1,
    signOut = 2,
    cancelSignIn = 3,
    retrySignIn = 4,
    continueOffline = 5,
};

/** One row of the sign-in card: kind 0 is the status row, kind 2 an action row. */
struct VeskRow
{
    std::int32_t kind = 0;
    VeskActionId action = VeskActionId::none;
    std::string title;
    std::string detail;
    std::string accessibleName;
    bool focusable = false;
    bool enabled = false;

    bool operator== (const VeskRow&) const = default;
};

struct VeskViewState
{
    std::string title;
    std::vector<VeskRow> rows;

    /** The indices of the focusable rows, in row order. */
    std::vector<std::size_t> keyboardOrder() const;
};

/** Result of `auditVeskView`; each flag starts true and is only ever cleared. */
struct VeskAccessibilityReport
{
    std::size_t focusableRows = 0;
    bool focusableRowsNamed = true;
    bool accessibleNamesUnique = true;
    bool actionsFocusable = true;
    bool rowsHaveText = true;
    bool noInternalNames = true;
};

//==============================================================================
// Navigation and product rows

/** "family": the home page, selected at start. */
std::string defaultVeskNavSelection();

/** True for "plugins" and every "product:" selection: the pages that list the product items. */
bool veskSelectionIsInPlugins (std::string_view selection);

/** Home, Plugins, the listed products (only while a plug-ins page is selected) and Account. Exactly
    one item is selected: the one whose id equals the selection, else Home. */
std::vector<VeskNavItem> buildVeskNavigation (const VeskViewInputs& inputs, std::string_view selection);

/** One row per listed product (published, or installed), in product-table order. */
std::vector<VeskProductRow> buildVeskProductRows (const VeskViewInputs& inputs);

/** The rows of one product page, or all rows for any other page or an unknown product. */
std::vector<VeskProductRow> veskProductRowsFor (const std::vector<VeskProductRow>& rows, std::string_view selection);

std::string veskPageTitleFor (std::string_view selection);

/** The text of a product page without rows. */
std::string_view veskEmptyDetailFor (std::string_view selection);

/** The main button's component name; "none" for any value without a button. */
std::string_view veskProductVerbName (VeskProductVerb verb);

/** The main button's text; empty for any value without a button. */
std::string_view veskProductVerbLabel (VeskProductVerb verb);

//==============================================================================
// Home summary and sign-in card

/** Welcome title, account and installed-count lines, and the products, from the view model's own
    rows (update offers never change it). */
VeskHomeSummary buildVeskHomeSummary (const VeskViewInputs& inputs);

/** The sign-in card: one status row for the account state, then the actions that fit it. */
VeskViewState buildVeskView (const VeskViewInputs& inputs);

/** The enumerator's name, or "unknown". */
const char* veskActionIdName (VeskActionId action);

VeskAccessibilityReport auditVeskView (const VeskViewState& view);

/** True when the text holds `kForbiddenInternalName`, ASCII letters compared without case. */
bool containsForbiddenInternalName (std::string_view text);

/** 'A' to 'Z' become 'a' to 'z'; every other byte, 0x80 and above included, is unchanged. */
char lowerAscii (char c);

} // namespace quillfen::vesk
