#include "updates/VeskBundleSwap.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/VeskProducts.h"
#include "platform/FileDescriptors.h"
#include "updates/VeskBundleSwapRecords.h"
#include "updates/VeskUpdateFiles.h"

namespace quillfen::vesk
{
namespace platform = quillfen::platform;

namespace
{

using platform::Fd;
using Result = VeskBundleSwapResult;

constexpr std::size_t kMaxNameBytes = 128;
constexpr std::size_t kMaxSwapFileBytes = 1024;

constexpr const char* kLockFile = "lock";
constexpr const char* kJournalFile = "journal";
constexpr const char* kReceiptFile = "receipt";
constexpr const char* kSettledFile = "settled";

bool validSequence (std::uint64_t sequence)
{
    return sequence >= 1 && sequence <= updatefiles::kMaxSequence;
}

//==============================================================================
// Names

bool nameValid (const std::string& name)
{
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.')
        return false;

    for (const char c : name)
    {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '
                             || c == '.' || c == '_' || c == '-';
        if (! allowed)
            return false;
    }

    // AAX bundles are never swapped.
    const std::string_view text (name);
    for (const auto format : { VeskPluginFormat::audioUnit, VeskPluginFormat::vst3, VeskPluginFormat::standalone })
        if (text.ends_with (veskPluginFormatExtension (format)))
            return true;
    return false;
}

std::string nextName (const std::string& name)
{
    return "." + name + ".next";
}

std::string workName (const std::string& name)
{
    return "." + name + ".update";
}

//==============================================================================
// Records

using swaprecords::Journal;
using swaprecords::Receipt;
using swaprecords::serialize;

/** Journal, receipt and settled files: a regular file with one link, 1 to 1024 bytes, one read. */
std::string readSwapFile (int work, const char* file)
{
    return updatefiles::readFileAt (work, file, kMaxSwapFileBytes, true);
}

/** An unreadable or invalid receipt reads as sequence 0, inode 0. */
Receipt readReceipt (int work)
{
    return swaprecords::parseReceipt (readSwapFile (work, kReceiptFile));
}

/** A journal or settled file; no value when unreadable or invalid. The fifth number may be
    missing and then equals the first. */
std::optional<Journal> readJournal (int work, const char* file)
{
    return swaprecords::parseJournal (readSwapFile (work, file));
}

//==============================================================================
// Inode tests, relative to the install folder and never following links

/** Whether there is any entry of that name. An error other than a missing entry counts as one,
    so it is never mistaken for an empty place. */
bool entryExists (int folder, const std::string& name)
{
    struct stat info
    {
    };
    return platform::statAt (folder, name.c_str(), info) || errno != ENOENT;
}

/** The inode of the entry when it is a folder, else 0. */
std::uint64_t identity (int folder, const std::string& name)
{
    struct stat info
    {
    };
    if (! platform::statAt (folder, name.c_str(), info) || ! S_ISDIR (info.st_mode))
        return 0;
    return static_cast<std::uint64_t> (info.st_ino);
}

/** The inode of the entry when it is a folder owned by the effective user and not writable by
    group or others, else 0. */
std::uint64_t ownedInode (int folder, const std::string& name)
{
    struct stat info
    {
    };
    if (! platform::statAt (folder, name.c_str(), info) || ! platform::isPrivateFolder (info, false))
        return 0;
    return static_cast<std::uint64_t> (info.st_ino);
}

bool privateDescriptor (int fd, bool strict)
{
    struct stat info
    {
    };
    return platform::statFd (fd, info) && platform::isPrivateFolder (info, strict);
}

//==============================================================================
// Opening a bundle

/** The descriptors of one opened bundle; the lock is released when they close. */
struct Context
{
    std::string name;
    std::string next;
    Fd root;
    Fd work;
    Fd lock;
    bool ready = false;
    bool busy = false;

    Result notReady() const { return busy ? Result::busy : Result::rejected; }
};

void openBundle (Context& context, const std::filesystem::path& root, const std::string& name)
{
    if (! nameValid (name))
        return;
    context.name = name;
    context.next = nextName (name);

    context.root = platform::openFolder (root);
    if (! context.root.valid() || ! privateDescriptor (context.root.get(), false))
        return;

    const auto work = workName (name);
    if (::mkdirat (context.root.get(), work.c_str(), 0700) != 0 && errno != EEXIST)
        return;

    context.work = platform::openFolderAt (context.root.get(), work.c_str());
    if (! context.work.valid() || ! privateDescriptor (context.work.get(), true))
        return;

    context.lock = platform::openAt (context.work.get(), kLockFile, O_RDWR | O_NONBLOCK | O_CREAT, 0600);
    struct stat info
    {
    };
    if (! platform::statFd (context.lock.get(), info) || ! platform::isOwnedSingleLinkFile (info))
        return;

    if (! platform::lockExclusiveNow (context.lock.get()))
    {
        context.busy = true;
        return;
    }

    // A work folder made just now must survive a power loss before anything is written into it.
    context.ready = platform::syncFd (context.root.get());
}

//==============================================================================
// Steps

bool writeSwapFile (int work, const char* file, const std::string& text)
{
    return updatefiles::writeFileAt (work, file, text);
}

bool swapBundles (const Context& context)
{
    return platform::exchangeAt (context.root.get(), context.name.c_str(), context.root.get(), context.next.c_str());
}

bool settle (const Context& context)
{
    return platform::syncFd (context.root.get()) && ::unlinkat (context.work.get(), kJournalFile, 0) == 0
           && platform::syncFd (context.work.get());
}

/** One entry of the prepared tree: a folder or a regular file with one link, owned by the user,
    not writable by group or others; it is synced through a descriptor of the same inode. */
bool flushEntry (const platform::TreeEntry& entry)
{
    const bool folder = S_ISDIR (entry.info->st_mode);
    if (! folder && ! S_ISREG (entry.info->st_mode))
        return false;

    const Fd opened =
        platform::openAt (entry.folder, entry.name, folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK);
    struct stat info
    {
    };
    if (! platform::statFd (opened.get(), info) || info.st_dev != entry.info->st_dev
        || info.st_ino != entry.info->st_ino)
        return false;

    const bool kindOk = folder ? S_ISDIR (info.st_mode) : (S_ISREG (info.st_mode) && info.st_nlink == 1);
    return kindOk && platform::ownedByUser (info) && (info.st_mode & 022) == 0 && platform::syncFd (opened.get());
}

/** Makes the whole prepared bundle durable and checks every entry of it. The tree is walked
    through descriptors relative to the opened bundle folder rather than through its path. */
bool flushTree (const Context& context)
{
    const Fd bundle = platform::openFolderAt (context.root.get(), context.next.c_str());
    if (! bundle.valid() || ! privateDescriptor (bundle.get(), false))
        return false;
    return platform::walkTreeAt (bundle.get(), flushEntry) && platform::syncFd (bundle.get());
}

/** Resolves a left-over journal inside an opened bundle. */
Result recover (const Context& context)
{
    if (! entryExists (context.work.get(), kJournalFile))
        return Result::nothingPending;

    const auto current = identity (context.root.get(), context.name);
    const auto receipt = readReceipt (context.work.get());
    const auto journal = readJournal (context.work.get(), kJournalFile);

    const auto settled = [&] { return settle (context) ? Result::resolved : Result::failedSafely; };

    if (! journal)
        return current == receipt.inode ? settled() : Result::needsRecovery;

    // The exchange never happened or was already undone.
    if (current != journal->newInode)
        return settled();

    // The commit got as far as its receipt: the new bundle stays.
    if (receipt.matches (journal->newSequence, journal->newInode))
        return settled();

    if (! receipt.matches (journal->oldSequence, journal->oldReceiptInode))
        return Result::needsRecovery;

    if (journal->oldInode == 0)
    {
        if (! platform::renameAt (context.root.get(), context.name.c_str(), context.root.get(), context.next.c_str()))
            return Result::needsRecovery;
    }
    else if (ownedInode (context.root.get(), context.next) != journal->oldInode || ! swapBundles (context))
    {
        return Result::needsRecovery;
    }
    return settled();
}

Result commit (const VeskBundleSwapRequest& request, const std::function<void (VeskBundleSwapCheckpoint)>& checkpoint)
{
    if (! validSequence (request.sequence) || ! request.verify || ! request.verify())
        return Result::rejected;

    Context context;
    openBundle (context, request.root, request.name);
    if (! context.ready)
        return context.notReady();

    if (const auto pending = recover (context); pending != Result::resolved && pending != Result::nothingPending)
        return pending;

    const int root = context.root.get();
    const int work = context.work.get();
    const auto current = ownedInode (root, context.name);
    const auto next = ownedInode (root, context.next);
    const auto receipt = readReceipt (work);

    if (current == 0 && entryExists (root, context.name))
        return Result::rejected; // a file, a link, or a folder another user could change
    if (next == 0 || current == next)
        return Result::rejected;
    if (current != 0 && current != receipt.inode)
        return Result::notUpdaterBundle;
    if (receipt.sequence == 0 && entryExists (work, kReceiptFile))
        return Result::notUpdaterBundle;
    // The same release again is accepted only when the bundle was deleted.
    if (request.sequence < receipt.sequence || (current != 0 && request.sequence == receipt.sequence))
        return Result::rejected;
    if (! flushTree (context) || ! request.verify())
        return Result::rejected;

    const auto report = [&] (VeskBundleSwapCheckpoint point)
    {
        if (checkpoint)
            checkpoint (point);
    };

    const Journal journal{ current, next, receipt.sequence, request.sequence, receipt.inode };
    if (! writeSwapFile (work, kJournalFile, serialize (journal)))
        return Result::failedSafely;
    report (VeskBundleSwapCheckpoint::journalWritten);

    const bool moved = current != 0
                           ? swapBundles (context)
                           : platform::renameNoReplaceAt (root, context.next.c_str(), root, context.name.c_str());
    if (! moved)
        return Result::failedSafely;
    if (! platform::syncFd (root))
        return Result::needsRecovery;
    report (VeskBundleSwapCheckpoint::swapped);

    if (request.deferFinalize)
        return Result::swappedFinalizeDeferred;

    if (! writeSwapFile (work, kReceiptFile, serialize (Receipt{ request.sequence, next })))
        return Result::needsRecovery;
    report (VeskBundleSwapCheckpoint::receiptWritten);

    if (::unlinkat (work, kJournalFile, 0) != 0 || ! platform::syncFd (work))
        return Result::failedSafely;
    return Result::done;
}

Result finalize (const std::filesystem::path& rootPath, const std::string& name, std::uint64_t sequence)
{
    Context context;
    openBundle (context, rootPath, name);
    if (! context.ready)
        return context.notReady();

    const int root = context.root.get();
    const int work = context.work.get();
    const auto current = identity (root, context.name);
    const auto receipt = readReceipt (work);

    if (entryExists (work, kJournalFile))
    {
        const auto journal = readJournal (work, kJournalFile);
        if (! journal || journal->newSequence != sequence)
            return Result::needsRecovery;

        const bool receiptIsNew = receipt.matches (journal->newSequence, journal->newInode);
        if (! receiptIsNew && ! receipt.matches (journal->oldSequence, journal->oldReceiptInode))
            return Result::needsRecovery;

        // Not the bundle that was swapped in: keep the journal aside and write no receipt.
        if (current != journal->newInode)
        {
            const bool setAside = platform::syncFd (root) && platform::renameAt (work, kJournalFile, work, kSettledFile)
                                  && platform::syncFd (work);
            return setAside ? Result::resolved : Result::failedSafely;
        }

        if (! receiptIsNew
            && ! writeSwapFile (work, kReceiptFile, serialize (Receipt{ journal->newSequence, journal->newInode })))
            return Result::needsRecovery;
        return settle (context) ? Result::done : Result::needsRecovery;
    }

    auto settledJournal = readJournal (work, kSettledFile);
    if (settledJournal && settledJournal->newSequence != sequence)
        settledJournal.reset();

    if (receipt.sequence == sequence && (! settledJournal || receipt.inode == settledJournal->newInode))
        return Result::done; // already final
    if (! settledJournal)
        return Result::needsRecovery;
    if (! receipt.matches (settledJournal->oldSequence, settledJournal->oldReceiptInode))
        return Result::needsRecovery;
    if (current != settledJournal->newInode)
        return Result::resolved;

    const bool written =
        platform::syncFd (root)
        && writeSwapFile (work, kReceiptFile,
                          serialize (Receipt{ settledJournal->newSequence, settledJournal->newInode }));
    return written ? Result::done : Result::needsRecovery;
}

} // namespace

//==============================================================================
VeskBundleSwapResult commitVeskBundleSwap (const VeskBundleSwapRequest& request,
                                           std::function<void (VeskBundleSwapCheckpoint)> checkpoint) noexcept
{
    try
    {
        return commit (request, checkpoint);
    }
    catch (...)
    {
        // Only an allocation can fail here; where the commit stood is for a recovery to decide.
        return Result::needsRecovery;
    }
}

VeskBundleSwapResult recoverVeskBundleSwap (const std::filesystem::path& root, const std::string& name) noexcept
{
    try
    {
        Context context;
        openBundle (context, root, name);
        return context.ready ? recover (context) : context.notReady();
    }
    catch (...)
    {
        return Result::needsRecovery;
    }
}

VeskBundleSwapResult finalizeVeskBundleSwap (const std::filesystem::path& root, const std::string& name,
                                             std::uint64_t sequence) noexcept
{
    try
    {
        return finalize (root, name, sequence);
    }
    catch (...)
    {
        return Result::needsRecovery;
    }
}

std::uint64_t veskInstalledSequence (const std::filesystem::path& root, const std::string& name) noexcept
{
    try
    {
        if (! nameValid (name))
            return 0;
        const Fd folder = platform::openFolder (root);
        if (! folder.valid() || ! privateDescriptor (folder.get(), false))
            return 0;
        const Fd work = platform::openFolderAt (folder.get(), workName (name).c_str());
        if (! work.valid() || ! privateDescriptor (work.get(), true))
            return 0;
        return readReceipt (work.get()).sequence;
    }
    catch (...)
    {
        return 0;
    }
}

} // namespace quillfen::vesk
