/*
 * Implements the descriptor helpers: an owning Fd, opens relative to folder descriptors that
 * always add O_NOFOLLOW and O_CLOEXEC, ownership and permission checks on stat results,
 * EINTR-retrying reads, writes, syncs and locks, renames, and a recursive walk and removal. Both
 * tree functions list a folder's names first and examine each with fstatat without following
 * links. They then enter a subfolder through enterFolder, which compares device and inode with
 * that earlier stat. Failures come back as false or an invalid Fd, and Fd::reset keeps errno
 * across its close so cleanup does not hide the cause.
 */
#include "platform/FileDescriptors.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace quillfen::platform
{
namespace
{

/** The names inside a folder, "." and ".." left out. Read through a fresh descriptor of the same
    folder so the caller's descriptor keeps its own offset. */
bool listNames (int folder, std::vector<std::string>& names)
{
    // Opening "." through the caller's folder gives a separate open file description, so readdir's
    // position and the closedir below leave the caller's descriptor untouched.
    const int own = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return false;

    DIR* dir = ::fdopendir (own);
    if (dir == nullptr)
    {
        ::close (own);
        return false;
    }

    bool ok = true;
    for (;;)
    {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before every call.
        errno = 0;
        const dirent* entry = ::readdir (dir);
        if (entry == nullptr)
        {
            ok = errno == 0;
            break;
        }
        const std::string name (entry->d_name);
        if (name != "." && name != "..")
            names.push_back (name);
    }
    ::closedir (dir);
    return ok;
}

/** Opens a folder entry that was examined as `info`, refusing a swap made in between. */
Fd enterFolder (int folder, const char* name, const struct stat& info) noexcept
{
    Fd child = openFolderAt (folder, name);
    struct stat opened
    {
    };
    // A folder replaced between the examination and this open has a different device or inode and
    // is refused; O_NOFOLLOW in openFolderAt already refuses a symbolic link put in its place.
    if (!child.valid() || !statFd (child.get(), opened) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
        return {};
    return child;
}

} // namespace

//==============================================================================
Fd& Fd::operator= (Fd&& other) noexcept
{
    if (this != &other)
        reset (other.release());
    return *this;
}

int Fd::release() noexcept
{
    const int old = fd;
    fd = -1;
    return old;
}

void Fd::reset (int descriptor) noexcept
{
    // Resetting to the descriptor already held keeps it open instead of closing the number just
    // handed in; errno is saved so a close during cleanup does not overwrite the failure a caller
    // inspects.
    if (fd >= 0 && fd != descriptor)
    {
        const int saved = errno;
        ::close (fd);
        errno = saved;
    }
    fd = descriptor;
}

//==============================================================================
Fd openFolder (const std::filesystem::path& path) noexcept
{
    return openAt (AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
}

Fd openFolderAt (int folder, const char* name) noexcept
{
    return openAt (folder, name, O_RDONLY | O_DIRECTORY);
}

Fd openAt (int folder, const char* name, int flags, mode_t mode) noexcept
{
    for (;;)
    {
        // A failure other than EINTR returns Fd(-1) with openat's errno, for example ENOENT, so
        // callers can test valid() and then errno.
        const int fd = ::openat (folder, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return Fd (fd);
    }
}

Fd openParentFolder (const std::filesystem::path& path) noexcept
{
    try
    {
        auto parent = path.parent_path();
        // A bare name such as "file" has an empty parent and opens the current folder; "a/b" opens
        // "a".
        if (parent.empty())
            parent = ".";
        return openFolder (parent);
    }
    catch (...)
    {
        // parent_path may allocate and throw; the noexcept function reports that as ENOMEM with an
        // invalid Fd.
        errno = ENOMEM;
        return {};
    }
}

//==============================================================================
bool statAt (int folder, const char* name, struct stat& info) noexcept
{
    return ::fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool statFd (int fd, struct stat& info) noexcept
{
    return fd >= 0 && ::fstat (fd, &info) == 0;
}

bool ownedByUser (const struct stat& info) noexcept
{
    return info.st_uid == ::geteuid();
}

bool isPrivateFolder (const struct stat& info, bool strict) noexcept
{
    // Mode 0755 passes the non-strict test (0755 & 022 is 0) but fails the strict one (0755 & 077
    // is 055).
    const mode_t forbidden = strict ? 077 : 022;
    return S_ISDIR (info.st_mode) && ownedByUser (info) && (info.st_mode & forbidden) == 0;
}

bool isOwnedSingleLinkFile (const struct stat& info) noexcept
{
    return S_ISREG (info.st_mode) && info.st_nlink == 1 && ownedByUser (info);
}

std::optional<std::uint64_t> mountIdAt (int folder, const char* name) noexcept
{
#if defined(STATX_MNT_ID)
    struct statx info
    {
    };
    // The kernel can leave STATX_MNT_ID out of stx_mask even when asked for it, so the mask is
    // checked as well as the return value.
    if (::statx (folder, name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0 || (info.stx_mask & STATX_MNT_ID) == 0)
        return std::nullopt;
    return static_cast<std::uint64_t> (info.stx_mnt_id);
#else
    (void)folder;
    (void)name;
    return std::nullopt;
#endif
}

std::optional<std::uint64_t> availableBytes (int fd) noexcept
{
    struct statvfs info
    {
    };
    if (::fstatvfs (fd, &info) != 0)
        return std::nullopt;
    // Both factors are widened before multiplying; 1000 available blocks of 4096 bytes give
    // 4096000.
    return static_cast<std::uint64_t> (info.f_bavail) * static_cast<std::uint64_t> (info.f_frsize);
}

//==============================================================================
ssize_t readRetrying (int fd, void* buffer, std::size_t size) noexcept
{
    for (;;)
    {
        const auto got = ::read (fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool writeAll (int fd, const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A return of 0 for a nonzero size counts as failure, so the loop cannot spin forever;
        // with SIGPIPE ignored, EPIPE also ends here.
        if (written <= 0)
            return false;
        // After a short write, only the unwritten tail is sent again.
        bytes += written;
        size -= static_cast<std::size_t> (written);
    }
    return true;
}

bool syncFd (int fd) noexcept
{
    for (;;)
    {
        if (::fsync (fd) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool lockExclusiveNow (int fd) noexcept
{
    for (;;)
    {
        // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

//==============================================================================
bool renameAt (int fromFolder, const char* from, int toFolder, const char* to) noexcept
{
    return ::renameat (fromFolder, from, toFolder, to) == 0;
}

bool exchangeAt (int fromFolder, const char* from, int toFolder, const char* to) noexcept
{
    return ::renameat2 (fromFolder, from, toFolder, to, RENAME_EXCHANGE) == 0;
}

bool renameNoReplaceAt (int fromFolder, const char* from, int toFolder, const char* to) noexcept
{
    return ::renameat2 (fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0;
}

//==============================================================================
bool walkTreeAt (int folder, const std::function<bool (const TreeEntry&)>& visit)
{
    // The listing is complete and its stream closed before any visit, so during recursion only one
    // child descriptor per depth stays open.
    std::vector<std::string> names;
    if (!listNames (folder, names))
        return false;

    for (const auto& name : names)
    {
        struct stat info
        {
        };
        if (!statAt (folder, name.c_str(), info))
            return false;
        // Pre-order: a folder is visited before its contents; name and info point into locals and
        // are valid only during the call.
        if (!visit (TreeEntry{folder, name.c_str(), &info}))
            return false;
        if (S_ISDIR (info.st_mode))
        {
            const Fd child = enterFolder (folder, name.c_str(), info);
            if (!child.valid() || !walkTreeAt (child.get(), visit))
                return false;
        }
    }
    return true;
}

bool removeContentsAt (int folder) noexcept
{
    try
    {
        std::vector<std::string> names;
        if (!listNames (folder, names))
            return false;

        for (const auto& name : names)
        {
            struct stat info
            {
            };
            if (!statAt (folder, name.c_str(), info))
                return false;
            // A symbolic link is examined without following, so it is unlinked itself and its
            // target is never entered.
            if (S_ISDIR (info.st_mode))
            {
                const Fd child = enterFolder (folder, name.c_str(), info);
                if (!child.valid() || !removeContentsAt (child.get()))
                    return false;
                // AT_REMOVEDIR needs an empty folder, which is why its contents are removed first.
                if (::unlinkat (folder, name.c_str(), AT_REMOVEDIR) != 0)
                    return false;
            }
            else if (::unlinkat (folder, name.c_str(), 0) != 0)
            {
                return false;
            }
        }
        return true;
    }
    catch (...)
    {
        // Allocation in the listing may throw; entries already removed before a failure stay
        // removed.
        return false;
    }
}

} // namespace quillfen::platform
