// The digest check of a release file and its staging into the private update cache.
#include "updates/VeskRelease.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/FileDescriptors.h"
#include "updates/VeskFdInput.h"

namespace quillfen::vesk
{
namespace
{
namespace platform = quillfen::platform;
using platform::Fd;

// Each copy step reads at most 64 KiB, so a 150000-byte file copies as 65536, 65536 and 18928
// bytes.
constexpr std::size_t kCopyBufferBytes = 65536;
constexpr int kHashBlockBytes = 1 << 20; // large blocks keep the hash at the speed of the disk
constexpr const char* kLockName = ".stage.lock";

/** A regular file of exactly `size` bytes. */
bool regular (int fd, std::uint64_t size)
{
    struct stat info
    {
    };
    // The size must match exactly, so a download still growing or cut short fails before any bytes
    // are hashed.
    return platform::statFd (fd, info) && S_ISREG (info.st_mode) && static_cast<std::uint64_t> (info.st_size) == size;
}

std::string lowerHex (const unsigned char* bytes, std::size_t size)
{
    // Each byte becomes two digits, high nibble first: 0xA7 gives 10 → 'a' and 7 → '7'.
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve (size * 2);
    for (std::size_t i = 0; i < size; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

/** SHA-256 of the stream to its end, in lower-case hex; empty when the hash itself fails. */
template <typename Stream>
std::string sha256Of (Stream& stream)
{
    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    std::vector<unsigned char> block (static_cast<std::size_t> (kHashBlockBytes));
    for (;;)
    {
        // A short read ends the loop. A 2.5 MiB stream stops after 1, 1 and 0.5 MiB, while an
        // exact 2 MiB stream needs a third read that returns 0. A negative read also ends it, and
        // digestMatches then rejects the result through the stream's failure and position checks.
        const int got = stream.read (block.data(), kHashBlockBytes);
        if (got > 0 && EVP_DigestUpdate (context.get(), block.data(), static_cast<std::size_t> (got)) != 1)
            return {};
        if (got < kHashBlockBytes)
            break;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex (context.get(), digest, &length) != 1)
        return {};
    return lowerHex (digest, length);
}

/** The file behind `fd` is exactly the manifest's file. */
bool digestMatches (int fd, const VeskReleaseManifest& manifest)
{
    // The file is stat'ed before and after hashing, so a file that changes type or size in between
    // fails.
    if (fd < 0 || !regular (fd, manifest.sizeBytes))
        return false;
    // Rewinding is needed because the staged copy's offset sits at its end after copyExactly wrote
    // it.
    if (::lseek (fd, 0, SEEK_SET) == static_cast<off_t> (-1))
        return false;

    ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    detail::FdInput input (fd, manifest.sizeBytes, ::read);
    const auto digest = sha256Of (input);

    // A file that grew or shrank while it was read fails here.
    if (input.hasFailed() || input.getPosition() != static_cast<juce::int64> (manifest.sizeBytes))
        return false;
    if (!regular (fd, manifest.sizeBytes))
        return false;
    return !digest.empty() && digest == manifest.sha256;
}

/** Copies exactly `size` bytes; a short source is a digest failure, a failed write a save failure. */
VeskReleaseStatus copyExactly (int from, int to, std::uint64_t size)
{
    // readRetrying may return fewer bytes than asked, so the loop runs until `size` bytes are
    // written. A read of zero or less means the source ended early.
    std::vector<char> buffer (kCopyBufferBytes, 0);
    std::uint64_t copied = 0;
    while (copied < size)
    {
        const auto want = static_cast<std::size_t> (std::min<std::uint64_t> (kCopyBufferBytes, size - copied));
        const auto got = platform::readRetrying (from, buffer.data(), want);
        if (got <= 0)
            return VeskReleaseStatus::digestMismatch;
        if (!platform::writeAll (to, buffer.data(), static_cast<std::size_t> (got)))
            return VeskReleaseStatus::saveFailed;
        copied += static_cast<std::uint64_t> (got);
    }
    return VeskReleaseStatus::verified;
}

/** Removes a name in a folder when it goes out of scope. */
class RemoveOnExit
{
public:
    // The object is declared after the folder and lock descriptors, so it is destroyed first. The
    // unlink therefore runs while the folder is still open and the lock is still held.
    RemoveOnExit (int folderFd, std::string entry)
        : folder (folderFd)
        , name (std::move (entry))
    {
    }
    // The result is ignored: after a successful rename the name no longer exists.
    ~RemoveOnExit() { ::unlinkat (folder, name.c_str(), 0); }

    // Copying is deleted, so each name is unlinked by one object only.
    RemoveOnExit (const RemoveOnExit&) = delete;
    RemoveOnExit& operator= (const RemoveOnExit&) = delete;

private:
    int folder;
    std::string name;
};

} // namespace

//==============================================================================
VeskReleaseStatus verifyVeskReleaseArtifact (const std::filesystem::path& file, const VeskReleaseManifest& manifest)
{
    // With O_NONBLOCK, opening a FIFO does not block; the regular-file check then rejects it.
    const Fd fd = platform::openAt (AT_FDCWD, file.c_str(), O_RDONLY | O_NONBLOCK);
    return digestMatches (fd.get(), manifest) ? VeskReleaseStatus::verified : VeskReleaseStatus::digestMismatch;
}

VeskStagedRelease stageVeskRelease (std::string_view token, const VeskReleaseKeys& keys, std::string_view expectedSku,
                                    std::uint64_t minSequence, const std::filesystem::path& download,
                                    const std::filesystem::path& cacheFolder)
{
    VeskStagedRelease staged;
    // The manifest is trusted only after this check. Every field used below comes from a verified
    // approval.
    staged.result = verifyVeskRelease (token, keys, expectedSku, minSequence);
    if (!staged.result.ok())
        return staged;

    const auto& manifest = staged.result.manifest;
    // Each failure clears the path and returns a copy of `staged` with the new status.
    const auto failWith = [&staged] (VeskReleaseStatus status)
    {
        staged.result.status = status;
        staged.path.clear();
        return staged;
    };

    // The cache folder and its lock file must be private to this user.
    const Fd folder = platform::openFolder (cacheFolder);
    struct stat info
    {
    };
    if (!platform::statFd (folder.get(), info) || !platform::isPrivateFolder (info, true))
        return failWith (VeskReleaseStatus::cacheUnavailable);

    // The lock file is created with mode 0600 and must pass the ownership and single-link check
    // before it is locked.
    const Fd lock = platform::openAt (folder.get(), kLockName, O_RDWR | O_NONBLOCK | O_CREAT, 0600);
    if (!platform::statFd (lock.get(), info) || !platform::isOwnedSingleLinkFile (info))
        return failWith (VeskReleaseStatus::cacheUnavailable);
    // The lock is tried once; when it cannot be taken, the result is `busy`.
    if (!platform::lockExclusiveNow (lock.get()))
        return failWith (VeskReleaseStatus::busy);

    // The last four characters form the extension, for example ".pkg" from
    // "releases/qf/2.1/Setup.pkg".
    const auto extension = manifest.storageKey.substr (manifest.storageKey.size() - 4);
    // For example, sku "qf", sequence 7 and extension ".pkg" give "qf-7-<sha256>.pkg".
    const auto stagedName = manifest.sku + "-" + std::to_string (manifest.sequence) + "-" + manifest.sha256 + extension;
    const auto partialName = stagedName + ".partial";

    // A ".partial" left by an earlier attempt is removed, so the exclusive create below starts
    // from an empty file it made itself.
    if (::unlinkat (folder.get(), partialName.c_str(), 0) != 0 && errno != ENOENT)
        return failWith (VeskReleaseStatus::saveFailed);
    const Fd copy = platform::openAt (folder.get(), partialName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (!copy.valid())
        return failWith (VeskReleaseStatus::saveFailed);
    const RemoveOnExit removePartial (folder.get(), partialName); // finds nothing after the rename

    const Fd source = platform::openAt (AT_FDCWD, download.c_str(), O_RDONLY | O_NONBLOCK);
    // The source is size-checked here and again after copying, so a download replaced during the
    // copy is caught.
    if (!source.valid() || !regular (source.get(), manifest.sizeBytes))
        return failWith (VeskReleaseStatus::digestMismatch);
    ::posix_fadvise (source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const auto copied = copyExactly (source.get(), copy.get(), manifest.sizeBytes);
    if (copied != VeskReleaseStatus::verified)
        return failWith (copied);

    // The digest is taken from the copy, not the source, so the published file is exactly the
    // bytes that were hashed.
    if (!regular (source.get(), manifest.sizeBytes) || !digestMatches (copy.get(), manifest))
        return failWith (VeskReleaseStatus::digestMismatch);

    // The copy is synced before the rename so the new name never points at unflushed data. The
    // folder is synced afterward so the rename itself persists.
    if (!platform::syncFd (copy.get()) ||
        !platform::renameAt (folder.get(), partialName.c_str(), folder.get(), stagedName.c_str()) ||
        !platform::syncFd (folder.get()))
        return failWith (VeskReleaseStatus::saveFailed);

    // The path is set only on success, which is why every failure path clears it.
    staged.path = cacheFolder / stagedName;
    return staged;
}

} // namespace quillfen::vesk
