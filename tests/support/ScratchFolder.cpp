/*
 * Gives each ScratchFolder object a unique temporary folder made by mkdtemp and removes the whole
 * tree on destruction. The small file helpers report failure as a false, empty or -1 result rather
 * than an exception.
 */
#include "support/ScratchFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace quillfen::testing
{

ScratchFolder::ScratchFolder()
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path (error);
    // With no temporary folder known, /tmp is used.
    if (error)
        base = "/tmp";
    std::string pattern = (std::filesystem::canonical (base) / "vesk-test-XXXXXX").string();
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back ('\0');
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700.
    if (::mkdtemp (buffer.data()) == nullptr)
        throw std::runtime_error ("mkdtemp failed");
    root = buffer.data();
}

ScratchFolder::~ScratchFolder()
{
    // Give every folder back its owner's rights first, so a test that locked one down cannot
    // keep the tree from being removed.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator (root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment (error))
        if (it->is_directory (error) && !it->is_symlink (error))
            ::chmod (it->path().c_str(), 0700);
    // Every filesystem call here takes the error code, so failures are ignored rather than thrown.
    std::filesystem::remove_all (root, error);
}

bool writeTextFile (const std::filesystem::path& file, const std::string& content)
{
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    // Checked after close, so a failure to open, write or flush gives false.
    return out.good();
}

std::string readTextFile (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}

int permissionsOf (const std::filesystem::path& path)
{
    struct stat info
    {
    };
    if (::lstat (path.c_str(), &info) != 0)
        return -1;
    // The set-id and sticky bits are kept too: mode 0100755 gives 0755.
    return static_cast<int> (info.st_mode & 07777);
}

} // namespace quillfen::testing
