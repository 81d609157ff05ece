// Telling a mount point from an ordinary folder: its device differs from its parent's. Where the
// kernel reports mount ids (statx STX_MNT_ID), a bind mount of the same file system, which keeps
// the device number, is told apart by a mount id that differs from the parent's.
#pragma once

#include <filesystem>

namespace quillfen::platform
{

/** True when `path` and its parent can both be examined without following a link in the last
    component, and they lie on different devices or different mounts. */
bool isMountPoint (const std::filesystem::path& path);

} // namespace quillfen::platform
