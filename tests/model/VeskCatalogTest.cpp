/*
 * Tests parseVeskCatalog, which turns an HttpResponse into a VeskCatalog, and the web page keys
 * that page fields are checked against. A full valid catalogue is built from the fixture strings
 * by catalogueText, and most other cases are that text with one exact substring swapped by edited,
 * or rebuilt from the unitFor, promoWithId, units and promos builders. Accepted cases check the
 * fields that were read; refused cases all go through expectRefusedWith, which demands the empty
 * refused state plus one message. For bodies marked well formed, expectAllRefused first confirms
 * that juce::JSON parses the body as an object, so the refusal must come from a catalogue rule and
 * not from syntax.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/VeskCatalog.h"
#include "model/VeskProducts.h"

using namespace quillfen::vesk;
using quillfen::transport::HttpResponse;
using quillfen::transport::HttpTransportError;

namespace
{
// Messages for a body that breaks any reading rule, for an accepted catalogue with content, and
// for an accepted one whose units and categories are both empty.
const std::string kUnreadable = "Product catalogue data could not be read.";
const std::string kAvailable = "Product availability and offers from Quillfen Audio.";
const std::string kEmpty = "The catalogue is empty right now. Check back soon.";

//==============================================================================
// A valid catalogue that uses every field, escapes, non-ASCII text and keys the reader ignores.

const std::string kMarrowUnit = R"({
      "sku": "marrow-comp",
      "name": "Marrow Compressor",
      "page": "marrow-comp",
      "image": "/assets/vesk/marrow-plate.png",
      "categories": ["mixing", "compressor"],
      "formats": ["AU", "VST3", "AAX"],
      "onSale": true,
      "badge": { "ignored": [1, 2.5, -3e2, true, null] },
      "offers": {
        "monthly": { "id": "marrow-comp-monthly", "amountCents": 499, "available": true },
        "lifetime": { "id": "marrow-comp-lifetime", "amountCents": 14900, "available": false, "currency": "USD" },
        "annual": "ignored"
      }
    })";

const std::string kLumenUnit = R"({
      "sku": "lumen-eq",
      "name": "Lumen \u00c9qualiseur \"Pro\" \/ Été",
      "page": "plugins",
      "image": "/assets/vesk/Lumen_EQ.v2.png",
      "categories": ["eq"],
      "formats": ["Standalone"],
      "onSale": false,
      "offers": {}
    })";

// Begins with a line break because catalogueText places it right after the opening bracket; the
// second label carries raw non-ASCII text.
const std::string kCategories = R"(
    { "id": "mixing", "label": "Mixing", "comingSoon": false },
    { "id": "bass", "label": "Bass & Sub — soon", "comingSoon": true })";

// The first promotion sets every field, video included; the promo helper in the category test
// searches for keys after this id line, so its edits land in this object.
const std::string kSpringPromo = R"({
      "id": "spring-sale-2026",
      "kind": "LIMITED OFFER",
      "title": "Spring sale",
      "text": "Half price on Marrow until the end of the month.",
      "cta": "See plans",
      "image": "/assets/vesk/promo-spring.jpg",
      "focus": "right 40%",
      "page": "tallow-tape",
      "video": "/assets/vesk/promo-spring.mp4"
    })";

// A null video is accepted and reads as an empty string.
const std::string kCommunityPromo = R"({
      "id": "community",
      "kind": "NEWS",
      "title": "Join the forum",
      "text": "Presets, tips and release notes.",
      "cta": "Visit",
      "image": "/assets/vesk/promo-community.jpg",
      "focus": "30% 70%",
      "page": "community",
      "video": null
    })";

// The only instruments form the tests accept: comingSoon false and an empty units list.
const std::string kInstruments = R"({ "comingSoon": false, "units": [] })";

// Each part is pasted verbatim between its brackets, so it must be comma-separated list members,
// and passing "" gives an empty list; with the defaults the text is the catalogue the first reader
// test checks field by field.
std::string catalogueText (const std::string& units = kMarrowUnit + ",\n    " + kLumenUnit,
                           const std::string& categories = kCategories,
                           const std::string& promos = kSpringPromo + ",\n    " + kCommunityPromo)
{
    return "{\n  \"schema\": 1,\n  \"generatedAt\": \"2026-12-01\",\n  \"units\": [\n    " + units +
           "\n  ],\n  \"categories\": [" + categories + "\n  ],\n  \"promos\": [\n    " + promos +
           "\n  ],\n  \"instruments\": " + kInstruments + "\n}\n";
}

/** The valid catalogue with `from`, which must occur exactly once, replaced by `to`. */
std::string edited (std::string_view from, std::string_view to)
{
    // Every call starts from a fresh default catalogue, so edits never stack.
    auto text = catalogueText();
    const auto at = text.find (from);
    // When the fragment is missing, the test fails here and the unchanged valid text comes back,
    // which the reader accepts, so a refusal case built on it fails as well.
    EXPECT_NE (at, std::string::npos) << "fixture lacks: " << from;
    if (at == std::string::npos)
        return text;
    // Searching again from one past the first hit finds a second copy, which would make the edit
    // ambiguous.
    EXPECT_EQ (text.find (from, at + 1), std::string::npos) << "fixture holds more than once: " << from;
    return text.replace (at, from.size(), to);
}

// Separates parts with a comma and a blank and puts none before the first; an empty list gives "".
std::string joined (const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ", ") + part;
    return out;
}

// A minimal unit whose page equals its sku, with one category, one format and no offers; the
// ten-unit boundary case shows this form is accepted for each product code.
std::string unitFor (std::string_view code)
{
    const std::string sku (code);
    return R"({ "sku": ")" + sku + R"(", "name": "Unit", "page": ")" + sku +
           R"(", "image": "/assets/vesk/plate.png", "categories": ["mixing"], "formats": ["VST3"],)" +
           R"( "onSale": false, "offers": {} })";
}

// A minimal promotion with no video key, focus center and page home; only the id varies.
std::string promoWithId (const std::string& id)
{
    return R"({ "id": ")" + id +
           R"(", "kind": "NEW", "title": "T", "text": "X", "cta": "Go", "image": "/assets/vesk/p.jpg",)" +
           R"( "focus": "center", "page": "home" })";
}

// Ids run from promo-1 to promo-count, so they are distinct and only the count can break a rule; a
// count of 0 gives an empty list.
std::string promos (int count)
{
    std::vector<std::string> list;
    for (int i = 1; i <= count; ++i)
        list.push_back (promoWithId ("promo-" + std::to_string (i)));
    return joined (list);
}

// Takes product codes in row order and wraps with the modulo, so a count above the number of rows
// repeats skus.
std::string units (int count)
{
    const auto rows = allVeskProducts();
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
        list.push_back (unitFor (rows[static_cast<std::size_t> (i) % rows.size()].code));
    return joined (list);
}

// Concatenates count copies of piece; used to build names with a known byte count.
std::string repeated (std::string_view piece, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// Pads with blanks after the trailing line feed, which the reader skips, so only the size changes:
// 16384 bytes is accepted and 16385 refused; a smaller size would cut the text.
std::string paddedTo (std::string text, std::size_t size)
{
    text.resize (size, ' ');
    return text;
}

// Defaults to status 200 with no transport error, the only combination the accepted cases use.
HttpResponse reply (std::string body, std::int32_t status = 200, HttpTransportError error = HttpTransportError::none)
{
    HttpResponse response;
    response.error = error;
    response.status = status;
    response.body = std::move (body);
    return response;
}

// The refused state: no lists, available false and instruments reported as coming soon, whatever
// the reply held.
void expectRefusedWith (const VeskCatalog& catalog, const std::string& message)
{
    EXPECT_FALSE (catalog.available);
    EXPECT_TRUE (catalog.instrumentsComingSoon);
    EXPECT_TRUE (catalog.units.empty());
    EXPECT_TRUE (catalog.categories.empty());
    EXPECT_TRUE (catalog.promos.empty());
    EXPECT_EQ (catalog.message, message);
}

// ASSERT_TRUE here returns only from this helper, so a missing offer skips its field checks but
// not the rest of the calling test.
void expectOffer (const std::optional<VeskCatalogOffer>& offer, const std::string& id, std::int32_t cents,
                  bool available)
{
    ASSERT_TRUE (offer.has_value());
    EXPECT_EQ (offer->id, id);
    EXPECT_EQ (offer->amountCents, cents);
    EXPECT_EQ (offer->available, available);
}

// One refused body, with the text SCOPED_TRACE shows when it fails.
struct TextCase
{
    const char* behaviour;
    std::string body;
};

enum class Syntax
{
    // The body need not be JSON at all, so no parse check is made.
    anyText,
    wellFormed, // the body parses as a JSON object, so it is refused for the rule it breaks
};

// Under wellFormed, a body JUCE cannot parse as an object fails the test even if the catalogue
// reader refuses it, which keeps each case about the one rule it names.
void expectAllRefused (const std::vector<TextCase>& cases, Syntax syntax)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.behaviour);
        if (syntax == Syntax::wellFormed)
        {
            juce::var parsed;
            // The explicit length makes JUCE decode exactly the bytes the catalogue reader
            // receives.
            const auto text = juce::String::fromUTF8 (c.body.data(), static_cast<int> (c.body.size()));
            EXPECT_TRUE (juce::JSON::parse (text, parsed).wasOk() && parsed.isObject());
        }
        expectRefusedWith (parseVeskCatalog (reply (c.body)), kUnreadable);
    }
}

} // namespace

//==============================================================================

TEST (VeskCatalogReader, ReadsEveryFieldOfAValidCatalogueInReplyOrder)
{
    // Units, categories and promotions must come back in the order the reply lists them.
    const auto catalog = parseVeskCatalog (reply (catalogueText()));

    ASSERT_TRUE (catalog.available) << catalog.message;
    EXPECT_EQ (catalog.message, kAvailable);
    EXPECT_FALSE (catalog.instrumentsComingSoon);

    ASSERT_EQ (catalog.units.size(), 2u);
    const auto& marrow = catalog.units[0];
    EXPECT_EQ (marrow.sku, "marrow-comp");
    EXPECT_EQ (marrow.name, "Marrow Compressor");
    EXPECT_EQ (marrow.page, "marrow-comp");
    EXPECT_EQ (marrow.image, "/assets/vesk/marrow-plate.png");
    EXPECT_EQ (marrow.categories, (std::vector<std::string> {"mixing", "compressor"}));
    EXPECT_EQ (marrow.formats, (std::vector<std::string> {"AU", "VST3", "AAX"}));
    EXPECT_TRUE (marrow.onSale);
    expectOffer (marrow.monthly, "marrow-comp-monthly", 499, true);
    expectOffer (marrow.lifetime, "marrow-comp-lifetime", 14900, false);

    const auto& lumen = catalog.units[1];
    EXPECT_EQ (lumen.sku, "lumen-eq");
    EXPECT_EQ (lumen.name, "Lumen \xC3\x89"
                           "qualiseur \"Pro\" / \xC3\x89t\xC3\xA9");
    EXPECT_EQ (lumen.page, "plugins");
    EXPECT_EQ (lumen.image, "/assets/vesk/Lumen_EQ.v2.png");
    EXPECT_EQ (lumen.categories, (std::vector<std::string> {"eq"}));
    EXPECT_EQ (lumen.formats, (std::vector<std::string> {"Standalone"}));
    EXPECT_FALSE (lumen.onSale);
    // An empty offers object gives neither offer.
    EXPECT_FALSE (lumen.monthly.has_value());
    EXPECT_FALSE (lumen.lifetime.has_value());

    // Labels keep their raw non-ASCII bytes as UTF-8.
    ASSERT_EQ (catalog.categories.size(), 2u);
    EXPECT_EQ (catalog.categories[0].id, "mixing");
    EXPECT_EQ (catalog.categories[0].label, "Mixing");
    EXPECT_FALSE (catalog.categories[0].comingSoon);
    EXPECT_EQ (catalog.categories[1].id, "bass");
    EXPECT_EQ (catalog.categories[1].label, "Bass & Sub \xE2\x80\x94 soon");
    EXPECT_TRUE (catalog.categories[1].comingSoon);

    ASSERT_EQ (catalog.promos.size(), 2u);
    const auto& spring = catalog.promos[0];
    EXPECT_EQ (spring.id, "spring-sale-2026");
    EXPECT_EQ (spring.kind, "LIMITED OFFER");
    EXPECT_EQ (spring.title, "Spring sale");
    EXPECT_EQ (spring.text, "Half price on Marrow until the end of the month.");
    EXPECT_EQ (spring.cta, "See plans");
    EXPECT_EQ (spring.image, "/assets/vesk/promo-spring.jpg");
    EXPECT_EQ (spring.focus, "right 40%");
    EXPECT_EQ (spring.page, "tallow-tape");
    EXPECT_EQ (spring.video, "/assets/vesk/promo-spring.mp4");
    EXPECT_EQ (catalog.promos[1].id, "community");
    EXPECT_EQ (catalog.promos[1].focus, "30% 70%");
    EXPECT_EQ (catalog.promos[1].page, "community");
    // The null video of the second promotion reads as an empty string.
    EXPECT_EQ (catalog.promos[1].video, "");
}

// Transport errors and statuses are judged before the body: a cancelled or network error refuses
// even a valid catalogue sent with 200, and 429, 503, 404 and even 204 refuse a valid body. A 503
// flagged invalidResponse gets the connection text, while a plain 503 gets the try-later text.
TEST (VeskCatalogReader, TransportErrorsAndStatusesGiveTheirTextsWithoutReadingTheBody)
{
    const auto valid = catalogueText();
    const struct
    {
        const char* behaviour;
        HttpResponse response;
        std::string message;
    } cases[] = {
        {"cancelled", reply ("", 0, HttpTransportError::cancelled),
         "Catalogue request cancelled. Refresh to try again."},
        {"cancelled with a body and status", reply (valid, 200, HttpTransportError::cancelled),
         "Catalogue request cancelled. Refresh to try again."},
        {"503 with an HTML body arrives as invalidResponse", reply ("<html>", 503, HttpTransportError::invalidResponse),
         "Product catalogue is unavailable. Check your connection and try again."},
        {"timed out", reply ("", 0, HttpTransportError::timedOut),
         "Product catalogue is unavailable. Check your connection and try again."},
        {"refused", reply ("", 0, HttpTransportError::refused),
         "Product catalogue is unavailable. Check your connection and try again."},
        {"network", reply (valid, 200, HttpTransportError::network),
         "Product catalogue is unavailable. Check your connection and try again."},
        {"429 with a valid catalogue", reply (valid, 429), "Too many catalogue requests. Wait a moment and try again."},
        {"503 with JSON", reply (R"({"error":"maintenance"})", 503),
         "Product catalogue is unavailable. Try again later."},
        {"204", reply (valid, 204), "Product catalogue is unavailable. Try again later."},
        {"404", reply (valid, 404), "Product catalogue is unavailable. Try again later."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.behaviour);
        expectRefusedWith (parseVeskCatalog (c.response), c.message);
    }
}

// The empty text depends on units and categories only: with both empty, promotions are still read
// and the catalogue stays available, and one category alone is enough for the normal text.
TEST (VeskCatalogReader, EmptyUnitsAndCategoriesGiveTheEmptyTextEvenWithPromotions)
{
    const auto catalog = parseVeskCatalog (reply (catalogueText ("", "", promoWithId ("only"))));
    ASSERT_TRUE (catalog.available);
    EXPECT_EQ (catalog.message, kEmpty);
    EXPECT_TRUE (catalog.units.empty());
    EXPECT_TRUE (catalog.categories.empty());
    ASSERT_EQ (catalog.promos.size(), 1u);
    EXPECT_EQ (catalog.promos[0].id, "only");

    const auto withCategoryOnly = parseVeskCatalog (reply (catalogueText ("", kCategories, "")));
    ASSERT_TRUE (withCategoryOnly.available);
    EXPECT_EQ (withCategoryOnly.message, kAvailable);
}

// Each case sits on a limit whose next step is refused in a test below. Nesting counts root, units
// array, unit, offers, monthly offer and the added array, six in all; the refusal tests add one
// more array for seven.
TEST (VeskCatalogReader, AcceptsTheBoundaryCasesOfEveryRule)
{
    const auto valid = catalogueText();
    // The media prefix is 13 bytes, so 147 letters make a 160-byte path; 148 letters give the
    // refused 161.
    const std::string mediaName160 (160 - std::string ("/assets/vesk/").size(), 'a');
    const struct
    {
        const char* behaviour;
        std::string body;
        // Extra checks for the case; an empty function is skipped below.
        std::function<void (const VeskCatalog&)> check;
    } cases[] = {
        {"a blank line after the root", valid + "\r\n\t \n", {}},
        {"blanks before the root", "\n  " + valid, {}},
        {"a body of exactly 16384 bytes", paddedTo (valid, 16384), {}},
        {"six open containers (an array inside an offer)",
         edited (R"("amountCents": 499,)", R"("amountCents": 499, "deep": [],)"),
         {}},
        {"the same key in different objects", valid, {}},
        {"one unit for each of the ten product codes, unpublished ones included", catalogueText (units (10)),
         [] (const VeskCatalog& c) { EXPECT_EQ (c.units.size(), 10u); }},
        {"twelve promotions", catalogueText (kMarrowUnit, kCategories, promos (12)),
         [] (const VeskCatalog& c) { EXPECT_EQ (c.promos.size(), 12u); }},
        {"a null lifetime offer",
         edited (
             R"("lifetime": { "id": "marrow-comp-lifetime", "amountCents": 14900, "available": false, "currency": "USD" },)",
             R"("lifetime": null,)"),
         [] (const VeskCatalog& c) { EXPECT_FALSE (c.units[0].lifetime.has_value()); }},
        {"no lifetime offer",
         edited (
             R"("lifetime": { "id": "marrow-comp-lifetime", "amountCents": 14900, "available": false, "currency": "USD" },)",
             ""),
         [] (const VeskCatalog& c)
         {
             EXPECT_FALSE (c.units[0].lifetime.has_value());
             EXPECT_TRUE (c.units[0].monthly.has_value());
         }},
        {"the highest price", edited (R"("amountCents": 499,)", R"("amountCents": 10000000,)"),
         [] (const VeskCatalog& c) { EXPECT_EQ (c.units[0].monthly->amountCents, 10000000); }},
        {"a price of zero", edited (R"("amountCents": 499,)", R"("amountCents": 0,)"),
         [] (const VeskCatalog& c) { EXPECT_EQ (c.units[0].monthly->amountCents, 0); }},
        {"a name of 96 bytes in 48 two-byte letters",
         edited (R"("name": "Marrow Compressor",)", "\"name\": \"" + repeated ("\xC3\xA9", 48) + "\","),
         [] (const VeskCatalog& c) { EXPECT_EQ (c.units[0].name.size(), 96u); }},
        {"a promotion text of 240 bytes",
         edited (R"("text": "Half price on Marrow until the end of the month.",)",
                 "\"text\": \"" + std::string (240, 't') + "\","),
         {}},
        {"a media path of 160 bytes",
         edited (R"("image": "/assets/vesk/marrow-plate.png",)", "\"image\": \"/assets/vesk/" + mediaName160 + "\","),
         [] (const VeskCatalog& c) { EXPECT_EQ (c.units[0].image.size(), 160u); }},
        {"focus center", edited (R"("focus": "right 40%",)", R"("focus": "center",)"), {}},
        {"focus bottom 100%", edited (R"("focus": "right 40%",)", R"("focus": "bottom 100%",)"), {}},
        {"focus 5% 95%", edited (R"("focus": "right 40%",)", R"("focus": "5% 95%",)"), {}},
        {"focus left top", edited (R"("focus": "right 40%",)", R"("focus": "left top",)"), {}},
        {"a video that is a number means no video",
         edited (R"("video": "/assets/vesk/promo-spring.mp4")", R"("video": 42)"),
         [] (const VeskCatalog& c) { EXPECT_EQ (c.promos[0].video, ""); }},
        {"an empty video", edited (R"("video": "/assets/vesk/promo-spring.mp4")", R"("video": "")"), {}},
        {"instruments coming soon",
         edited (R"("instruments": { "comingSoon": false,)", R"("instruments": { "comingSoon": true,)"),
         [] (const VeskCatalog& c) { EXPECT_TRUE (c.instrumentsComingSoon); }},
        {"plain JSON numbers and escapes under ignored keys",
         edited (
             R"("schema": 1,)",
             R"("schema": 1, "n": [0, -0, 999999999999999999, -12.50e-3, 1E+308, 0.1e0], "s": "\b\f\n\r\t\"\\\/\u00e9\uFFFD",)"),
         {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.behaviour);
        const auto catalog = parseVeskCatalog (reply (c.body));
        ASSERT_TRUE (catalog.available) << catalog.message;
        // Every accepted body here keeps at least one unit, so an empty list would mean the case
        // lost its content.
        EXPECT_FALSE (catalog.units.empty());
        if (c.check)
            c.check (catalog);
    }
}

TEST (VeskCatalogReader, RefusesBodiesThatBreakTheBoundsOfTheJsonText)
{
    // These bodies break JSON text rules and some are not JSON at all, so no JUCE parse check is
    // made; each must still get the unreadable text.
    expectAllRefused (
        {
            {"an empty body", ""},
            {"a body of 16385 bytes", paddedTo (catalogueText(), 16385)},
            {"only blanks", "   \n"},
            {"a root array", "[" + catalogueText() + "]"},
            {"a second object after the root", catalogueText() + "{}"},
            {"another byte after the root", catalogueText() + "x"},
            {"a cut body", catalogueText().substr (0, 200)},
            {"an unterminated string", R"({"schema": 1, "units": [], "x": "abc)"},
            {"a closing bracket for a brace", edited (R"("offers": {})", R"("offers": {])")},
            {"seven open containers", edited (R"("amountCents": 499,)", R"("amountCents": 499, "deep": [[]],)")},
            {"a key repeated in the root", edited (R"("schema": 1,)", R"("schema": 1, "schema": 1,)")},
            {"a key repeated in an offer",
             edited (R"("available": true })", R"("available": true, "available": true })")},
            {"a key repeated with a \\u escape for one letter",
             edited (R"("schema": 1,)", R"("schema": 1, "sch\u0065ma": 1,)")},
            {"an empty key", edited (R"("schema": 1,)", R"("schema": 1, "": 1,)")},
            {"invalid UTF-8 in a name", edited (R"("name": "Marrow Compressor",)", "\"name\": \"Marrow \xC3\x28\",")},
            {"an overlong UTF-8 form", edited (R"("name": "Marrow Compressor",)", "\"name\": \"Marrow \xC0\xAF\",")},
            {"an encoded surrogate", edited (R"("name": "Marrow Compressor",)", "\"name\": \"Marrow \xED\xA0\x80\",")},
            {"a byte sequence cut at the end of a string",
             edited (R"("name": "Marrow Compressor",)", "\"name\": \"Marrow \xE2\x80\",")},
            {"a byte order mark", "\xEF\xBB\xBF" + catalogueText()},
            {"a capitalised literal", edited (R"("onSale": true,)", R"("onSale": True,)")},
            {"a raw NUL byte inside an ignored string",
             edited (R"("generatedAt": "2026-12-01")", "\"generatedAt\": \"2026" + std::string (1, '\0') + "12\"")},
            {"a short \\u escape", edited (R"("generatedAt": "2026-12-01")", R"("generatedAt": "\u12")")},
            {"a \\u escape of NUL", edited (R"("generatedAt": "2026-12-01")", R"("generatedAt": "a\u0000b")")},
        },
        Syntax::anyText);
}

// juce::JSON accepts each of these (checked below, except where its integer arithmetic would
// overflow); the catalogue must not.
TEST (VeskCatalogReader, RefusesWhatOnlyJuceJsonWouldAccept)
{
    // Each body is refused by the catalogue reader although JUCE reads schema as 1, so a reader
    // built on JUCE alone would take it for a normal catalogue.
    const struct
    {
        const char* behaviour;
        std::string body;
        // Set where the JUCE check is skipped; for example 18446744073709552115 minus 2^64 is 499,
        // so wrapping 64-bit arithmetic would see the fixture price.
        bool overflowsInJuce = false;
    } cases[] = {
        {"a single-quoted string hiding a repeated key",
         edited (R"("schema": 1,)", R"("schema": 2, "note": '"', "schema": 1, "more": '"',)")},
        {"a single-quoted string hiding deep nesting",
         edited (R"("schema": 1,)", R"("schema": 1, "a": '"', "deep": [[[[[[[[1]]]]]]]], "b": '"',)")},
        {"a single-quoted name", edited (R"("name": "Marrow Compressor",)", R"("name": 'Marrow Compressor',)")},
        {"a price above 2^64 that would wrap to 499",
         edited (R"("amountCents": 499,)", R"("amountCents": 18446744073709552115,)"), true},
        {"an ignored exponent of 11 digits", edited (R"("schema": 1,)", R"("schema": 1, "n": 1e99999999999,)"), true},
        {"an ignored integer of 19 digits", edited (R"("schema": 1,)", R"("schema": 1, "n": 1000000000000000000,)")},
        {"a sign followed by a comma, read by JUCE as a price",
         edited (R"("amountCents": 499,)", R"("amountCents": -,499,)")},
        {"a sign followed by a blank", edited (R"("schema": 1,)", R"("schema": 1, "n": - 5,)")},
        {"a price with a leading zero", edited (R"("amountCents": 499,)", R"("amountCents": 0499,)")},
        {"a number ending in a point", edited (R"("schema": 1,)", R"("schema": 1, "n": 1.,)")},
        {"a trailing comma in an object", edited (R"("available": true })", R"("available": true, })")},
        {"a trailing comma in an array",
         edited (R"("categories": ["mixing", "compressor"],)", R"("categories": ["mixing", "compressor",],)")},
        {"a form feed between tokens", edited (R"("schema": 1,)", "\"schema\":\f1,")},
        {"a raw tab inside an ignored string",
         edited (R"("generatedAt": "2026-12-01")", "\"generatedAt\": \"2026\t12\"")},
        {"an unknown escape", edited (R"("generatedAt": "2026-12-01")", R"("generatedAt": "2026\q12")")},
        {"\\u escapes of a surrogate pair, which JUCE decodes into invalid UTF-8",
         edited (R"("name": "Marrow Compressor",)", R"("name": "Marrow \ud83c\udfb8",)")},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.behaviour);
        if (! c.overflowsInJuce)
        {
            juce::var parsed;
            const auto text = juce::String::fromUTF8 (c.body.data(), static_cast<int> (c.body.size()));
            ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk());
            // Schema 1 shows JUCE reads the root as a normal catalogue, even where a single-quoted
            // string hides a second schema key.
            EXPECT_EQ (static_cast<int> (parsed["schema"]), 1);
        }
        expectRefusedWith (parseVeskCatalog (reply (c.body)), kUnreadable);
    }
}

// Schema must be the plain integer 1, so 1.0, 1e0, "1" and true are refused; units, categories,
// promos and instruments must be present with the right types. Twelve promotions pass and thirteen
// fail, and skus, category ids and promotion ids must each be unique within their list.
TEST (VeskCatalogReader, RefusesAnyRuleBreakOfTheRootAndItsLists)
{
    // Both units carry the same sku; the second is the minimal form from unitFor.
    const auto twoUnitsSameSku = catalogueText (kMarrowUnit + ", " + unitFor ("marrow-comp"));
    expectAllRefused (
        {
            {"schema 2", edited (R"("schema": 1,)", R"("schema": 2,)")},
            {"schema as a string", edited (R"("schema": 1,)", R"("schema": "1",)")},
            {"schema written with a fraction", edited (R"("schema": 1,)", R"("schema": 1.0,)")},
            {"schema written with an exponent", edited (R"("schema": 1,)", R"("schema": 1e0,)")},
            {"schema true", edited (R"("schema": 1,)", R"("schema": true,)")},
            {"no schema", edited (R"("schema": 1,)", "")},
            {"units an object", edited ("\"units\": [\n", "\"units\": {}, \"old\": [\n")},
            {"no units", edited ("\"units\": [\n", "\"old\": [\n")},
            {"no categories", edited (R"("categories": [)"
                                      "\n",
                                      R"("old": [)"
                                      "\n")},
            {"no promos", edited (R"("promos": [)", R"("old": [)")},
            {"seventeen units", catalogueText (units (17))},
            {"thirteen promotions", catalogueText (kMarrowUnit, kCategories, promos (13))},
            {"two units with one sku", twoUnitsSameSku},
            {"two categories with one id",
             catalogueText (kMarrowUnit,
                            kCategories + R"(, { "id": "bass", "label": "Low end", "comingSoon": false })")},
            {"two promotions with one id",
             catalogueText (kMarrowUnit, kCategories, promoWithId ("twice") + ", " + promoWithId ("twice"))},
            {"no instruments", edited (R"("instruments": { "comingSoon": false, "units": [] })", R"("other": {})")},
            {"instruments an array", edited (R"({ "comingSoon": false, "units": [] })", "[]")},
            {"instruments without comingSoon", edited (R"("comingSoon": false, "units": [] })", R"("units": [] })")},
            {"instruments comingSoon a string",
             edited (R"("comingSoon": false, "units": [] })", R"("comingSoon": "no", "units": [] })")},
            {"an instrument unit", edited (R"("units": [] })", R"("units": [ "sorrel-synth" ] })")},
            {"instruments without units", edited (R"("comingSoon": false, "units": [] })", R"("comingSoon": false })")},
        },
        Syntax::wellFormed);
}

// Limits mirror the accepted boundaries: a 97-byte name (48 two-byte letters plus one) against 96,
// a 161-byte image path against 160, a price of 10000001 against 10000000 and -1 against 0. A bad
// second unit refuses the whole catalogue, not just that unit.
TEST (VeskCatalogReader, RefusesAnyRuleBreakOfAUnitOrItsOffers)
{
    // Each helper swaps one field of the first unit; name, categories, formats and monthly take
    // raw JSON, so strings pass their own quotes, while image adds the quotes itself.
    const auto name = [] (const std::string& value)
    { return edited (R"("name": "Marrow Compressor",)", "\"name\": " + value + ","); };
    const auto image = [] (const std::string& value)
    { return edited (R"("image": "/assets/vesk/marrow-plate.png",)", "\"image\": \"" + value + "\","); };
    const auto categories = [] (const std::string& value)
    { return edited (R"("categories": ["mixing", "compressor"],)", "\"categories\": " + value + ","); };
    const auto formats = [] (const std::string& value)
    { return edited (R"("formats": ["AU", "VST3", "AAX"],)", "\"formats\": " + value + ","); };
    const auto monthly = [] (const std::string& value)
    {
        return edited (R"("monthly": { "id": "marrow-comp-monthly", "amountCents": 499, "available": true },)",
                       "\"monthly\": " + value + ",");
    };

    expectAllRefused (
        {
            {"a unit that is a string", catalogueText (kMarrowUnit + R"(, "lumen-eq")")},
            {"an unknown sku", edited (R"("sku": "marrow-comp",)", R"("sku": "marrow",)")},
            {"a sku in upper case", edited (R"("sku": "marrow-comp",)", R"("sku": "MARROW-COMP",)")},
            {"no sku", edited (R"("sku": "marrow-comp",)", "")},
            {"an empty name", name (R"("")")},
            {"a name that is a number", name ("7")},
            {"a name of 97 bytes", name ("\"" + repeated ("\xC3\xA9", 48) + "x\"")},
            {"a name holding a tab", name (R"("Marrow\tComp")")},
            {"a name holding DEL", name (R"("Marrow\u007fComp")")},
            {"a page naming another product", edited (R"("page": "marrow-comp",)", R"("page": "lumen-eq",)")},
            {"a page naming another web page", edited (R"("page": "marrow-comp",)", R"("page": "home",)")},
            {"an image path holding ..", image ("/assets/vesk/a..png")},
            {"an image path holding %", image ("/assets/vesk/a%20b.png")},
            {"an image path holding ?", image ("/assets/vesk/a.png?v=2")},
            {"an image path holding /", image ("/assets/vesk/sub/a.png")},
            {"an image path of 161 bytes", image ("/assets/vesk/" + std::string (148, 'a'))},
            {"the bare media prefix", image ("/assets/vesk/")},
            {"another folder", image ("/assets/other/a.png")},
            {"no onSale", edited (R"("onSale": true,)", "")},
            {"onSale a string", edited (R"("onSale": true,)", R"("onSale": "true",)")},
            {"empty categories", categories ("[]")},
            {"an unknown category", categories (R"(["mixing", "piano"])")},
            {"a repeated category", categories (R"(["mixing", "mixing"])")},
            {"thirteen distinct categories",
             categories (R"(["mixing", "mastering", "vocal", "eq", "compressor", "saturation", "reverb", "delay",)"
                         R"( "modulation", "utility", "sub", "bass", "dynamics"])")},
            {"a category that is a number", categories (R"(["mixing", 3])")},
            {"categories a string", categories (R"("mixing")")},
            {"empty formats", formats ("[]")},
            {"AU twice", formats (R"(["AU", "VST3", "AU"])")},
            {"an unknown format", formats (R"(["VST"])")},
            {"no formats", formats ("null")},
            {"no offers", edited (R"("offers": {})", R"("deals": {})")},
            {"offers a string", edited (R"("offers": {})", R"("offers": "none")")},
            {"a monthly offer that is a string", monthly (R"("marrow-comp-monthly")")},
            {"a monthly offer that is an array", monthly ("[]")},
            {"a monthly offer with the lifetime id",
             monthly (R"({ "id": "marrow-comp-lifetime", "amountCents": 499, "available": true })")},
            {"a monthly offer with another product's id",
             monthly (R"({ "id": "lumen-eq-monthly", "amountCents": 499, "available": true })")},
            {"a monthly offer without id", monthly (R"({ "amountCents": 499, "available": true })")},
            {"one cent above the highest price",
             monthly (R"({ "id": "marrow-comp-monthly", "amountCents": 10000001, "available": true })")},
            {"a negative price", monthly (R"({ "id": "marrow-comp-monthly", "amountCents": -1, "available": true })")},
            {"a price written with a fraction",
             monthly (R"({ "id": "marrow-comp-monthly", "amountCents": 499.0, "available": true })")},
            {"a price as a string",
             monthly (R"({ "id": "marrow-comp-monthly", "amountCents": "499", "available": true })")},
            {"no price", monthly (R"({ "id": "marrow-comp-monthly", "available": true })")},
            {"no availability", monthly (R"({ "id": "marrow-comp-monthly", "amountCents": 499 })")},
            {"availability a number",
             monthly (R"({ "id": "marrow-comp-monthly", "amountCents": 499, "available": 1 })")},
            {"a bad second unit after a valid first one", catalogueText (kMarrowUnit + ", " + unitFor ("nope"))},
        },
        Syntax::wellFormed);
}

// Focus accepts keywords and percentages in one or two words, as the boundary test shows with
// center, left top, 5% 95% and bottom 100%; here middle, a lone percentage, a four-digit
// percentage and extra blanks are refused.
TEST (VeskCatalogReader, RefusesAnyRuleBreakOfACategoryOrAPromotion)
{
    // Replaces the whole first category object with the given text.
    const auto category = [] (const std::string& value)
    { return edited (R"({ "id": "mixing", "label": "Mixing", "comingSoon": false })", value); };
    const auto promo = [] (const char* key, const std::string& value)
    {
        auto text = catalogueText();
        // Starting the key search at the first promotion's id makes the edit land in that
        // promotion and not in a unit field with the same key.
        const auto at = text.find (std::string ("\"") + key + "\"", text.find (R"("id": "spring-sale-2026")"));
        // The value ends at the next comma or line feed after the colon; video, the last key, ends
        // at its line feed.
        const auto valueEnd = text.find_first_of (",\n", text.find (':', at));
        // Rewrites key and value together; passing null or a number gives the field a wrong type.
        return text.replace (at, valueEnd - at, std::string ("\"") + key + "\": " + value);
    };

    expectAllRefused (
        {
            {"a category that is a string", category (R"("mixing")")},
            {"an unknown category id", category (R"({ "id": "piano", "label": "Piano", "comingSoon": false })")},
            {"an empty label", category (R"({ "id": "mixing", "label": "", "comingSoon": false })")},
            {"a label of 49 bytes",
             category (R"({ "id": "mixing", "label": ")" + std::string (49, 'L') + R"(", "comingSoon": false })")},
            {"no comingSoon", category (R"({ "id": "mixing", "label": "Mixing" })")},

            {"a promotion id in upper case", promo ("id", R"("Spring")")},
            {"a promotion id of 49 bytes", promo ("id", "\"" + std::string (49, 'p') + "\"")},
            {"a promotion id with a blank", promo ("id", R"("spring sale")")},
            {"a promotion id with a non-ASCII letter", promo ("id", "\"spr\xC3\xAEng\"")},
            {"no promotion id", promo ("id", "null")},
            {"a kind in lower case", promo ("kind", R"("Limited")")},
            {"a kind of 25 bytes", promo ("kind", "\"" + std::string (25, 'K') + "\"")},
            {"an empty title", promo ("title", R"("")")},
            {"a title of 97 bytes", promo ("title", "\"" + std::string (97, 't') + "\"")},
            {"a text of 241 bytes", promo ("text", "\"" + std::string (241, 't') + "\"")},
            {"a cta of 49 bytes", promo ("cta", "\"" + std::string (49, 'c') + "\"")},
            {"a cta holding a line feed", promo ("cta", R"("See\nplans")")},
            {"no image", promo ("image", "null")},
            {"a video outside the media folder", promo ("video", R"("https://example.org/a.mp4")")},
            {"focus with two blanks", promo ("focus", R"("center  left")")},
            {"focus with a four-digit percentage", promo ("focus", R"("1000% 5%")")},
            {"focus middle", promo ("focus", R"("middle")")},
            {"focus of one percentage", promo ("focus", R"("50%")")},
            {"focus with a trailing blank", promo ("focus", R"("left ")")},
            {"focus with a long tail", promo ("focus", "\"left " + std::string (200, 't') + "\"")},
            {"no focus", promo ("focus", "null")},
            {"an unknown page", promo ("page", R"("pricing")")},
            {"the page of an unpublished product", promo ("page", R"("wicket-meter")")},
            {"a page in upper case", promo ("page", R"("HOME")")},
            {"no page", promo ("page", "7")},
        },
        Syntax::wellFormed);
}

// Because keys 7 to 14 must equal the first eight rows' codes and pass validPage, while validPage
// of a code matches its published flag, the first eight rows of allVeskProducts must be the
// published ones.
TEST (VeskWebPageKeys, AreTheSevenSitePagesThenThePublishedProductCodes)
{
    const auto keys = veskWebPageKeys();
    const auto rows = allVeskProducts();
    ASSERT_EQ (keys.size(), 15u);

    const std::vector<std::string_view> site {"home",      "plugins", "account",  "subscriptions",
                                              "downloads", "support", "community"};
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE (i);
        // From index 7 on, key i is the code of row i - 7, e.g. key 7 is the first row's code.
        EXPECT_EQ (keys[i], i < 7 ? site[i] : rows[i - 7].code);
        EXPECT_TRUE (validPage (keys[i]));
    }

    // Only published product codes are valid pages; unpublished rows are refused.
    for (const auto& row : rows)
        EXPECT_EQ (validPage (row.code), row.published) << row.code;
    // Matching is exact: empty text, another case, a trailing blank, a near spelling, a prefixed
    // code and an offer id all fail.
    for (const auto* refused : {"", "Home", "home ", "plugin", "product:marrow-comp", "marrow-comp-monthly"})
        EXPECT_FALSE (validPage (refused)) << refused;
}
