/*
 * Turns an HTTP response into a catalogue of units, categories and promos, or into an empty
 * catalogue carrying a user-facing message. Transport errors and non-200 statuses map straight to
 * a message; a 200 body goes through a byte-level pre-scan that bounds size, nesting, number
 * length and string escapes and rejects duplicate keys, then strict UTF-8 validation, and only
 * then juce::JSON parsing. The parsed object is read record by record, each field checked against
 * length limits, fixed vocabularies, media path rules or small regexes, and the first invalid
 * record fails the whole catalogue. Page keys combine the site page keys with a fixed count of
 * product codes, built once and reused by promo checks.
 */
#include "model/VeskCatalog.h"

#include <algorithm>
#include <set>

// GCC 12 reports a false -Wmaybe-uninitialized inside libstdc++'s regex compiler under the sanitizers.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <juce_core/juce_core.h>

#include "model/VeskProducts.h"

namespace quillfen::vesk
{
namespace
{
using transport::HttpResponse;
using transport::HttpTransportError;

// User-facing texts: failureMessage picks one of the first four from the transport result, and the
// last three report an unreadable, empty or available catalogue.
constexpr std::string_view kCancelledText = "Catalogue request cancelled. Refresh to try again.";
constexpr std::string_view kConnectionText = "Product catalogue is unavailable. Check your connection and try again.";
constexpr std::string_view kRateLimitedText = "Too many catalogue requests. Wait a moment and try again.";
constexpr std::string_view kUnavailableText = "Product catalogue is unavailable. Try again later.";
constexpr std::string_view kUnreadableText = "Product catalogue data could not be read.";
constexpr std::string_view kEmptyText = "The catalogue is empty right now. Check back soon.";
constexpr std::string_view kAvailableText = "Product availability and offers from Quillfen Audio.";

// Bodies above 16384 bytes are refused before any scan, which also keeps the int cast at parse
// time in range.
constexpr std::size_t kMaxBodyBytes = 16384;
// Counts objects and arrays open at once, so the root plus five nested levels is the deepest
// accepted.
constexpr std::size_t kMaxOpenContainers = 6;

// JUCE 7's JSON parser adds up a number's integer digits in an int64 and its exponent digits in an
// int, with no overflow check: longer runs would wrap silently (undefined behaviour), so they are
// refused before the parser sees them.
constexpr std::size_t kMaxIntegerDigits = 18;
// With these caps 18 nines stays below the int64 limit of about 9.22e18, and 9999 fits an int.
constexpr std::size_t kMaxExponentDigits = 4;

// Caps on list lengths; a list longer than its cap fails the whole catalogue rather than being
// cut.
constexpr std::size_t kMaxUnits = 16;
constexpr std::size_t kMaxCategories = 24;
constexpr std::size_t kMaxPromos = 12;
constexpr std::size_t kMaxUnitCategories = 12;
constexpr std::size_t kMaxUnitFormats = 5;
// The largest accepted price, 10,000,000 cents, fits an int32, so the narrowing in parseOffer
// never loses value.
constexpr std::int64_t kMaxAmountCents = 10000000;

// Media paths must start with this prefix and have at least one more byte after it.
constexpr std::string_view kMediaPrefix = "/assets/vesk/";
constexpr std::size_t kMaxMediaPathBytes = 160;

// The same vocabulary checks a unit's category list and each category record's id.
constexpr std::array<std::string_view, 13> kCategoryIds {
    "mixing", "mastering",  "vocal",   "eq",  "compressor", "saturation", "reverb",
    "delay",  "modulation", "utility", "sub", "bass",       "dynamics",
};

constexpr std::array<std::string_view, 5> kFormatNames {"SAS", "AU", "VST3", "AAX", "Standalone"};

// How many product rows, taken from the front of allVeskProducts, are added to the page keys.
constexpr std::size_t kPublishedRowsInPageKeys = 8;

template <typename Range>
bool contains (const Range& range, std::string_view value)
{
    return std::find (std::begin (range), std::end (range), value) != std::end (range);
}

//==============================================================================
// Bounded JSON

bool isBlank (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hex digit, which scanString treats as a bad escape.
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::size_t skipBlanks (std::string_view text, std::size_t from)
{
    while (from < text.size() && isBlank (text[from]))
        ++from;
    return from;
}

/** True where a number or a literal may end: the end of the text, a blank, or a closing or separating byte. */
bool endsValue (std::string_view text, std::size_t at)
{
    return at >= text.size() || isBlank (text[at]) || text[at] == ',' || text[at] == '}' || text[at] == ']';
}

void appendUtf8 (std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out.push_back (static_cast<char> (codePoint));
    }
    else if (codePoint < 0x800)
    {
        out.push_back (static_cast<char> (0xc0 | (codePoint >> 6)));
        out.push_back (static_cast<char> (0x80 | (codePoint & 0x3f)));
    }
    else
    {
        out.push_back (static_cast<char> (0xe0 | (codePoint >> 12)));
        out.push_back (static_cast<char> (0x80 | ((codePoint >> 6) & 0x3f)));
        out.push_back (static_cast<char> (0x80 | (codePoint & 0x3f)));
    }
}

/** Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. */
bool isValidUtf8 (std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The lead byte's high bits give the sequence length; `smallest` is the lowest code point
        // that length may encode, which is how overlong forms are caught.
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t smallest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            length = 2;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            length = 3;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            length = 4;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            // Continuation bytes (10xxxxxx) and lead bytes 0xF8 and above cannot start a sequence.
            return false;
        }

        // A sequence cut off by the end of the text is refused.
        if (text.size() - i < length)
            return false;

        for (std::size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // E.g. 0xC0 0x80 decodes to 0, below 0x80, so it is overlong and refused; 0xED 0xA0 0x80
        // decodes to U+D800, a surrogate.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += length;
    }
    return true;
}

/** Scans the string literal whose opening quote is at `start`, decoding it the way JUCE does into
    `decoded`. Returns the index of the closing quote, or nothing for an unterminated string or one
    that is not plain JSON: a raw control byte, an unknown escape, a short \u escape, or a \u escape
    of NUL or of a UTF-16 surrogate (JUCE would turn those into a cut string or invalid UTF-8). */
std::optional<std::size_t> scanString (std::string_view text, std::size_t start, std::string& decoded)
{
    // `decoded` is reused across calls, so it is cleared here; on failure it may hold a partial
    // string.
    decoded.clear();
    for (auto i = start + 1; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (c == '"')
            return i;
        // Raw bytes below 0x20 inside a string are refused; they must be escaped.
        if (static_cast<unsigned char> (c) < 0x20)
            return std::nullopt;
        if (c != '\\')
        {
            decoded.push_back (c);
            continue;
        }

        // A backslash as the last byte leaves the string unterminated.
        if (++i >= text.size())
            return std::nullopt;

        switch (text[i])
        {
            case '"':
            case '\\':
            case '/':
                decoded.push_back (text[i]);
                break;
            case 'b':
                decoded.push_back ('\b');
                break;
            case 'f':
                decoded.push_back ('\f');
                break;
            case 'n':
                decoded.push_back ('\n');
                break;
            case 'r':
                decoded.push_back ('\r');
                break;
            case 't':
                decoded.push_back ('\t');
                break;
            case 'u':
            {
                if (text.size() - i <= 4)
                    return std::nullopt;

                std::uint32_t codePoint = 0;
                for (std::size_t k = 1; k <= 4; ++k)
                {
                    const auto digit = hexValue (text[i + k]);
                    if (digit < 0)
                        return std::nullopt;
                    codePoint = (codePoint << 4) | static_cast<std::uint32_t> (digit);
                }

                if (codePoint == 0 || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                    return std::nullopt;

                appendUtf8 (decoded, codePoint);
                // Moves past the four hex digits; the loop increment then steps past the last one.
                i += 4;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // Reached when no closing quote appears before the end of the text.
    return std::nullopt;
}

/** Scans a JSON number starting at `start`; returns the index after it, or nothing when it is not
    a plain JSON number (leading zeros, a lone sign, a bare point) or has too many digits for JUCE. */
std::optional<std::size_t> scanNumber (std::string_view text, std::size_t start)
{
    auto i = start;
    // A minus sign is optional, but it must be followed by digits: "-" alone fails the
    // integer-digit check.
    if (text[i] == '-')
        ++i;

    const auto integerStart = i;
    while (i < text.size() && isDigit (text[i]))
        ++i;

    const auto integerDigits = i - integerStart;
    // "0" and "-0" pass, "01" fails for its leading zero, and a run of 19 digits fails the digit
    // cap.
    if (integerDigits == 0 || integerDigits > kMaxIntegerDigits || (integerDigits > 1 && text[integerStart] == '0'))
        return std::nullopt;

    if (i < text.size() && text[i] == '.')
    {
        const auto fractionStart = ++i;
        while (i < text.size() && isDigit (text[i]))
            ++i;
        // A point needs at least one digit after it, so "1." fails.
        if (i == fractionStart)
            return std::nullopt;
    }

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const auto exponentStart = i;
        while (i < text.size() && isDigit (text[i]))
            ++i;
        const auto exponentDigits = i - exponentStart;
        // "1e" and "1e+" fail; "1e9999" passes but "1e10000" has five digits and fails.
        if (exponentDigits == 0 || exponentDigits > kMaxExponentDigits)
            return std::nullopt;
    }

    return i;
}

// One open object or array: its opening byte, to match the closer, and the keys seen directly in
// it.
struct OpenContainer
{
    char opener = '{';
    std::set<std::string> keys;
};

/** The one pass over the bytes before parsing: bounded nesting, no repeated key within one
    container, nothing but blanks after the root. It also lets through only plain JSON tokens,
    because juce::JSON accepts more (single-quoted strings, trailing commas, wrapped integers,
    malformed numbers, other white space) and this pass must see the text as the parser does. */
bool scanBoundedJson (std::string_view text)
{
    std::vector<OpenContainer> open;
    // Set only when a closer empties the stack, so a root that is a bare string, number or literal
    // never sets it and the scan fails.
    bool rootClosed = false;
    std::string key;

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (isBlank (c))
            continue;
        // Any non-blank byte after the root's closer fails the scan.
        if (rootClosed)
            return false;

        switch (c)
        {
            case '"':
            {
                const auto closing = scanString (text, i, key);
                if (! closing)
                    return false;
                i = *closing;

                // A string followed by a colon is taken as a key and checked in the innermost
                // container only, so the same key in two sibling objects is allowed, but twice in
                // one object fails.
                const auto next = skipBlanks (text, i + 1);
                if (next < text.size() && text[next] == ':')
                {
                    // JUCE refuses an empty property name too, after a debug assertion.
                    if (open.empty() || key.empty() || ! open.back().keys.insert (key).second)
                        return false;
                }
                break;
            }

            case '{':
            case '[':
                // Opening a seventh nested container fails.
                if (open.size() >= kMaxOpenContainers)
                    return false;
                open.push_back ({c, {}});
                break;

            case '}':
            case ']':
                // The closer must match the innermost opener, so "{]" fails, as does a closer with
                // nothing open.
                if (open.empty() || open.back().opener != (c == '}' ? '{' : '['))
                    return false;
                open.pop_back();
                rootClosed = open.empty();
                break;

            case ',':
            {
                const auto next = skipBlanks (text, i + 1);
                // Trailing commas such as "[1,]" are refused, because juce::JSON would accept
                // them.
                if (next < text.size() && (text[next] == '}' || text[next] == ']'))
                    return false;
                break;
            }

            // Colons are only passed over here; their placement is left to the juce::JSON parse
            // that follows.
            case ':':
                break;

            case 't':
            case 'f':
            case 'n':
            {
                const auto word = c == 't' ? std::string_view ("true")
                                           : (c == 'f' ? std::string_view ("false") : std::string_view ("null"));
                // The literal must be spelt in full and end at a boundary, so "nul" and "truex"
                // fail.
                if (text.substr (i, word.size()) != word || ! endsValue (text, i + word.size()))
                    return false;
                // Minus one because the loop increment moves past the literal's last byte.
                i += word.size() - 1;
                break;
            }

            default:
            {
                // Anything else that cannot start a number, such as a single quote or a bare
                // point, fails.
                if (c != '-' && ! isDigit (c))
                    return false;
                const auto end = scanNumber (text, i);
                if (! end || ! endsValue (text, *end))
                    return false;
                // Minus one for the loop increment, as with literals.
                i = *end - 1;
                break;
            }
        }
    }

    return rootClosed;
}

bool parseBoundedJson (std::string_view text, juce::var& value)
{
    // Empty and oversized bodies fail before the scan looks at a byte.
    if (text.empty() || text.size() > kMaxBodyBytes)
        return false;
    if (! scanBoundedJson (text))
        return false;

    // String::fromUTF8 asserts on invalid UTF-8 and decodes it loosely: check it here instead.
    if (! isValidUtf8 (text))
        return false;

    juce::var parsed;
    const auto decoded = juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    // A root that parses but is an array or scalar also fails, since every later read expects an
    // object.
    if (juce::JSON::parse (decoded, parsed).failed() || ! parsed.isObject())
        return false;

    value = std::move (parsed);
    return true;
}

//==============================================================================
// Values

const juce::var& member (const juce::var& object, const char* key)
{
    // A missing key yields a void var, which every reader below treats as a failure or as absent.
    return object[juce::Identifier (key)];
}

/** A JSON string gives its UTF-8 text; a missing key, null or any other type gives the empty text. */
std::string readText (const juce::var& object, const char* key)
{
    const auto& value = member (object, key);
    return value.isString() ? value.toString().toStdString() : std::string();
}

bool isIntegerNumber (const juce::var& value)
{
    // Only integer vars count, so "schema": 1.0 or "amountCents": 5.5 fail.
    return value.isInt() || value.isInt64();
}

bool isCleanText (std::string_view text, std::size_t maxBytes)
{
    // Bytes below 0x20 and DEL are refused; bytes at or above 0x80 pass, the body having already
    // been checked as UTF-8.
    if (text.empty() || text.size() > maxBytes)
        return false;
    return std::none_of (text.begin(), text.end(),
                         [] (char c)
                         { return static_cast<unsigned char> (c) < 0x20 || static_cast<unsigned char> (c) == 0x7f; });
}

bool isMediaPath (std::string_view path)
{
    // E.g. "/assets/vesk/hero.png" passes, while the bare prefix or a path over 160 bytes fails.
    if (path.size() <= kMediaPrefix.size() || path.size() > kMaxMediaPathBytes || ! path.starts_with (kMediaPrefix))
        return false;
    // Any ".." fails even inside a name such as "a..png"; the name check below also refuses '/',
    // so no subfolders pass.
    if (path.find ("..") != std::string_view::npos)
        return false;

    const auto name = path.substr (kMediaPrefix.size());
    return std::all_of (name.begin(), name.end(),
                        [] (char c) {
                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c) || c == '-' ||
                                   c == '_' || c == '.';
                        });
}

/** Whole-text match. Texts longer than the longest possible match are refused before the regex
    runs, with the same result, so that the recursive matcher never walks a long reply text. */
bool matchesWhole (std::string_view text, const std::regex& pattern, std::size_t longestMatch)
{
    // The length check runs first, so the regex never sees text longer than `longestMatch`.
    return text.size() <= longestMatch && std::regex_match (text.begin(), text.end(), pattern);
}

bool isPromoId (std::string_view text)
{
    static const std::regex pattern ("[a-z0-9-]{1,48}");
    return matchesWhole (text, pattern, 48);
}

bool isPromoKind (std::string_view text)
{
    static const std::regex pattern ("[A-Z ]{1,24}");
    return matchesWhole (text, pattern, 24);
}

bool isFocus (std::string_view text)
{
    static const std::regex pattern ("(center|left|right|top|bottom)( (center|left|right|top|bottom|[0-9]{1,3}%))?"
                                     "|[0-9]{1,3}% [0-9]{1,3}%");
    return matchesWhole (text, pattern, 13); // "bottom center"
}

//==============================================================================
// Records

/** A non-empty array of at most `maxCount` distinct strings, each clean text of at most 48 bytes
    taken from `vocabulary`. */
bool stringArray (const juce::var& value, std::size_t maxCount, std::span<const std::string_view> vocabulary,
                  std::vector<std::string>& out)
{
    // A non-array value gives a null pointer and fails, as does an array over `maxCount`.
    const auto* array = value.getArray();
    if (array == nullptr || static_cast<std::size_t> (array->size()) > maxCount)
        return false;

    for (const auto& element : *array)
    {
        if (! element.isString())
            return false;
        auto text = element.toString().toStdString();
        // `contains (out, text)` refuses a second copy of an entry, relying on `out` starting
        // empty for each unit.
        if (! isCleanText (text, 48) || ! contains (vocabulary, text) || contains (out, text))
            return false;
        out.push_back (std::move (text));
    }
    // An empty array fails here, since nothing was appended.
    return ! out.empty();
}

bool parseOffer (const juce::var& offers, const char* kind, const std::string& sku,
                 std::optional<VeskCatalogOffer>& out)
{
    // A missing offer leaves `out` empty and still succeeds; any present value must be a
    // well-formed object.
    const auto& value = member (offers, kind);
    if (value.isVoid())
        return true;
    if (! value.isObject())
        return false;

    VeskCatalogOffer offer;
    offer.id = readText (value, "id");
    // The id must be the SKU, a hyphen and the kind, e.g. SKU "abc" gives "abc-monthly" and
    // "abc-lifetime".
    if (offer.id != sku + "-" + kind)
        return false;

    const auto& amount = member (value, "amountCents");
    if (! isIntegerNumber (amount))
        return false;
    const auto cents = static_cast<juce::int64> (amount);
    // Negative amounts and amounts above the cap fail.
    if (cents < 0 || cents > kMaxAmountCents)
        return false;
    offer.amountCents = static_cast<std::int32_t> (cents);

    const auto& available = member (value, "available");
    if (! available.isBool())
        return false;
    offer.available = static_cast<bool> (available);

    out = std::move (offer);
    return true;
}

bool parseUnit (const juce::var& element, VeskCatalogUnit& unit)
{
    if (! element.isObject())
        return false;

    unit.sku = readText (element, "sku");
    if (! isKnownProduct (unit.sku))
        return false;

    unit.name = readText (element, "name");
    if (! isCleanText (unit.name, 96))
        return false;

    unit.page = readText (element, "page");
    // A unit's page is either its own SKU or "plugins".
    if (unit.page != unit.sku && unit.page != "plugins")
        return false;

    unit.image = readText (element, "image");
    if (! isMediaPath (unit.image))
        return false;

    const auto& onSale = member (element, "onSale");
    if (! onSale.isBool())
        return false;
    unit.onSale = static_cast<bool> (onSale);

    if (! stringArray (member (element, "categories"), kMaxUnitCategories, kCategoryIds, unit.categories))
        return false;
    if (! stringArray (member (element, "formats"), kMaxUnitFormats, kFormatNames, unit.formats))
        return false;

    const auto& offers = member (element, "offers");
    // The "offers" object is required even when both offers are absent from it.
    return offers.isObject() && parseOffer (offers, "monthly", unit.sku, unit.monthly) &&
           parseOffer (offers, "lifetime", unit.sku, unit.lifetime);
}

bool parseCategory (const juce::var& element, VeskCatalogCategory& category)
{
    if (! element.isObject())
        return false;

    category.id = readText (element, "id");
    category.label = readText (element, "label");
    const auto& comingSoon = member (element, "comingSoon");
    // The id must come from the category vocabulary and the label be clean text of at most 48
    // bytes.
    if (! contains (kCategoryIds, category.id) || ! isCleanText (category.label, 48) || ! comingSoon.isBool())
        return false;

    category.comingSoon = static_cast<bool> (comingSoon);
    return true;
}

bool parsePromo (const juce::var& element, VeskCatalogPromo& promo)
{
    if (! element.isObject())
        return false;

    promo.id = readText (element, "id");
    promo.kind = readText (element, "kind");
    promo.title = readText (element, "title");
    promo.text = readText (element, "text");
    promo.cta = readText (element, "cta");
    promo.image = readText (element, "image");
    promo.focus = readText (element, "focus");
    promo.page = readText (element, "page");
    promo.video = readText (element, "video");

    // Every field is required except the video, which may be empty but must be a media path when
    // present.
    return isPromoId (promo.id) && isPromoKind (promo.kind) && isCleanText (promo.title, 96) &&
           isCleanText (promo.text, 240) && isCleanText (promo.cta, 48) && isMediaPath (promo.image) &&
           (promo.video.empty() || isMediaPath (promo.video)) && isFocus (promo.focus) && validPage (promo.page);
}

/** Reads one list of at most `maxCount` records; the first invalid element fails the whole list. */
template <typename Record, typename Parser>
bool readList (const juce::var& value, std::size_t maxCount, Parser parse, std::vector<Record>& out)
{
    // A missing or non-array list fails, but an empty array passes with nothing added.
    const auto* array = value.getArray();
    if (array == nullptr || static_cast<std::size_t> (array->size()) > maxCount)
        return false;

    for (const auto& element : *array)
    {
        Record record;
        if (! parse (element, record))
            return false;
        out.push_back (std::move (record));
    }
    return true;
}

template <typename Record, typename Key>
bool keysAreDistinct (const std::vector<Record>& records, Key key)
{
    // The set holds views into the records' own strings, valid while `records` is unchanged during
    // this call.
    std::set<std::string_view> seen;
    return std::all_of (records.begin(), records.end(),
                        [&] (const Record& record) { return seen.insert (key (record)).second; });
}

std::optional<std::string_view> failureMessage (const HttpResponse& response)
{
    // Cancellation is checked before other transport errors so it gets its own text; the status is
    // only looked at when transport succeeded.
    if (response.error == HttpTransportError::cancelled)
        return kCancelledText;
    if (response.error != HttpTransportError::none)
        return kConnectionText;
    if (response.status == 429)
        return kRateLimitedText;
    if (response.status != 200)
        return kUnavailableText;
    return std::nullopt;
}

/** Steps after the status check; fills `catalog` only partly when it fails. */
bool readCatalog (const std::string& body, VeskCatalog& catalog)
{
    juce::var root;
    if (! parseBoundedJson (body, root))
        return false;

    const auto& schema = member (root, "schema");
    // Only an integer schema equal to 1 is accepted.
    if (! isIntegerNumber (schema) || static_cast<juce::int64> (schema) != 1)
        return false;

    if (! readList (member (root, "units"), kMaxUnits, parseUnit, catalog.units) ||
        ! readList (member (root, "categories"), kMaxCategories, parseCategory, catalog.categories) ||
        ! readList (member (root, "promos"), kMaxPromos, parsePromo, catalog.promos))
        return false;

    // Each list must have unique keys: unit SKUs, category ids and promo ids; duplicates fail the
    // catalogue.
    if (! keysAreDistinct (catalog.units, [] (const VeskCatalogUnit& unit) -> std::string_view { return unit.sku; }) ||
        ! keysAreDistinct (catalog.categories,
                           [] (const VeskCatalogCategory& category) -> std::string_view { return category.id; }) ||
        ! keysAreDistinct (catalog.promos, [] (const VeskCatalogPromo& promo) -> std::string_view { return promo.id; }))
        return false;

    const auto& instruments = member (root, "instruments");
    if (! instruments.isObject())
        return false;
    const auto& comingSoon = member (instruments, "comingSoon");
    const auto* instrumentUnits = member (instruments, "units").getArray();
    // "instruments" needs a boolean flag and an empty "units" array; a non-empty array fails the
    // catalogue.
    if (! comingSoon.isBool() || instrumentUnits == nullptr || ! instrumentUnits->isEmpty())
        return false;

    catalog.instrumentsComingSoon = static_cast<bool> (comingSoon);
    return true;
}

} // namespace

//==============================================================================

std::span<const std::string_view> veskWebPageKeys()
{
    // Built once on first call and kept in a static, so the returned span stays valid; it needs
    // allVeskProducts to return at least kPublishedRowsInPageKeys rows.
    static const auto keys = []
    {
        std::array<std::string_view, kVeskSitePageKeys.size() + kPublishedRowsInPageKeys> all {};
        auto out = std::copy (kVeskSitePageKeys.begin(), kVeskSitePageKeys.end(), all.begin());
        const auto rows = allVeskProducts();
        for (std::size_t row = 0; row < kPublishedRowsInPageKeys; ++row)
            *out++ = rows[row].code;
        return all;
    }();
    return keys;
}

// Used by parsePromo: a promo's page must be one of the site page keys or one of the appended
// product codes.
bool validPage (std::string_view page)
{
    return contains (veskWebPageKeys(), page);
}

VeskCatalog parseVeskCatalog (const HttpResponse& response)
{
    VeskCatalog result;
    if (const auto failure = failureMessage (response))
    {
        result.message = *failure;
        return result;
    }

    // Reading goes into a separate catalogue so that a failure can return the untouched `result`
    // with only its message set.
    VeskCatalog read;
    if (! readCatalog (response.body, read))
    {
        result.message = kUnreadableText;
        return result; // nothing of a partly read catalogue survives
    }

    read.available = true;
    // Only units and categories count: a catalogue with promos but neither of those still shows
    // the empty text, yet is marked available.
    read.message = read.units.empty() && read.categories.empty() ? kEmptyText : kAvailableText;
    return read;
}

} // namespace quillfen::vesk
