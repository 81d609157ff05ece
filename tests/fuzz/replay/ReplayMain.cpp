// Replays committed fuzz inputs through a fuzz target without libFuzzer, so that the normal and the
// sanitizer builds keep every finding fixed. Arguments: files or folders (every file directly
// inside is read, in name order). Fails when a path is missing or no input was read; a finding
// aborts inside the target.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzCheck.h"

namespace
{
namespace fs = std::filesystem;

bool replay (const fs::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    if (! stream)
        return false;
    const std::string bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i)
    {
        const fs::path path (argv[i]);
        std::error_code error;
        std::vector<fs::path> files;
        if (fs::is_directory (path, error))
        {
            for (const auto& entry : fs::directory_iterator (path, error))
                if (entry.is_regular_file())
                    files.push_back (entry.path());
            std::sort (files.begin(), files.end());
        }
        else if (fs::is_regular_file (path, error))
        {
            files.push_back (path);
        }
        else
        {
            std::fprintf (stderr, "no such input: %s\n", argv[i]);
            return 1;
        }

        for (const auto& file : files)
        {
            if (! replay (file))
            {
                std::fprintf (stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            ++replayed;
        }
    }

    std::printf ("replayed %zu inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
