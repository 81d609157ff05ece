// Descriptor-based file calls for the updater: an owning descriptor, opening relative to an
// already opened folder without following symbolic links, syncing, locking, atomic renames and
// free space. Every call keeps errno as the system set it, so callers can tell ENOENT apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace quillfen::platform
{

/** Owns one file descriptor (negative for none) and closes it on destruction. Move-only. */
class Fd
{
public:
    Fd() noexcept = default;
    explicit Fd (int descriptor) noexcept
        : fd (descriptor)
    {
    }
    ~Fd() { reset(); }

    Fd (Fd&& other) noexcept
        : fd (other.release())
    {
    }
    Fd& operator= (Fd&& other) noexcept;
    Fd (const Fd&) = delete;
    Fd& operator= (const Fd&) = delete;

    int get() const noexcept { return fd; }
    bool valid() const noexcept { return fd >= 0; }

    /** Gives up ownership without closing. */
    int release() noexcept;

    /** Closes the descriptor held (keeping errno) and takes `descriptor` instead. */
    void reset (int descriptor = -1) noexcept;

private:
    int fd = -1;
};

//==============================================================================
// Opening

/** Opens a folder by path: O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC. */
Fd openFolder (const std::filesystem::path& path) noexcept;

/** Opens the folder `name` inside `folder` the same way. */
Fd openFolderAt (int folder, const char* name) noexcept;

/** openat with O_NOFOLLOW | O_CLOEXEC added to `flags`; retried on EINTR. */
Fd openAt (int folder, const char* name, int flags, mode_t mode = 0) noexcept;

/** Opens the parent folder of `path` as a folder (not following a link in its last component). */
Fd openParentFolder (const std::filesystem::path& path) noexcept;

//==============================================================================
// Examining

/** fstatat without following a link. */
bool statAt (int folder, const char* name, struct stat& info) noexcept;

bool statFd (int fd, struct stat& info) noexcept;

/** Owned by the effective user. */
bool ownedByUser (const struct stat& info) noexcept;

/** A folder owned by the effective user and not writable by group or others; with `strict`,
    granting group and others no permission at all. */
bool isPrivateFolder (const struct stat& info, bool strict) noexcept;

/** A regular file with exactly one link, owned by the effective user. */
bool isOwnedSingleLinkFile (const struct stat& info) noexcept;

/** The mount id of the entry `name` in `folder` (statx STX_MNT_ID, not following a link); no
    value where the kernel does not report mount ids or the entry cannot be examined. A bind
    mount keeps the device number of what it shows, so only its mount id tells it apart. */
std::optional<std::uint64_t> mountIdAt (int folder, const char* name) noexcept;

/** Bytes the effective user may still write on the file system holding `fd` (fstatvfs). */
std::optional<std::uint64_t> availableBytes (int fd) noexcept;

//==============================================================================
// Reading, writing and syncing

/** read retried on EINTR. */
ssize_t readRetrying (int fd, void* buffer, std::size_t size) noexcept;

/** Writes every byte, retrying on EINTR and after short writes; a write of 0 bytes fails. */
bool writeAll (int fd, const void* data, std::size_t size) noexcept;

/** fsync retried on EINTR. */
bool syncFd (int fd) noexcept;

/** flock(LOCK_EX | LOCK_NB), retried on EINTR. False (errno EWOULDBLOCK) when held elsewhere,
    whether by another thread's descriptor or another process. */
bool lockExclusiveNow (int fd) noexcept;

//==============================================================================
// Renaming

/** renameat within or across folder descriptors; an existing target is replaced. */
bool renameAt (int fromFolder, const char* from, int toFolder, const char* to) noexcept;

/** Exchanges two entries atomically (renameat2 RENAME_EXCHANGE). A file system that does not
    support it fails (EINVAL), and callers take their failure path. */
bool exchangeAt (int fromFolder, const char* from, int toFolder, const char* to) noexcept;

/** Renames only when `to` does not exist (renameat2 RENAME_NOREPLACE; EEXIST otherwise). */
bool renameNoReplaceAt (int fromFolder, const char* from, int toFolder, const char* to) noexcept;

//==============================================================================
// Trees

/** One entry met by `walkTreeAt`: the folder holding it, its name and its fstatat (no follow). */
struct TreeEntry
{
    int folder = -1;
    const char* name = nullptr;
    const struct stat* info = nullptr;
};

/** Visits every entry below `folder` depth first, never following links: each entry is examined
    with fstatat, `visit` is called, and a folder entry is then entered through an O_NOFOLLOW open
    checked to be the same inode. False at the first `visit` that returns false or any error. */
bool walkTreeAt (int folder, const std::function<bool (const TreeEntry&)>& visit);

/** Removes everything inside `folder` (not the folder itself), never following links. */
bool removeContentsAt (int folder) noexcept;

} // namespace quillfen::platform
