// The bundle-version reader on any Info.plist content, through the real file read: the text is
// written into a bundle in a private temporary folder (in memory where possible). A version read twice is the same, is
// 1 to 32 printable ASCII bytes, and is what a plain search of the same text finds after the first key.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FuzzCheck.h"
#include "model/VeskProducts.h"

namespace
{
namespace fs = std::filesystem;

const std::string kKey = "<key>CFBundleShortVersionString</key>";

struct Bundle
{
    fs::path folder;
    fs::path bundle;

    Bundle()
    {
        // Memory-backed when there is such a folder: rewriting a file on a disk is far slower.
        std::error_code error;
        const auto base = fs::is_directory ("/dev/shm", error) ? fs::path ("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "vesk-fuzz-bundle-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        bundle = folder / "Marrow Compressor.vst3";
        fs::create_directories (bundle / "Contents");
    }

    ~Bundle()
    {
        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }
};

/** The value the version rules give for `text`, found independently of the reader. */
std::string expectedVersion (const std::string& text)
{
    if (text.empty() || text.size() > 262144)
        return {};
    const auto key = text.find (kKey);
    if (key == std::string::npos)
        return {};
    auto position = key + kKey.size();
    while (position < text.size() && std::string (" \t\r\n").find (text[position]) != std::string::npos)
        ++position;
    if (text.compare (position, 8, "<string>") != 0)
        return {};
    const auto start = position + 8;
    const auto end = text.find ("</string>", start);
    if (end == std::string::npos || end == start || end - start > 32)
        return {};
    const auto value = text.substr (start, end - start);
    for (const char c : value)
        if (c < 0x20 || c > 0x7e)
            return {};
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Bundle fixture;
    const auto text = quillfen::fuzz::textOf (data, size);
    {
        std::ofstream out (fixture.bundle / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc);
        out.write (text.data(), static_cast<std::streamsize> (text.size()));
        if (! out)
            std::abort();
    }

    const auto version = quillfen::vesk::readVeskBundleVersion (fixture.bundle);
    VESK_FUZZ_CHECK (quillfen::vesk::readVeskBundleVersion (fixture.bundle) == version);
    VESK_FUZZ_CHECK (version == expectedVersion (text));
    VESK_FUZZ_CHECK (version.size() <= 32);
    return 0;
}
