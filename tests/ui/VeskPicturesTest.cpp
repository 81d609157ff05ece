/*
 * Checks the pictures compiled into the two binary resource sets. Each listed picture must carry
 * its format's signature and two uncounted zero bytes, and must decode to its stated pixel size.
 * The generated name and filename lists must follow the tables' order, every product must find a
 * plate by its code, and name lookups must match only exact resource names. A macro builds each
 * table row from a set's data and size members, and the tests compare those rows with the
 * generated lookups and with theme::embeddedPicture.
 */
#include "VeskUiTestSupport.h"

#include "model/VeskProducts.h"

#include <VeskBrandData.h>
#include <VeskCatalogMedia.h>

#include <gtest/gtest.h>

#include <cstring>

namespace quillfen::vesk
{
namespace
{

// Chooses which file signature hasSignature compares the data against.
enum class Format
{
    png,
    jpeg,
};

// One expected picture: its generated resource name as text, the set's data pointer and byte
// count, the file it was made from, and the format and pixel size it must decode to.
struct Picture
{
    // The name as the generated lists and getNamedResource spell it, e.g. "logogold_png", not the
    // file name "logo-gold.png".
    const char* resource;
    const char* data;
    int size;
    const char* originalFile;
    Format format;
    int width;
    int height;
};

// Stringifies name for the resource field and pastes name##Size to reach the set's byte count, so
// each row names its resource only once; (VeskBrandData, officialicon_png, ...) becomes
// "officialicon_png", VeskBrandData::officialicon_png, VeskBrandData::officialicon_pngSize.
#define VESK_PICTURE(set, name, file, format, w, h)                                                                    \
    {                                                                                                                  \
#name, set::name, set::name##Size, file, format, w, h                                                          \
    }

// Kept in the order the generated set lists its resources: ResourceListsFollowTheOrderOfEachSet
// compares the two index by index, so moving a row here or there fails that test.
const Picture kBrandPictures[] = {
    VESK_PICTURE (VeskBrandData, officialmaster_png, "official-master.png", Format::png, 1586, 992),
    VESK_PICTURE (VeskBrandData, officialicon_png, "official-icon.png", Format::png, 1254, 1254),
};

// The plates are 1400 wide with heights from 416 to 681, except the Halden one at 1641 x 640;
// EveryProductHasAPlateNamedByItsCode allows exactly these shapes.
const Picture kCatalogPictures[] = {
    VESK_PICTURE (VeskCatalogMedia, logogold_png, "logo-gold.png", Format::png, 239, 180),
    VESK_PICTURE (VeskCatalogMedia, platemarrowcomp_jpg, "plate-marrow-comp.jpg", Format::jpeg, 1400, 416),
    VESK_PICTURE (VeskCatalogMedia, platelumeneq_jpg, "plate-lumen-eq.jpg", Format::jpeg, 1400, 480),
    VESK_PICTURE (VeskCatalogMedia, platecinderdrive_jpg, "plate-cinder-drive.jpg", Format::jpeg, 1400, 520),
    VESK_PICTURE (VeskCatalogMedia, platehaldenverb_jpg, "plate-halden-verb.jpg", Format::jpeg, 1641, 640),
    VESK_PICTURE (VeskCatalogMedia, plateferruledelay_jpg, "plate-ferrule-delay.jpg", Format::jpeg, 1400, 560),
    VESK_PICTURE (VeskCatalogMedia, platesorrelsynth_jpg, "plate-sorrel-synth.jpg", Format::jpeg, 1400, 681),
    VESK_PICTURE (VeskCatalogMedia, platetallowtape_jpg, "plate-tallow-tape.jpg", Format::jpeg, 1400, 600),
    VESK_PICTURE (VeskCatalogMedia, platebrackengate_jpg, "plate-bracken-gate.jpg", Format::jpeg, 1400, 450),
    VESK_PICTURE (VeskCatalogMedia, platewicketmeter_jpg, "plate-wicket-meter.jpg", Format::jpeg, 1400, 500),
    VESK_PICTURE (VeskCatalogMedia, plateosiertuner_jpg, "plate-osier-tuner.jpg", Format::jpeg, 1400, 640),
    VESK_PICTURE (VeskCatalogMedia, quillfenmarrowportrait_jpg, "quillfen-marrow-portrait.jpg", Format::jpeg, 618,
                  1100),
    VESK_PICTURE (VeskCatalogMedia, quillfenhaldenposter_jpg, "quillfen-halden-poster.jpg", Format::jpeg, 1280, 720),
    VESK_PICTURE (VeskCatalogMedia, quillfensorrelstudio_jpg, "quillfen-sorrel-studio.jpg", Format::jpeg, 1600, 1000),
    VESK_PICTURE (VeskCatalogMedia, quillfenlumenbanner_jpg, "quillfen-lumen-banner.jpg", Format::jpeg, 1915, 821),
    VESK_PICTURE (VeskCatalogMedia, quillfencinderbanner_jpg, "quillfen-cinder-banner.jpg", Format::jpeg, 1915, 821),
};

#undef VESK_PICTURE

// Compares the first bytes of the data with the PNG or JPEG file signature, chosen by the row's
// format. It reads up to 8 bytes unchecked, so the caller first asserts that the data is longer
// than that.
bool hasSignature (const Picture& p)
{
    static const unsigned char png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    static const unsigned char jpeg[] = { 0xff, 0xd8, 0xff };
    return p.format == Format::png ? std::memcmp (p.data, png, sizeof (png)) == 0
                                   : std::memcmp (p.data, jpeg, sizeof (jpeg)) == 0;
}

TEST (VeskPictures, EveryPictureDecodesToItsPixelSizeInItsFormat)
{
    // Both sets are joined into one list so that each check below runs once per picture, traced by
    // its resource name.
    std::vector<Picture> all (std::begin (kBrandPictures), std::end (kBrandPictures));
    all.insert (all.end(), std::begin (kCatalogPictures), std::end (kCatalogPictures));

    for (const auto& p : all)
    {
        SCOPED_TRACE (p.resource);
        ASSERT_NE (p.data, nullptr);
        // Checked before hasSignature, whose PNG comparison reads 8 bytes.
        ASSERT_GT (p.size, 8);
        EXPECT_TRUE (hasSignature (p));
        // Two zero bytes follow the data without being counted in its size.
        EXPECT_EQ (p.data[p.size], 0);
        // Both bytes past the counted size are read, so the data must really extend two bytes
        // beyond size.
        EXPECT_EQ (p.data[p.size + 1], 0);

        const auto image = theme::embeddedPicture (p.data, p.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
        // Kept for the run: the same decoded pixels on every later request.
        EXPECT_EQ (theme::embeddedPicture (p.data, p.size).getPixelData(), image.getPixelData());
    }
}

TEST (VeskPictures, ResourceListsFollowTheOrderOfEachSet)
{
    // Pairs each table with its set's generated name list, filename list and count, so one loop
    // checks both sets.
    const struct
    {
        const Picture* begin;
        const Picture* end;
        const char** names;
        const char** files;
        int count;
    } sets[] = {
        { std::begin (kBrandPictures), std::end (kBrandPictures), VeskBrandData::namedResourceList,
          VeskBrandData::originalFilenames, VeskBrandData::namedResourceListSize },
        { std::begin (kCatalogPictures), std::end (kCatalogPictures), VeskCatalogMedia::namedResourceList,
          VeskCatalogMedia::originalFilenames, VeskCatalogMedia::namedResourceListSize },
    };

    for (const auto& set : sets)
    {
        // Checked before the loop, since a count larger than the table would make it index past
        // the table's end.
        ASSERT_EQ (set.count, static_cast<int> (set.end - set.begin));
        for (int i = 0; i < set.count; ++i)
        {
            SCOPED_TRACE (set.begin[i].resource);
            EXPECT_STREQ (set.names[i], set.begin[i].resource);
            EXPECT_STREQ (set.files[i], set.begin[i].originalFile);
        }
    }
}

TEST (VeskPictures, EveryProductHasAPlateNamedByItsCode)
{
    for (const auto& product : allVeskProducts())
    {
        const std::string code (product.code);
        SCOPED_TRACE (code);
        // The resource found by this name must come from the file "plate-<code>.jpg"; code
        // lumen-eq, for instance, must give "plate-lumen-eq.jpg".
        const auto resource = test::plateResourceName (code);

        // Starts at -1, so a lookup that leaves the size unset is not mistaken for a real size.
        int size = -1;
        const char* data = VeskCatalogMedia::getNamedResource (resource.c_str(), size);
        ASSERT_NE (data, nullptr);
        EXPECT_STREQ (VeskCatalogMedia::getNamedResourceOriginalFilename (resource.c_str()),
                      ("plate-" + code + ".jpg").c_str());
        const auto image = theme::embeddedPicture (data, size);
        ASSERT_TRUE (image.isValid());
        // Allows the two plate shapes of the table: 1400 wide and 416 to 681 high, or exactly 1641
        // x 640.
        EXPECT_TRUE (image.getWidth() == 1400 || (image.getWidth() == 1641 && image.getHeight() == 640));
        if (image.getWidth() == 1400)
        {
            EXPECT_GE (image.getHeight(), 416);
            EXPECT_LE (image.getHeight(), 681);
        }
    }
}

TEST (VeskPictures, LookupsByNameAnswerOnlyResourceNames)
{
    int size = -1;
    // The exact generated name is found and gives the set's own data pointer and byte count.
    EXPECT_EQ (VeskCatalogMedia::getNamedResource ("logogold_png", size), VeskCatalogMedia::logogold_png);
    EXPECT_EQ (size, VeskCatalogMedia::logogold_pngSize);

    struct Case
    {
        const char* name;
    } const misses[] = { { "logo-gold.png" }, { nullptr }, { "" }, { "logogold_PNG" } };
    for (const auto& c : misses)
    {
        SCOPED_TRACE (c.name == nullptr ? "null" : c.name);
        size = -1;
        EXPECT_EQ (VeskCatalogMedia::getNamedResource (c.name, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    size = -1;
    EXPECT_EQ (VeskBrandData::getNamedResource ("officialicon_png", size), VeskBrandData::officialicon_png);
    EXPECT_EQ (size, VeskBrandData::officialicon_pngSize);

    EXPECT_STREQ (VeskBrandData::getNamedResourceOriginalFilename ("officialicon_png"), "official-icon.png");
    EXPECT_STREQ (VeskCatalogMedia::getNamedResourceOriginalFilename ("quillfenlumenbanner_jpg"),
                  "quillfen-lumen-banner.jpg");
    // An unknown name (never a null one: the generated lookup passes it to strcmp).
    EXPECT_EQ (VeskBrandData::getNamedResourceOriginalFilename ("official-icon.png"), nullptr);
    // Each set answers only for its own resources: a name that exists in the brand set is unknown
    // to the catalog set.
    EXPECT_EQ (VeskCatalogMedia::getNamedResourceOriginalFilename ("officialicon_png"), nullptr);
}

TEST (VeskPictures, DataThatDoesNotDecodeGivesANullPicture)
{
    static const char notAPicture[] = "this is not a picture";
    // The size counts the string's terminating zero, so the whole array is handed to the decoder.
    EXPECT_FALSE (theme::embeddedPicture (notAPicture, static_cast<int> (sizeof (notAPicture))).isValid());
    // Null data with a nonzero size, and next real picture data with size 0: both must give an
    // invalid image rather than a decode.
    EXPECT_FALSE (theme::embeddedPicture (nullptr, 10).isValid());
    EXPECT_FALSE (theme::embeddedPicture (VeskCatalogMedia::logogold_png, 0).isValid());
}

} // namespace
} // namespace quillfen::vesk
