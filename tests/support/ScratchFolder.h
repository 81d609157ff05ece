// A private temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace quillfen::testing
{

class ScratchFolder
{
public:
    /** Makes a fresh folder (mode 0700) under the system's temporary folder, with links resolved. */
    ScratchFolder();
    ~ScratchFolder();

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::filesystem::path operator/ (const std::string& name) const { return root / name; }

private:
    std::filesystem::path root;
};

/** Writes `content` to `file` (created or truncated) and returns whether it all landed. */
bool writeTextFile (const std::filesystem::path& file, const std::string& content);

/** The whole content of `file`, or empty when it cannot be read. */
std::string readTextFile (const std::filesystem::path& file);

/** Permission bits (07777) of `path` without following a link, or -1. */
int permissionsOf (const std::filesystem::path& path);

} // namespace quillfen::testing
