/*
 * Decides whether a path is a mount point by comparing it with its parent: first by device number
 * from lstat, then, when the devices match as with a bind mount, by statx mount ids where the
 * build defines STATX_MNT_ID.
 */
#include "platform/MountPoints.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace quillfen::platform
{
namespace
{

bool mountIdOf (const std::filesystem::path& path, std::uint64_t& id)
{
#if defined(STATX_MNT_ID)
    struct statx info
    {
    };
    if (::statx (AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0
        || (info.stx_mask & STATX_MNT_ID) == 0)
        return false;
    id = info.stx_mnt_id;
    return true;
#else
    (void)path;
    (void)id;
    return false;
#endif
}

} // namespace

bool isMountPoint (const std::filesystem::path& path)
{
    // Normalising first means "a/./b" is compared with "a", not with "a/.".
    auto own = path.lexically_normal();
    if (! own.has_filename())
        own = own.parent_path(); // "a/b/" names the folder "a/b"
    const auto parent = own.parent_path();
    // The root's parent is itself, and a single relative name has an empty parent, so neither is
    // examined.
    if (own.empty() || parent.empty() || parent == own)
        return false;

    struct stat ownInfo
    {
    };
    struct stat parentInfo
    {
    };
    if (::lstat (own.c_str(), &ownInfo) != 0 || ::lstat (parent.c_str(), &parentInfo) != 0)
        return false;
    if (ownInfo.st_dev != parentInfo.st_dev)
        return true;

    std::uint64_t ownMount = 0;
    std::uint64_t parentMount = 0;
    // Without mount ids, or if either statx call fails, a same-device path counts as not a mount
    // point.
    return mountIdOf (own, ownMount) && mountIdOf (parent, parentMount) && ownMount != parentMount;
}

} // namespace quillfen::platform
