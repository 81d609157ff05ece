// The catalogue reader on any reply body with status 200. Reading twice gives the same catalogue;
// an accepted catalogue keeps every limit, and written back as JSON it reads as the same catalogue.
#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "model/VeskCatalog.h"
#include "model/VeskProducts.h"

namespace
{
using namespace quillfen::vesk;
using quillfen::transport::HttpResponse;
using quillfen::transport::HttpTransportError;

// The largest body an accepted catalogue may come from. It also decides whether the written-back
// JSON is read again.
constexpr std::size_t kMaxBody = 16384;

// Escapes only quote and backslash, each with a leading backslash. Other bytes, control bytes
// included, pass through raw, so a"b becomes "a\"b".
void appendString (std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Writes "key":"text" and a trailing comma. close strips the comma after the last member.
void appendMember (std::string& out, const char* key, const std::string& text)
{
    appendString (out, key);
    out += ':';
    appendString (out, text);
    out += ',';
}

// Gives "key":["a","b"], for two items. An empty list gives "key":[], with the same trailing
// comma.
void appendList (std::string& out, const char* key, const std::vector<std::string>& items)
{
    appendString (out, key);
    out += ":[";
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            out += ',';
        appendString (out, items[i]);
    }
    out += "],";
}

// An absent offer is written as null. Otherwise it becomes
// {"id":"…","amountCents":N,"available":bool}, where appendMember's comma separates id from
// amountCents.
void appendOffer (std::string& out, const char* key, const std::optional<VeskCatalogOffer>& offer)
{
    appendString (out, key);
    out += ':';
    if (! offer)
    {
        out += "null";
        return;
    }
    out += '{';
    appendMember (out, "id", offer->id);
    out += "\"amountCents\":" + std::to_string (offer->amountCents) + ",\"available\":";
    out += offer->available ? "true}" : "false}";
}

/** Ends a list or an object whose items each end with a comma. */
void close (std::string& out, const char* end)
{
    // After an empty loop the text ends with '[' rather than ',', so nothing is removed and the
    // list comes out as [].
    if (out.back() == ',')
        out.pop_back();
    out += end;
}

/** The catalogue as a reply body: every member the reader keeps, nothing else. */
std::string toJson (const VeskCatalog& catalog)
{
    std::string out = "{\"schema\":1,\"units\":[";
    for (const auto& unit : catalog.units)
    {
        out += '{';
        appendMember (out, "sku", unit.sku);
        appendMember (out, "name", unit.name);
        appendMember (out, "page", unit.page);
        appendMember (out, "image", unit.image);
        appendList (out, "categories", unit.categories);
        appendList (out, "formats", unit.formats);
        out += unit.onSale ? "\"onSale\":true," : "\"onSale\":false,";
        out += "\"offers\":{";
        appendOffer (out, "monthly", unit.monthly);
        // appendOffer adds no comma of its own, so the separator between the two offers is written
        // here.
        out += ',';
        appendOffer (out, "lifetime", unit.lifetime);
        out += "}},";
    }
    // Ends the units array and opens categories in one step. The same chaining closes each
    // following list.
    close (out, "],\"categories\":[");
    for (const auto& category : catalog.categories)
    {
        out += '{';
        appendMember (out, "id", category.id);
        appendMember (out, "label", category.label);
        out += category.comingSoon ? "\"comingSoon\":true}," : "\"comingSoon\":false},";
    }
    close (out, "],\"promos\":[");
    for (const auto& promo : catalog.promos)
    {
        out += '{';
        appendMember (out, "id", promo.id);
        appendMember (out, "kind", promo.kind);
        appendMember (out, "title", promo.title);
        appendMember (out, "text", promo.text);
        appendMember (out, "cta", promo.cta);
        appendMember (out, "image", promo.image);
        appendMember (out, "focus", promo.focus);
        appendMember (out, "page", promo.page);
        appendMember (out, "video", promo.video);
        // Strips the last member's comma and ends the promo object with its own comma, which the
        // next close removes.
        close (out, "},");
    }
    // Instrument units are always written as an empty list; only the comingSoon flag is carried
    // over.
    close (out, "],\"instruments\":{\"comingSoon\":");
    out += catalog.instrumentsComingSoon ? "true" : "false";
    out += ",\"units\":[]}}";
    return out;
}

/** Everything the reader produced, as one comparable text (the message included). */
std::string judgement (const VeskCatalog& catalog)
{
    // The availability flag and the message come before the JSON, so a change in either shows up
    // even when the lists match.
    return (catalog.available ? "1" : "0") + catalog.message + "\n" + toJson (catalog);
}

VeskCatalog read (const std::string& body)
{
    HttpResponse response;
    response.error = HttpTransportError::none;
    response.status = 200;
    response.body = body;
    return parseVeskCatalog (response);
}

// Requires 1 to `most` bytes with no C0 control byte and no DEL. Bytes 0x80 and above pass,
// because the unsigned cast keeps them at or above 0x80.
bool isCleanText (const std::string& text, std::size_t most)
{
    if (text.empty() || text.size() > most)
        return false;
    for (const char c : text)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

// For example, "/assets/vesk/a.png" passes. "/assets/vesk/" alone fails because it is not longer
// than the prefix, and "/assets/vesk/x/y.png" fails on its '/'.
bool isMediaPath (const std::string& path)
{
    const std::string prefix = "/assets/vesk/";
    if (path.size() <= prefix.size() || path.size() > 160 || ! path.starts_with (prefix)
        || path.find ("..") != std::string::npos)
        return false;
    return std::all_of (path.begin() + static_cast<std::ptrdiff_t> (prefix.size()), path.end(),
                        [] (char c)
                        {
                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                                   || c == '-' || c == '_' || c == '.';
                        });
}

// An empty list passes, so checkAccepted requires non-empty lists separately.
bool inVocabulary (const std::vector<std::string>& items, std::initializer_list<std::string_view> words)
{
    return std::all_of (items.begin(), items.end(),
                        [&] (const std::string& item)
                        { return std::find (words.begin(), words.end(), item) != words.end(); });
}

// The only ids allowed both in a unit's categories and as a category entry's id.
const std::initializer_list<std::string_view> kCategoryIds{ "mixing",     "mastering",  "vocal",  "eq",
                                                            "compressor", "saturation", "reverb", "delay",
                                                            "modulation", "utility",    "sub",    "bass",
                                                            "dynamics" };

// Returns false at the first item whose key is already in the set, using the flag set's insert
// returns for a repeat.
template <typename Item, typename Key>
bool distinct (const std::vector<Item>& items, Key key)
{
    std::set<std::string> seen;
    for (const auto& item : items)
        if (! seen.insert (key (item)).second)
            return false;
    return true;
}

void checkAccepted (const VeskCatalog& catalog, std::size_t bodySize)
{
    // An accepted catalogue never comes from an empty body or from one over kMaxBody.
    VESK_FUZZ_CHECK (bodySize >= 1 && bodySize <= kMaxBody);
    VESK_FUZZ_CHECK (catalog.units.size() <= 16 && catalog.categories.size() <= 24 && catalog.promos.size() <= 12);
    VESK_FUZZ_CHECK (distinct (catalog.units, [] (const auto& u) { return u.sku; }));
    VESK_FUZZ_CHECK (distinct (catalog.categories, [] (const auto& c) { return c.id; }));
    VESK_FUZZ_CHECK (distinct (catalog.promos, [] (const auto& p) { return p.id; }));
    // The message is chosen only by whether units and categories are both empty; promos do not
    // count toward it.
    const bool empty = catalog.units.empty() && catalog.categories.empty();
    VESK_FUZZ_CHECK (catalog.message
                     == (empty ? "The catalogue is empty right now. Check back soon."
                               : "Product availability and offers from Quillfen Audio."));

    for (const auto& unit : catalog.units)
    {
        VESK_FUZZ_CHECK (isKnownProduct (unit.sku));
        VESK_FUZZ_CHECK (isCleanText (unit.name, 96));
        // A unit's page is either its own sku or "plugins".
        VESK_FUZZ_CHECK (unit.page == unit.sku || unit.page == "plugins");
        VESK_FUZZ_CHECK (! unit.categories.empty() && unit.categories.size() <= 12);
        VESK_FUZZ_CHECK (! unit.formats.empty() && unit.formats.size() <= 5);
        VESK_FUZZ_CHECK (inVocabulary (unit.categories, kCategoryIds));
        VESK_FUZZ_CHECK (inVocabulary (unit.formats, { "SAS", "AU", "VST3", "AAX", "Standalone" }));
        VESK_FUZZ_CHECK (isMediaPath (unit.image));
        for (const auto* offer : { &unit.monthly, &unit.lifetime })
            if (*offer)
                VESK_FUZZ_CHECK ((*offer)->amountCents >= 0 && (*offer)->amountCents <= 10000000);
        // Offer ids are derived from the sku, so sku "marrow-comp" requires "marrow-comp-monthly"
        // and "marrow-comp-lifetime".
        if (unit.monthly)
            VESK_FUZZ_CHECK (unit.monthly->id == unit.sku + "-monthly");
        if (unit.lifetime)
            VESK_FUZZ_CHECK (unit.lifetime->id == unit.sku + "-lifetime");
    }
    for (const auto& category : catalog.categories)
        VESK_FUZZ_CHECK (isCleanText (category.label, 48) && inVocabulary ({ category.id }, kCategoryIds));
    for (const auto& promo : catalog.promos)
    {
        VESK_FUZZ_CHECK (isCleanText (promo.title, 96) && isCleanText (promo.text, 240) && isCleanText (promo.cta, 48));
        VESK_FUZZ_CHECK (validPage (promo.page));
        // A promo's video is optional and may be empty; when present it must be a media path like
        // the image.
        VESK_FUZZ_CHECK (isMediaPath (promo.image) && (promo.video.empty() || isMediaPath (promo.video)));
        VESK_FUZZ_CHECK (! promo.id.empty() && promo.id.size() <= 48 && ! promo.kind.empty()
                         && promo.kind.size() <= 24);
        VESK_FUZZ_CHECK (! promo.focus.empty() && promo.focus.size() <= 16);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto body = quillfen::fuzz::textOf (data, size);
    const auto first = read (body);
    VESK_FUZZ_CHECK (judgement (first) == judgement (read (body)));

    // A refused body always gives this fixed state: the could-not-be-read message,
    // instrumentsComingSoon set, and all three lists empty.
    if (! first.available)
    {
        VESK_FUZZ_CHECK (first.message == "Product catalogue data could not be read.");
        VESK_FUZZ_CHECK (first.instrumentsComingSoon && first.units.empty() && first.categories.empty()
                         && first.promos.empty());
        return 0;
    }

    checkAccepted (first, size);

    // Written back with only the kept members, it must read as the same catalogue.
    const auto written = toJson (first);
    // Written back, the text can exceed the limit. A larger body would be refused for its size
    // alone, so it is only read back when it fits.
    if (written.size() <= kMaxBody)
        VESK_FUZZ_CHECK (judgement (read (written)) == judgement (first));
    return 0;
}
