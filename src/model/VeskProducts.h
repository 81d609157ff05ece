// The maker's products: the fixed product table, the plug-in formats, and the scan of the
// folders where their bundles are installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillfen::vesk
{

/** One enumerator per row of the product table; the value is the row index. */
enum class VeskSku : std::int32_t
{
    marrowComp = 0,
    lumenEq = 1,
    cinderDrive = 2,
    haldenVerb = 3,
    ferruleDelay = 4,
    sorrelSynth = 5,
    tallowTape = 6,
    brackenGate = 7,
    wicketMeter = 8,
    osierTuner = 9,
};

enum class VeskPluginFormat : std::int32_t
{
    audioUnit = 0,
    vst3 = 1,
    aax = 2,
    standalone = 3,
};

inline constexpr std::string_view kFormatAudioUnitName = "Audio Unit";
inline constexpr std::string_view kFormatVst3Name = "VST3";
inline constexpr std::string_view kFormatAaxName = "AAX";
inline constexpr std::string_view kFormatStandaloneName = "Standalone";

inline constexpr std::string_view kAudioUnitExtension = ".component";
inline constexpr std::string_view kVst3Extension = ".vst3";
inline constexpr std::string_view kAaxExtension = ".aaxplugin";
inline constexpr std::string_view kStandaloneExtension = ".app";

/** One row of the product table. All texts point into constant data. */
struct VeskProductDescriptor
{
    VeskSku sku = VeskSku {};
    std::string_view code;
    std::string_view displayName;
    std::string_view bundleName;
    std::string_view shortName;
    std::string_view bundleIdentifier;
    std::string_view pluginCode;
    bool published = true;

    bool operator== (const VeskProductDescriptor&) const = default;
};

/** The ten rows, in table order: the display and processing order everywhere. */
std::span<const VeskProductDescriptor> allVeskProducts();

/** The row of a product; `sku` must be one of the enumerators. */
const VeskProductDescriptor& veskProduct (VeskSku sku);

/** The older bundle file name (without extension) of a product, empty where there is none. */
std::string_view veskLegacyBundleName (VeskSku sku);

std::size_t veskPublishedProductCount();

/** Display name of a format; any value other than 0, 1 and 2 gives "Standalone". */
std::string_view veskPluginFormatName (VeskPluginFormat format);

/** The bundle file-name suffix of a format; any value other than 0, 1 and 2 gives ".app". */
std::string_view veskPluginFormatExtension (VeskPluginFormat format);

/** True when `code` is one of the table's product codes, byte for byte. */
bool isKnownProduct (std::string_view code);

//==============================================================================
// Installed-product scan

/** The seven folders searched for bundles; an empty member is never searched. */
struct VeskInstallRoots
{
    std::filesystem::path userComponents;
    std::filesystem::path systemComponents;
    std::filesystem::path userVst3;
    std::filesystem::path systemVst3;
    std::filesystem::path aax;
    std::filesystem::path userApplications;
    std::filesystem::path systemApplications;
};

struct VeskInstalledFormat
{
    VeskPluginFormat format = VeskPluginFormat::audioUnit;
    std::filesystem::path path;
    std::string version;
    bool userScope = false;
};

struct VeskInstalledProduct
{
    VeskProductDescriptor product;
    std::vector<VeskInstalledFormat> formats;

    bool installed() const { return ! formats.empty(); }
};

/** The CFBundleShortVersionString of a bundle's Contents/Info.plist (XML form only, links not followed),
    or an empty string when it cannot be read or is not 1 to 32 printable ASCII characters. */
std::string readVeskBundleVersion (const std::filesystem::path& bundle);

/** The home folder from HOME, or an empty path when HOME is unset or empty. */
std::filesystem::path homeDirectory();

VeskInstallRoots defaultVeskInstallRoots();

/** One entry per product-table row, in table order, installed or not. Reads the file system afresh. */
std::vector<VeskInstalledProduct> scanInstalledProducts (const VeskInstallRoots& roots);

} // namespace quillfen::vesk
