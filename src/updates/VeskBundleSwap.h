// The crash-safe replacement of one installed bundle folder by a prepared one.
//
// For a bundle name N in an install folder, the installation prepares the new bundle as
// "." + N + ".next"; a commit writes a journal, exchanges the two folders in one atomic rename and
// then writes a receipt (release sequence and inode of the installed folder) before removing the
// journal. The install folder always holds either the whole old bundle or the whole new one under
// N, and after a crash the recovery decides from the journal and the receipt, without guessing,
// which one stays. The receipt also lets the updater tell its own bundles from copies installed by
// other means, which it never touches.
//
// Swap files live in the work folder "." + N + ".update" (mode 0700): "lock", "journal",
// "receipt" and "settled". Every operation but `veskInstalledSequence` works through descriptors,
// never follows a symbolic link, and holds the bundle's exclusive lock for its whole run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quillfen::vesk
{

/** The input of one commit. */
struct VeskBundleSwapRequest
{
    std::filesystem::path root; // the install folder
    std::string name;           // the bundle's file name
    std::uint64_t sequence = 0; // the release being installed, 1 to 2^53 - 1

    /** Re-checks the prepared bundle: called before anything is opened and again, under the lock,
        just before the journal is written. Must be set. */
    std::function<bool()> verify;

    /** Stop after the exchange, keeping the journal and the old receipt; a transaction record then
        decides between `finalizeVeskBundleSwap` and `recoverVeskBundleSwap`. */
    bool deferFinalize = false;
};

/** The durable steps a commit reports to its progress callback. */
enum class VeskBundleSwapCheckpoint : std::int32_t
{
    journalWritten = 0,
    swapped = 1,
    receiptWritten = 2,
};

enum class VeskBundleSwapResult : std::int32_t
{
    done = 0,                    // new bundle in place, its receipt written, no journal
    resolved = 1,                // a left-over journal was resolved (or set aside by a finalisation)
    nothingPending = 2,          // recovery found no journal
    rejected = 3,                // request, name, folders or bundles refuse the operation; nothing changed
    busy = 4,                    // another operation holds the bundle's lock; nothing changed
    failedSafely = 5,            // a step failed; the bundle is consistent with its swap files
    needsRecovery = 6,           // swap files disagree with the bundles; nothing further changed
    notUpdaterBundle = 7,        // the bundle in place is not the one the receipt names
    swappedFinalizeDeferred = 8, // deferred commit: new bundle in place, journal and old receipt kept
};

/** Installs "." + name + ".next" as name. `checkpoint` may be empty; when set it is called after
    each durable step, while the lock is held. */
VeskBundleSwapResult commitVeskBundleSwap (const VeskBundleSwapRequest& request,
                                           std::function<void (VeskBundleSwapCheckpoint)> checkpoint) noexcept;

/** Resolves a journal left by an interrupted commit: keeps the new bundle when its receipt was
    written, otherwise puts the old state back. */
VeskBundleSwapResult recoverVeskBundleSwap (const std::filesystem::path& root, const std::string& name) noexcept;

/** Completes a commit made with `deferFinalize` for release `sequence`: writes its receipt and
    removes the journal, or sets the journal aside as "settled" when the bundle in place is not the
    one that was swapped in. */
VeskBundleSwapResult finalizeVeskBundleSwap (const std::filesystem::path& root, const std::string& name,
                                             std::uint64_t sequence) noexcept;

/** The sequence of the bundle's valid receipt, or 0. Takes no lock, creates nothing and does not
    compare the receipt's inode with the bundle in place. */
std::uint64_t veskInstalledSequence (const std::filesystem::path& root, const std::string& name) noexcept;

} // namespace quillfen::vesk
