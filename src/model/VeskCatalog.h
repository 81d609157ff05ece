// The maker's product catalogue as value records, and the strict reader that turns the account
// service's catalogue reply into them. The reader trusts nothing in the reply: it bounds the body
// before parsing, refuses repeated keys, deep nesting and anything that is not plain JSON, checks
// every value against fixed vocabularies, lengths and patterns, and accepts the catalogue only whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/ServiceHttpTransport.h"

namespace quillfen::vesk
{

/** One price of a unit: the monthly plan or the one-time purchase. */
struct VeskCatalogOffer
{
    std::string id;
    std::int32_t amountCents = 0; // shown with a dollar sign
    bool available = false;
};

/** One product on offer. */
struct VeskCatalogUnit
{
    std::string sku; // a product code of the product table
    std::string name;
    std::string page;  // the web page that "View plans" opens: the sku itself or "plugins"
    std::string image; // media path of the card picture
    std::vector<std::string> categories;
    std::vector<std::string> formats;
    bool onSale = false; // false: the panel shows "COMING SOON" instead of "View plans"
    std::optional<VeskCatalogOffer> monthly;
    std::optional<VeskCatalogOffer> lifetime;
};

/** One category chip. */
struct VeskCatalogCategory
{
    std::string id;
    std::string label;
    bool comingSoon = false;
};

/** One featured promotion. `video` is empty or a media path; no view plays it. */
struct VeskCatalogPromo
{
    std::string id;
    std::string kind; // short upper-case caption
    std::string title;
    std::string text;
    std::string cta;   // call-to-action label
    std::string image; // media path
    std::string focus; // where the picture is anchored when cropped, e.g. "right 40%"
    std::string page;  // web page key opened by a click
    std::string video;
};

/** The whole catalogue. Unless `available`, the lists are empty and `message` says why. */
struct VeskCatalog
{
    bool available = false;
    bool instrumentsComingSoon = true;
    std::vector<VeskCatalogUnit> units;
    std::vector<VeskCatalogCategory> categories;
    std::vector<VeskCatalogPromo> promos;
    std::string message; // the failure text, or the success line
};

/** The seven site pages that are not product pages, in the order of the web page keys. */
inline constexpr std::array<std::string_view, 7> kVeskSitePageKeys {
    "home", "plugins", "account", "subscriptions", "downloads", "support", "community",
};

/** The 15 web page keys, in order: the seven site pages, then the product codes of the product
    table's rows 0 to 7. The list is fixed; it does not follow the rows' `published` flags. The
    catalogue accepts only these as a promotion's page, and signed web links exist only for these. */
std::span<const std::string_view> veskWebPageKeys();

/** True when `page` is one of the 15 web page keys, byte for byte. */
bool validPage (std::string_view page);

/** Reads the reply of the catalogue request. Pure and thread-safe; never throws. Every outcome,
    including transport failures and refused statuses, is in the returned record. */
VeskCatalog parseVeskCatalog (const transport::HttpResponse& response);

} // namespace quillfen::vesk
