#include "model/VeskProducts.h"

#include <array>

namespace quillfen::vesk
{
namespace
{
using Sku = VeskSku;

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

constexpr std::array<std::string_view, 10> kLegacyBundleNames {
    "QF Marrow", "QF Lumen", "QF Cinder", "QF Halden", "QF Ferrule", "QF Sorrel", "QF Tallow", "QF Bracken", "", "",
};

constexpr std::array<std::string_view, 10> kProductVocabulary {
    "marrow-comp", "lumen-eq",   "cinder-drive", "halden-verb",  "ferrule-delay",
    "sorrel-synth", "tallow-tape", "bracken-gate", "wicket-meter", "osier-tuner",
};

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

static_assert (tableIsConsistent(), "product table, vocabulary and legacy names disagree");

} // namespace

std::span<const VeskProductDescriptor> allVeskProducts()
{
    return { kProducts.data(), kProducts.size() };
}

const VeskProductDescriptor& veskProduct (VeskSku sku)
{
    return kProducts[static_cast<std::size_t> (sku)];
}

std::string_view veskLegacyBundleName (VeskSku sku)
{
    return kLegacyBundleNames[static_cast<std::size_t> (sku)];
}

std::size_t veskPublishedProductCount()
{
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

bool isKnownProduct (std::string_view code)
{
    for (const auto candidate : kProductVocabulary)
        if (candidate == code)
            return true;
    return false;
}

//==============================================================================
// Installed-product scan: built beside the table, see below.

} // namespace quillfen::vesk
