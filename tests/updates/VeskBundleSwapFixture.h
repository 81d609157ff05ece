// A scratch install folder with one bundle name, prepared bundles and snapshots of their trees,
// shared by the bundle swap tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "model/VeskProducts.h"
#include "support/ScratchFolder.h"
#include "updates/VeskBundleSwap.h"

namespace quillfen::testing
{

/** A bundle folder as found on disk: the inode of its top folder and every entry below it
    (relative path to content; folders end with "/" and have no content). */
struct BundleImage
{
    std::uint64_t inode = 0;
    std::map<std::string, std::string> entries;

    bool operator== (const BundleImage&) const = default;
};

inline std::uint64_t inodeOf (const std::filesystem::path& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0 ? static_cast<std::uint64_t> (info.st_ino) : 0;
}

inline bool entryExists (const std::filesystem::path& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0;
}

/** The folder's image, or no value when there is no real folder at `path`. */
inline std::optional<BundleImage> imageOf (const std::filesystem::path& path)
{
    std::error_code error;
    if (! std::filesystem::is_directory (std::filesystem::symlink_status (path, error)))
        return std::nullopt;

    BundleImage image{ inodeOf (path), {} };
    for (auto it = std::filesystem::recursive_directory_iterator (path, error);
         ! error && it != std::filesystem::recursive_directory_iterator(); it.increment (error))
    {
        const auto relative = it->path().lexically_relative (path).generic_string();
        const auto status = it->symlink_status (error);
        if (std::filesystem::is_symlink (status))
            image.entries[relative] = "-> " + std::filesystem::read_symlink (it->path(), error).string();
        else if (std::filesystem::is_directory (status))
            image.entries[relative + "/"] = {};
        else if (std::filesystem::is_regular_file (status))
            image.entries[relative] = readTextFile (it->path());
        else
            image.entries[relative] = "(special)"; // never opened: a pipe would block
    }
    return image;
}

/** Makes a bundle folder (mode 0755, files 0644) whose files hold `marker`, and gives its image. */
inline BundleImage makeBundle (const std::filesystem::path& path, const std::string& marker)
{
    std::filesystem::create_directories (path / "Contents" / "MacOS");
    for (const auto& folder : { path, path / "Contents", path / "Contents" / "MacOS" })
        ::chmod (folder.c_str(), 0755);
    writeTextFile (path / "Contents" / "Info.plist", "<plist>" + marker + "</plist>\n");
    writeTextFile (path / "Contents" / "MacOS" / "binary", "binary of " + marker + "\n");
    for (const auto& file : { path / "Contents" / "Info.plist", path / "Contents" / "MacOS" / "binary" })
        ::chmod (file.c_str(), 0644);
    return *imageOf (path);
}

/** One install folder (mode 0755) and the swap paths of one bundle name in it. */
class SwapFolder
{
public:
    SwapFolder()
        : root (scratch / "Components")
        , name (std::string (vesk::veskProduct (vesk::VeskSku::marrowComp).bundleName)
                + std::string (vesk::veskPluginFormatExtension (vesk::VeskPluginFormat::audioUnit)))
        , bundle (root / name)
        , next (root / ("." + name + ".next"))
        , work (root / ("." + name + ".update"))
        , journal (work / "journal")
        , receipt (work / "receipt")
        , settled (work / "settled")
    {
        std::filesystem::create_directory (root);
        ::chmod (root.c_str(), 0755);
    }

    /** Prepares `marker` as the next bundle. */
    BundleImage prepare (const std::string& marker) { return makeBundle (next, marker); }

    vesk::VeskBundleSwapRequest request (std::uint64_t sequence, bool deferFinalize = false) const
    {
        return { root, name, sequence, [] { return true; }, deferFinalize };
    }

    vesk::VeskBundleSwapResult commit (std::uint64_t sequence, bool deferFinalize = false) const
    {
        return vesk::commitVeskBundleSwap (request (sequence, deferFinalize), {});
    }

    vesk::VeskBundleSwapResult recover() const { return vesk::recoverVeskBundleSwap (root, name); }

    vesk::VeskBundleSwapResult finalize (std::uint64_t sequence) const
    {
        return vesk::finalizeVeskBundleSwap (root, name, sequence);
    }

    /** Installs a bundle through a full commit and gives its image. */
    BundleImage install (const std::string& marker, std::uint64_t sequence)
    {
        const auto image = prepare (marker);
        EXPECT_EQ (commit (sequence), vesk::VeskBundleSwapResult::done);
        return image;
    }

    /** The receipt text a commit writes for this release and folder. */
    static std::string receiptText (std::uint64_t sequence, std::uint64_t inode)
    {
        return std::to_string (sequence) + " " + std::to_string (inode) + "\n";
    }

    ScratchFolder scratch;
    const std::filesystem::path root;
    const std::string name;
    const std::filesystem::path bundle;
    const std::filesystem::path next;
    const std::filesystem::path work;
    const std::filesystem::path journal;
    const std::filesystem::path receipt;
    const std::filesystem::path settled;
};

} // namespace quillfen::testing
