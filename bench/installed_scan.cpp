// Times one installed-product scan over the seven install folders with every product installed
// in every format under both its bundle name and its legacy name, each bundle with an Info.plist,
// beside a yardstick: lstat of the same candidate paths and of each found bundle's Contents folder
// and Info.plist, in the same run on the same files.
// Usage: vesk_bench_installed_scan [iterations, default 2000]   (the files live in a new folder in
// /tmp and are removed before it ends)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BenchTiming.h"
#include "model/VeskProducts.h"

namespace
{
namespace fs = std::filesystem;
using namespace quillfen::vesk;
using quillfen::bench::Timing;

std::string infoPlist (std::string_view identifier)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const char* key :
         { "CFBundleDevelopmentRegion", "CFBundleExecutable", "CFBundleInfoDictionaryVersion", "CFBundleName",
           "CFBundlePackageType", "CFBundleSignature", "LSMinimumSystemVersion", "NSHumanReadableCopyright" })
        text += "    <key>" + std::string (key) + "</key>\n    <string>" + std::string (identifier) + "</string>\n";
    text += "    <key>CFBundleIdentifier</key>\n    <string>" + std::string (identifier) + "</string>\n";
    text += "    <key>CFBundleShortVersionString</key>\n    <string>1.4.2</string>\n";
    text += "    <key>CFBundleVersion</key>\n    <string>1.4.2.118</string>\n</dict>\n</plist>\n";
    return text;
}

} // namespace

int main (int argc, char** argv)
{
    const auto requested = quillfen::bench::iterationsArgument (argc, argv, 2000);
    if (! requested)
        return quillfen::bench::refuseArguments ("vesk_bench_installed_scan [iterations, default 2000]");
    const int iterations = *requested;

    std::error_code error;
    std::string pattern = (fs::temp_directory_path (error) / "vesk-bench-scan-XXXXXX").string();
    if (error || ::mkdtemp (pattern.data()) == nullptr)
    {
        std::fprintf (stderr, "cannot make a folder for the files in the temporary folder\n");
        return 1;
    }
    const fs::path top (pattern);

    VeskInstallRoots roots;
    roots.userComponents = top / "user/Components";
    roots.systemComponents = top / "system/Components";
    roots.userVst3 = top / "user/VST3";
    roots.systemVst3 = top / "system/VST3";
    roots.aax = top / "system/AAX";
    roots.userApplications = top / "user/Applications";
    roots.systemApplications = top / "system/Applications";

    const std::vector<std::pair<const fs::path*, std::string_view>> folders{
        { &roots.userComponents, kAudioUnitExtension },
        { &roots.systemComponents, kAudioUnitExtension },
        { &roots.userVst3, kVst3Extension },
        { &roots.systemVst3, kVst3Extension },
        { &roots.aax, kAaxExtension },
        { &roots.userApplications, kStandaloneExtension },
        { &roots.systemApplications, kStandaloneExtension },
    };

    // Every candidate path the scan looks at, in its order; all of them exist here.
    std::vector<std::string> candidates;
    for (const auto& product : allVeskProducts())
    {
        for (const auto name : { product.bundleName, veskLegacyBundleName (product.sku) })
        {
            if (name.empty())
                continue;
            for (const auto& [folder, extension] : folders)
            {
                const auto bundle = *folder / (std::string (name) + std::string (extension));
                fs::create_directories (bundle / "Contents", error); // a failure shows in the count below
                std::ofstream (bundle / "Contents" / "Info.plist") << infoPlist (product.bundleIdentifier);
                candidates.push_back (bundle.string());
            }
        }
    }

    std::size_t found = 0;
    int present = 0;
    Timing scan, yardstick;
    for (int i = 0; i < iterations; ++i)
    {
        std::vector<VeskInstalledProduct> products;
        scan.measure ([&] { products = scanInstalledProducts (roots); });
        found = 0;
        for (const auto& product : products)
            for (const auto& format : product.formats)
                found += format.version == "1.4.2" ? 1 : 0;

        present = 0;
        yardstick.measure (
            [&]
            {
                struct stat info
                {
                };
                for (const auto& candidate : candidates)
                {
                    present += ::lstat (candidate.c_str(), &info) == 0;
                    present += ::lstat ((candidate + "/Contents").c_str(), &info) == 0;
                    present += ::lstat ((candidate + "/Contents/Info.plist").c_str(), &info) == 0;
                }
            });
    }

    fs::remove_all (top, error);

    if (found != candidates.size() || present != static_cast<int> (3 * candidates.size()))
    {
        std::printf ("scan found %zu of %zu installed items with their version\n", found, candidates.size());
        return 1;
    }
    std::printf ("installed-product scan, %zu items in 7 folders: %s (target 1 ms)\n", found, scan.text().c_str());
    std::printf ("yardstick, lstat of the same %zu paths: %s\n", 3 * candidates.size(), yardstick.text().c_str());
    return 0;
}
