/*
 * Holds the fixed table of ten products, checked at compile time against a list of product codes
 * and a list of older bundle names, and finds which products are installed. scanInstalledProducts
 * walks the table in order. For each product's current and older bundle name, it probes up to
 * seven install folders through appendIfPresent. That helper refuses links and wrong file types
 * before readVeskBundleVersion reads the bundle's Info.plist. Every file-system call uses error
 * codes, so a missing or unreadable path just leaves that format out; nothing is kept between
 * scans.
 */
#include "model/VeskProducts.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace quillfen::vesk
{
namespace
{
using Sku = VeskSku;

// Row order must match the VeskSku values, because lookups index this array by the enumerator; the
// last two rows are unpublished and have no older bundle name.
constexpr std::array<VeskProductDescriptor, 10> kProducts { {
    { Sku::marrowComp, "marrow-comp", "Marrow Compressor", "Marrow Compressor", "Marrow",
      "com.quillfenaudio.plugins.marrow-comp", "Qmrw", true },
    { Sku::lumenEq, "lumen-eq", "Lumen Equalizer", "Lumen Equalizer", "Lumen", "com.quillfenaudio.plugins.lumen-eq",
      "Qlum", true },
    { Sku::cinderDrive, "cinder-drive", "Cinder Drive", "Cinder Drive", "Cinder",
      "com.quillfenaudio.plugins.cinder-drive", "Qcnd", true },
    { Sku::haldenVerb, "halden-verb", "Halden Reverb", "Halden Reverb", "Halden",
      "com.quillfenaudio.plugins.halden-verb", "Qhld", true },
    { Sku::ferruleDelay, "ferrule-delay", "Ferrule Delay", "Ferrule Delay", "Ferrule",
      "com.quillfenaudio.plugins.ferrule-delay", "Qfrl", true },
    { Sku::sorrelSynth, "sorrel-synth", "Sorrel Synth", "Sorrel Synth", "Sorrel",
      "com.quillfenaudio.plugins.sorrel-synth", "Qsrl", true },
    { Sku::tallowTape, "tallow-tape", "Tallow Tape Echo", "Tallow Tape Echo", "Tallow",
      "com.quillfenaudio.plugins.tallow-tape", "Qtlw", true },
    { Sku::brackenGate, "bracken-gate", "Bracken Gate", "Bracken Gate", "Bracken",
      "com.quillfenaudio.plugins.bracken-gate", "Qbrk", true },
    { Sku::wicketMeter, "wicket-meter", "Wicket Meter", "Wicket Meter", "Wicket",
      "com.quillfenaudio.plugins.wicket-meter", "Qwkt", false },
    { Sku::osierTuner, "osier-tuner", "Osier Tuner", "Osier Tuner", "Osier", "com.quillfenaudio.plugins.osier-tuner",
      "Qosr", false },
} };

// Indexed like kProducts; an empty entry means the product has no older bundle name, so the scan
// probes only its current name.
constexpr std::array<std::string_view, 10> kLegacyBundleNames {
    "QF Marrow", "QF Lumen", "QF Cinder", "QF Halden", "QF Ferrule", "QF Sorrel", "QF Tallow", "QF Bracken", "", "",
};

constexpr std::array<std::string_view, 10> kProductVocabulary {
    "marrow-comp", "lumen-eq",   "cinder-drive", "halden-verb",  "ferrule-delay",
    "sorrel-synth", "tallow-tape", "bracken-gate", "wicket-meter", "osier-tuner",
};

// Checks every row: the sku equals the row index, the code equals the vocabulary entry at that
// index, the plug-in code is exactly four characters, rows 0 to 7 are published and rows 8 and 9
// are not, and older names are non-empty exactly for rows 0 to 7.
constexpr bool tableIsConsistent()
{
    for (std::size_t i = 0; i < kProducts.size(); ++i)
    {
        if (static_cast<std::size_t> (kProducts[i].sku) != i || kProducts[i].code != kProductVocabulary[i]
            || kProducts[i].pluginCode.size() != 4 || kProducts[i].published != (i < 8)
            || kLegacyBundleNames[i].empty() != (i >= 8))
            return false;
    }
    return true;
}

// A disagreement between the three arrays stops the build instead of showing up at run time.
static_assert (tableIsConsistent(), "product table, vocabulary and legacy names disagree");

} // namespace

std::span<const VeskProductDescriptor> allVeskProducts()
{
    return { kProducts.data(), kProducts.size() };
}

const VeskProductDescriptor& veskProduct (VeskSku sku)
{
    // Indexes by the enumerator's value, which the static_assert ties to the row index.
    return kProducts[static_cast<std::size_t> (sku)];
}

std::string_view veskLegacyBundleName (VeskSku sku)
{
    return kLegacyBundleNames[static_cast<std::size_t> (sku)];
}

std::size_t veskPublishedProductCount()
{
    // Counted on each call; with the table as checked above, the result is 8.
    std::size_t count = 0;
    for (const auto& row : kProducts)
        if (row.published)
            ++count;
    return count;
}

std::string_view veskPluginFormatName (VeskPluginFormat format)
{
    switch (format)
    {
        case VeskPluginFormat::audioUnit: return kFormatAudioUnitName;
        case VeskPluginFormat::vst3: return kFormatVst3Name;
        case VeskPluginFormat::aax: return kFormatAaxName;
        default: return kFormatStandaloneName;
    }
}

std::string_view veskPluginFormatExtension (VeskPluginFormat format)
{
    switch (format)
    {
        case VeskPluginFormat::audioUnit: return kAudioUnitExtension;
        case VeskPluginFormat::vst3: return kVst3Extension;
        case VeskPluginFormat::aax: return kAaxExtension;
        default: return kStandaloneExtension;
    }
}

// Linear, exact comparison, so a code that differs in case or has surrounding blanks is unknown.
bool isKnownProduct (std::string_view code)
{
    for (const auto candidate : kProductVocabulary)
        if (candidate == code)
            return true;
    return false;
}

//==============================================================================
// Installed-product scan

namespace
{
namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxInfoPlistBytes = 262144;
constexpr std::size_t kMaxVersionBytes = 32;
constexpr std::string_view kVersionKey = "<key>CFBundleShortVersionString</key>";
constexpr std::string_view kStringOpen = "<string>";
constexpr std::string_view kStringClose = "</string>";

// symlink_status reports a link's own type, so a link never matches a directory or a regular file;
// any error counts as no match.
bool hasStatusWithoutFollowing (const fs::path& path, fs::file_type wanted)
{
    std::error_code error;
    const auto status = fs::symlink_status (path, error);
    return ! error && status.type() == wanted;
}

// Links are never followed: a link named like a bundle is not an installed product.
bool isInstallCandidate (const fs::path& candidate, std::string_view extension)
{
    std::error_code error;
    const auto status = fs::symlink_status (candidate, error);
    if (error || ! fs::exists (status))
        return false;

    // Extension-less and .exe candidates must be regular files, and every other suffix, .app
    // included, must name a real directory.
    if (extension.empty() || extension == ".exe")
        return fs::is_regular_file (status);

    return fs::is_directory (status);
}

void appendIfPresent (std::vector<VeskInstalledFormat>& formats,
                      const fs::path& folder,
                      std::string_view name,
                      std::string_view extension,
                      VeskPluginFormat format,
                      bool userScope)
{
    // Rows 8 and 9 arrive here with an empty older name, and user roots arrive empty when HOME is
    // unset; both are skipped.
    if (folder.empty() || name.empty())
        return;

    std::string fileName (name);
    fileName += extension;
    auto candidate = folder / fileName;

    if (! isInstallCandidate (candidate, extension))
        return;

    // A present bundle whose version cannot be read is still recorded, with an empty version.
    auto version = readVeskBundleVersion (candidate);
    formats.push_back ({ format, std::move (candidate), std::move (version), userScope });
}

} // namespace

// Reads the plist as text: finds the version key, skips blanks, requires <string> right after, and
// takes everything up to the next </string>. Key, newline, tab, <string>2.1.0</string> gives
// 2.1.0; a binary plist lacks this text and gives an empty string.
std::string readVeskBundleVersion (const std::filesystem::path& bundle)
{
    const auto contents = bundle / "Contents";
    const auto infoPlist = contents / "Info.plist";

    if (! hasStatusWithoutFollowing (contents, fs::file_type::directory)
        || ! hasStatusWithoutFollowing (infoPlist, fs::file_type::regular))
        return {};

    std::error_code error;
    const auto size = fs::file_size (infoPlist, error);
    if (error || size < 1 || size > kMaxInfoPlistBytes)
        return {};

    std::ifstream stream (infoPlist, std::ios::binary);
    if (! stream)
        return {};

    std::string text (static_cast<std::size_t> (size), '\0');
    stream.read (text.data(), static_cast<std::streamsize> (size));
    // Shrinks to the bytes actually read, so a short read leaves no trailing zero bytes.
    text.resize (static_cast<std::size_t> (stream.gcount()));

    const std::string_view view (text);
    const auto key = view.find (kVersionKey);
    if (key == std::string_view::npos)
        return {};

    const auto open = view.find_first_not_of (" \t\r\n", key + kVersionKey.size());
    if (open == std::string_view::npos || view.substr (open, kStringOpen.size()) != kStringOpen)
        return {};

    const auto valueStart = open + kStringOpen.size();
    const auto close = view.find (kStringClose, valueStart);
    if (close == std::string_view::npos)
        return {};

    const auto value = view.substr (valueStart, close - valueStart);
    if (value.empty() || value.size() > kMaxVersionBytes)
        return {};

    // Every byte must lie in 0x20 to 0x7E; a tab, a newline or any non-ASCII byte rejects the
    // whole value.
    for (const char c : value)
    {
        const auto byte = static_cast<unsigned char> (c);
        if (byte < 0x20 || byte > 0x7E)
            return {};
    }

    return std::string (value);
}

std::filesystem::path homeDirectory()
{
    const char* home = std::getenv ("HOME");
    if (home == nullptr || *home == '\0')
        return {};
    return home;
}

VeskInstallRoots defaultVeskInstallRoots()
{
    VeskInstallRoots roots;
    roots.systemComponents = "/Library/Audio/Plug-Ins/Components";
    roots.systemVst3 = "/Library/Audio/Plug-Ins/VST3";
    roots.aax = "/Library/Application Support/Avid/Audio/Plug-Ins";
    roots.systemApplications = "/Applications";

    // System folders are always set; user folders are set only when HOME is non-empty, otherwise
    // they stay empty and are never searched.
    if (const auto home = homeDirectory(); ! home.empty())
    {
        roots.userComponents = home / "Library/Audio/Plug-Ins/Components";
        roots.userVst3 = home / "Library/Audio/Plug-Ins/VST3";
        roots.userApplications = home / "Applications";
    }

    return roots;
}

std::vector<VeskInstalledProduct> scanInstalledProducts (const VeskInstallRoots& roots)
{
    using Format = VeskPluginFormat;
    std::vector<VeskInstalledProduct> result;
    result.reserve (kProducts.size());

    // One entry per row even when nothing is found, so the result always has ten entries in table
    // order.
    for (const auto& row : kProducts)
    {
        VeskInstalledProduct entry;
        entry.product = row;

        // Current name first, then the older one; if both are installed, both sets of formats are
        // listed. Per name the order is user then system for Audio Unit and VST3, then AAX, then
        // user then system for standalone, which sets the order the view model reads.
        for (const auto name : { row.bundleName, veskLegacyBundleName (row.sku) })
        {
            auto& found = entry.formats;
            appendIfPresent (found, roots.userComponents, name, kAudioUnitExtension, Format::audioUnit, true);
            appendIfPresent (found, roots.systemComponents, name, kAudioUnitExtension, Format::audioUnit, false);
            appendIfPresent (found, roots.userVst3, name, kVst3Extension, Format::vst3, true);
            appendIfPresent (found, roots.systemVst3, name, kVst3Extension, Format::vst3, false);
            appendIfPresent (found, roots.aax, name, kAaxExtension, Format::aax, false);
            appendIfPresent (found, roots.userApplications, name, kStandaloneExtension, Format::standalone, true);
            appendIfPresent (found, roots.systemApplications, name, kStandaloneExtension, Format::standalone, false);
        }

        result.push_back (std::move (entry));
    }

    return result;
}

} // namespace quillfen::vesk
