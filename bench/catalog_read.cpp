// Times the catalogue reader on a reply of exactly 16384 bytes in the largest shape the reader
// accepts (every product as a unit with both offers and all categories and formats, all thirteen
// categories, twelve promotions, texts at their longest), beside a yardstick: juce::JSON::parse
// alone (with the UTF-8 decoding it needs) on the same text, in the same run.
// Usage: vesk_bench_catalog_read [iterations, default 2000]
#include <cstdio>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "BenchTiming.h"
#include "model/VeskCatalog.h"
#include "model/VeskProducts.h"

namespace
{
using namespace quillfen::vesk;
using quillfen::bench::Timing;

// Target size of the reply body: main pads the built reply with blanks up to exactly this many
// bytes, and stops with exit code 1 if the shape cannot fit.
constexpr std::size_t kBodyBytes = 16384;
// Thirteen category ids: each unit lists the first twelve, the category section lists all
// thirteen, and main's final count expects thirteen.
const std::vector<std::string> kCategoryIds{ "mixing",     "mastering", "vocal",   "eq",         "compressor",
                                             "saturation", "reverb",    "delay",   "modulation", "utility",
                                             "sub",        "bass",      "dynamics" };

std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}

// Builds a JSON array of quoted strings. The comma goes before every item but the first, since out
// is just "[" (size 1) until an item is added; an empty list gives "[]".
std::string list (const std::vector<std::string>& items)
{
    std::string out = "[";
    for (const auto& item : items)
        out += (out.size() > 1 ? "," : "") + quoted (item);
    return out + "]";
}

// Always exactly 160 bytes: the 13-byte prefix, 143 copies of fill, then the 4-byte ".png" (13 +
// 143 + 4 = 160).
std::string media (char fill)
{
    const std::string prefix = "/assets/vesk/";
    return prefix + std::string (160 - prefix.size() - 4, fill) + ".png";
}

/** The reply, its promotion texts cut to `promoText` bytes. */
std::string reply (std::size_t promoText)
{
    std::string units;
    for (const auto& product : allVeskProducts())
    {
        const std::string sku (product.code);
        const std::vector<std::string> categories (kCategoryIds.begin(), kCategoryIds.begin() + 12);
        // Each unit has both offers, twelve categories and all five formats, the fullest unit the
        // reply carries.
        units += std::string (units.empty() ? "" : ",") + "{\"sku\":" + quoted (sku)
                 + ",\"name\":" + quoted (std::string (96, 'N')) + ",\"page\":" + quoted (sku)
                 + ",\"image\":" + quoted (media ('u')) + ",\"categories\":" + list (categories)
                 + ",\"formats\":" + list ({ "SAS", "AU", "VST3", "AAX", "Standalone" })
                 + ",\"onSale\":true,\"offers\":{\"monthly\":{\"id\":" + quoted (sku + "-monthly")
                 + ",\"amountCents\":10000000,\"available\":true},\"lifetime\":{\"id\":" + quoted (sku + "-lifetime")
                 + ",\"amountCents\":1499900,\"available\":false}}}";
    }

    std::string categories;
    for (const auto& id : kCategoryIds)
        categories += std::string (categories.empty() ? "" : ",") + "{\"id\":" + quoted (id)
                      + ",\"label\":" + quoted (std::string (48, 'L')) + ",\"comingSoon\":false}";

    std::string promos;
    for (int i = 0; i < 12; ++i)
        promos += std::string (promos.empty() ? "" : ",") + "{\"id\":" + quoted ("promo-" + std::to_string (i))
                  + ",\"kind\":" + quoted (std::string (24, 'K')) + ",\"title\":" + quoted (std::string (96, 'T'))
                  + ",\"text\":" + quoted (std::string (promoText, 'x')) + ",\"cta\":" + quoted (std::string (48, 'C'))
                  + ",\"image\":" + quoted (media ('p'))
                  + ",\"focus\":\"100% 100%\",\"page\":\"plugins\",\"video\":" + quoted (media ('v')) + "}";

    // The instruments section is empty, so only units, categories and promos add to the count main
    // checks.
    return "{\"schema\":1,\"units\":[" + units + "],\"categories\":[" + categories + "],\"promos\":[" + promos
           + "],\"instruments\":{\"comingSoon\":true,\"units\":[]}}";
}

} // namespace

int main (int argc, char** argv)
{
    const auto requested = quillfen::bench::iterationsArgument (argc, argv, 2000);
    if (! requested)
        return quillfen::bench::refuseArguments ("vesk_bench_catalog_read [iterations, default 2000]");
    const int iterations = *requested;

    // The longest promotion text that fits, then blanks up to exactly 16384 bytes.
    std::size_t promoText = 240;
    // Each step rebuilds the whole reply with promotion texts one byte shorter. The loop stops at
    // the first length that fits, or at 1, so the size check after it still catches a shape too
    // large even with one-byte texts.
    while (promoText > 1 && reply (promoText).size() > kBodyBytes)
        --promoText;
    quillfen::transport::HttpResponse response;
    response.error = quillfen::transport::HttpTransportError::none;
    response.status = 200;
    response.body = reply (promoText);
    if (response.body.size() > kBodyBytes)
    {
        std::printf ("the largest shape does not fit in %zu bytes\n", kBodyBytes);
        return 1;
    }
    // Adds the missing blanks just before the final closing brace, where JSON allows whitespace;
    // e.g. a 16371-byte reply gets 13 blanks.
    response.body.insert (response.body.size() - 1, kBodyBytes - response.body.size(), ' ');

    Timing reader, yardstick;
    std::size_t units = 0;
    bool parsed = true;
    for (int i = 0; i < iterations; ++i)
    {
        reader.measure (
            [&]
            {
                const auto catalog = parseVeskCatalog (response);
                // An unavailable catalogue leaves zero, which fails the count check after the
                // loop.
                units =
                    catalog.available ? catalog.units.size() + catalog.categories.size() + catalog.promos.size() : 0;
            });
        yardstick.measure (
            [&]
            {
                juce::var value;
                // The UTF-8 decoding is part of the measured work, since JSON::parse takes a
                // juce::String, not bytes.
                const auto text =
                    juce::String::fromUTF8 (response.body.data(), static_cast<int> (response.body.size()));
                // Once one parse fails, parsed stays false for the rest of the run.
                parsed = parsed && juce::JSON::parse (text, value).wasOk();
            });
    }

    // Unless the reader returned every product, category and promotion and every yardstick parse
    // succeeded, no timing is printed and the exit code is 1.
    if (! parsed || units != allVeskProducts().size() + kCategoryIds.size() + 12)
    {
        std::printf ("the reply was not accepted in full\n");
        return 1;
    }
    std::printf ("catalogue reader, %zu-byte reply (%zu units, %zu categories, 12 promotions, promotion texts of %zu "
                 "bytes): %s (target 1 ms)\n",
                 response.body.size(), allVeskProducts().size(), kCategoryIds.size(), promoText, reader.text().c_str());
    std::printf ("yardstick, juce::JSON::parse of the same text: %s\n", yardstick.text().c_str());
    return 0;
}
