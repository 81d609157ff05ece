/*
 * Exercises commit, deferred commit with finalize, recovery and the installed-sequence read inside
 * one process. Each test builds a SwapFolder, arranges bundles and swap files, then runs
 * operations. Refused operations are checked through SwapState snapshots, which must not change.
 * The journal text is five numbers, built by journalText, and the receipt holds a sequence and the
 * bundle's inode, built by receiptText. The checkpoint callback shows the order of commit steps,
 * and raw renameat2 exchanges move bundles behind the code's back.
 */
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "updates/VeskBundleSwapFixture.h"

namespace fs = std::filesystem;
using quillfen::testing::BundleImage;
using quillfen::testing::entryExists;
using quillfen::testing::imageOf;
using quillfen::testing::inodeOf;
using quillfen::testing::makeBundle;
using quillfen::testing::permissionsOf;
using quillfen::testing::readTextFile;
using quillfen::testing::SwapFolder;
using quillfen::testing::writeTextFile;
using quillfen::vesk::commitVeskBundleSwap;
using quillfen::vesk::VeskBundleSwapCheckpoint;
using quillfen::vesk::veskInstalledSequence;
using Result = quillfen::vesk::VeskBundleSwapResult;

namespace
{

// The largest sequence these tests expect to be accepted. One above it is rejected by commit and
// ignored by veskInstalledSequence.
constexpr std::uint64_t kMaxSequence = 9007199254740991ull;

// Five decimal numbers joined by single spaces plus a newline. Example: a first install at 3 gives
// "0 <new inode> 0 3 0\n", with no old bundle, sequence or receipt.
std::string journalText (std::uint64_t oldInode, std::uint64_t newInode, std::uint64_t oldSequence,
                         std::uint64_t newSequence, std::uint64_t oldReceiptInode)
{
    return std::to_string (oldInode) + " " + std::to_string (newInode) + " " + std::to_string (oldSequence) + " "
           + std::to_string (newSequence) + " " + std::to_string (oldReceiptInode) + "\n";
}

// Linux renameat2 with RENAME_EXCHANGE swaps two entries atomically. It fails when either path is
// absent.
bool exchange (const fs::path& a, const fs::path& b)
{
    return ::renameat2 (AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

/** Everything a refused or unresolved operation must leave alone. */
struct SwapState
{
    std::optional<BundleImage> bundle;
    std::optional<BundleImage> next;
    std::string journal;
    std::string receipt;

    bool operator== (const SwapState&) const = default;
};

SwapState stateOf (const SwapFolder& folder)
{
    return { imageOf (folder.bundle), imageOf (folder.next), readTextFile (folder.journal),
             readTextFile (folder.receipt) };
}

/** A folder with an updater-installed bundle at sequence 5 and a new bundle prepared. */
struct UpdateSetup
{
    SwapFolder folder;
    BundleImage old = folder.install ("old", 5);
    BundleImage fresh = folder.prepare ("new");
};

} // namespace

//==============================================================================
TEST (VeskBundleSwapTest, FirstInstallMovesPreparedBundleInPlaceWithReceiptAndOrderedCheckpoints)
{
    SwapFolder folder;
    const auto fresh = folder.prepare ("new");

    std::vector<VeskBundleSwapCheckpoint> points;
    std::string journalAtFirstPoint;
    bool swappedAtSecondPoint = false;
    const auto result = commitVeskBundleSwap (folder.request (3),
                                              [&] (VeskBundleSwapCheckpoint point)
                                              {
                                                  // At the first checkpoint the journal must already
                                                  // be on disk, and its text is captured then.
                                                  if (points.empty())
                                                      journalAtFirstPoint = readTextFile (folder.journal);
                                                  // At the second checkpoint the exchange or rename
                                                  // must already have put the new bundle in place.
                                                  if (points.size() == 1)
                                                      swappedAtSecondPoint = imageOf (folder.bundle) == fresh;
                                                  points.push_back (point);
                                              });

    EXPECT_EQ (result, Result::done);
    EXPECT_EQ (points, (std::vector{ VeskBundleSwapCheckpoint::journalWritten, VeskBundleSwapCheckpoint::swapped,
                                     VeskBundleSwapCheckpoint::receiptWritten }));
    // A first install journal has zeros for the old inode, old sequence and receipt inode.
    EXPECT_EQ (journalAtFirstPoint, journalText (0, fresh.inode, 0, 3, 0));
    EXPECT_TRUE (swappedAtSecondPoint);

    EXPECT_EQ (imageOf (folder.bundle), fresh);
    // There was no old bundle to keep, so nothing stays under next.
    EXPECT_FALSE (entryExists (folder.next));
    EXPECT_FALSE (entryExists (folder.journal));
    EXPECT_EQ (readTextFile (folder.receipt), SwapFolder::receiptText (3, fresh.inode));
    // The work folder and its lock and receipt files are created private to the owner.
    EXPECT_EQ (permissionsOf (folder.work), 0700);
    EXPECT_EQ (permissionsOf (folder.work / "lock"), 0600);
    EXPECT_EQ (permissionsOf (folder.receipt), 0600);
    EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), 3u);
}

TEST (VeskBundleSwapTest, UpdateExchangesBundlesAndKeepsThePreviousOneUnderNext)
{
    UpdateSetup setup;
    auto& folder = setup.folder;

    std::string journal;
    const auto result = commitVeskBundleSwap (folder.request (7),
                                              [&] (VeskBundleSwapCheckpoint point)
                                              {
                                                  if (point == VeskBundleSwapCheckpoint::journalWritten)
                                                      journal = readTextFile (folder.journal);
                                              });

    EXPECT_EQ (result, Result::done);
    // The old inode appears twice, as the bundle in place and as the inode the old receipt names.
    EXPECT_EQ (journal, journalText (setup.old.inode, setup.fresh.inode, 5, 7, setup.old.inode));
    EXPECT_EQ (imageOf (folder.bundle), setup.fresh);
    EXPECT_EQ (imageOf (folder.next), setup.old);
    EXPECT_EQ (readTextFile (folder.receipt), SwapFolder::receiptText (7, setup.fresh.inode));
    EXPECT_FALSE (entryExists (folder.journal));
    // A completed commit leaves no journal, so recovery has nothing to do.
    EXPECT_EQ (folder.recover(), Result::nothingPending);
}

//==============================================================================
TEST (VeskBundleSwapTest, LeavesBundlesItDidNotInstallOrCannotTrustUntouched)
{
    struct Case
    {
        const char* what;
        std::function<void (SwapFolder&)> arrange;
        Result expected;
    };
    const Case cases[] = {
        { "bundle installed by other means, no receipt",
          [] (SwapFolder& f)
          {
              makeBundle (f.bundle, "foreign");
              f.prepare ("new");
          },
          Result::notUpdaterBundle },
        { "receipt naming another folder",
          [] (SwapFolder& f)
          {
              f.install ("old", 5);
              // The receipt still names the inode of the folder moved away, so the new folder
              // under the bundle name does not match it.
              fs::rename (f.bundle, f.root / "moved away");
              makeBundle (f.bundle, "foreign");
              f.prepare ("new");
          },
          Result::notUpdaterBundle },
        { "receipt file that is invalid, bundle missing",
          [] (SwapFolder& f)
          {
              f.install ("old", 5);
              fs::remove_all (f.bundle);
              // A single number is not a valid receipt. With the bundle also gone, ownership
              // cannot be shown.
              writeTextFile (f.receipt, "5\n");
              f.prepare ("new");
          },
          Result::notUpdaterBundle },
        { "bundle name is a symbolic link to a folder",
          [] (SwapFolder& f)
          {
              makeBundle (f.root / "elsewhere", "linked");
              fs::create_directory_symlink ("elsewhere", f.bundle);
              f.prepare ("new");
          },
          Result::rejected },
        { "bundle writable by group",
          [] (SwapFolder& f)
          {
              f.install ("old", 5);
              fs::permissions (f.bundle, fs::perms::group_write, fs::perm_options::add);
              f.prepare ("new");
          },
          Result::rejected },
        { "bundle name is a regular file",
          [] (SwapFolder& f)
          {
              writeTextFile (f.bundle, "not a folder");
              f.prepare ("new");
          },
          Result::rejected },
        { "prepared bundle missing", [] (SwapFolder& f) { f.install ("old", 5); }, Result::rejected },
        { "prepared bundle is a symbolic link",
          [] (SwapFolder& f)
          {
              makeBundle (f.root / "prepared", "new");
              fs::create_directory_symlink ("prepared", f.next);
          },
          Result::rejected },
        { "prepared bundle writable by others",
          [] (SwapFolder& f)
          {
              f.prepare ("new");
              fs::permissions (f.next, fs::perms::others_write, fs::perm_options::add);
          },
          Result::rejected },
    };

    // Each case gets a new folder. Sequence 9 is above any installed 5, so a refusal comes from
    // the arrangement, not the sequence.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SwapFolder folder;
        c.arrange (folder);
        const auto before = stateOf (folder);

        EXPECT_EQ (folder.commit (9), c.expected);
        // A refusal must leave bundles, journal and receipt exactly as they were, and create no
        // journal.
        EXPECT_EQ (stateOf (folder), before);
        EXPECT_FALSE (entryExists (folder.journal));
    }
}

TEST (VeskBundleSwapTest, RefusesPreparedBundleHoldingAnythingButPrivateFoldersAndSingleLinkFiles)
{
    struct Case
    {
        const char* what;
        std::function<void (const fs::path& contents)> arrange;
    };
    const Case cases[] = {
        { "symbolic link to a file", [] (const fs::path& c) { fs::create_symlink ("Info.plist", c / "link"); } },
        { "symbolic link to a folder, deep down",
          [] (const fs::path& c) { fs::create_directory_symlink ("/tmp", c / "MacOS" / "escape"); } },
        { "hard-linked file", [] (const fs::path& c) { fs::create_hard_link (c / "Info.plist", c / "twin"); } },
        { "named pipe", [] (const fs::path& c) { ASSERT_EQ (::mkfifo ((c / "pipe").c_str(), 0600), 0); } },
        { "file writable by group", [] (const fs::path& c)
          { fs::permissions (c / "Info.plist", fs::perms::group_write, fs::perm_options::add); } },
        { "sub-folder writable by others",
          [] (const fs::path& c) { fs::permissions (c / "MacOS", fs::perms::others_write, fs::perm_options::add); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UpdateSetup setup;
        auto& folder = setup.folder;
        // Each case adds exactly one disallowed entry or mode below next/Contents of an otherwise
        // valid prepared bundle.
        c.arrange (folder.next / "Contents");
        const auto before = stateOf (folder);

        EXPECT_EQ (folder.commit (9), Result::rejected);
        EXPECT_EQ (stateOf (folder), before);
        EXPECT_FALSE (entryExists (folder.journal));
    }
}

TEST (VeskBundleSwapTest, VerifiesBeforeOpeningAndAgainUnderTheLockBeforeTheJournal)
{
    {
        SCOPED_TRACE ("verify fails at once: nothing is opened or created");
        SwapFolder folder;
        folder.prepare ("new");
        auto request = folder.request (1);
        // A verify that fails on its first call is refused before the work folder exists.
        request.verify = [] { return false; };
        EXPECT_EQ (commitVeskBundleSwap (request, {}), Result::rejected);
        EXPECT_FALSE (entryExists (folder.work));
    }
    {
        SCOPED_TRACE ("verify unset");
        SwapFolder folder;
        folder.prepare ("new");
        auto request = folder.request (1);
        // A null verify counts as a failure, not as a pass.
        request.verify = nullptr;
        EXPECT_EQ (commitVeskBundleSwap (request, {}), Result::rejected);
        EXPECT_FALSE (entryExists (folder.work));
    }
    {
        SCOPED_TRACE ("verify fails on its second call, made while the lock is held");
        UpdateSetup setup;
        auto& folder = setup.folder;
        const auto before = stateOf (folder);

        int calls = 0;
        Result whileLocked = Result::done;
        auto request = folder.request (9);
        // The first call passes and the second fails. The recover call made inside the second call
        // shows the lock is held while verify runs again.
        request.verify = [&]
        {
            if (++calls == 1)
                return true;
            whileLocked = folder.recover();
            return false;
        };
        EXPECT_EQ (commitVeskBundleSwap (request, {}), Result::rejected);
        EXPECT_EQ (calls, 2);
        EXPECT_EQ (whileLocked, Result::busy);
        EXPECT_EQ (stateOf (folder), before);
        EXPECT_FALSE (entryExists (folder.journal));
    }
}

TEST (VeskBundleSwapTest, AcceptsOnlyNewerReleasesAndTheSameOneOnlyWhenTheBundleIsGone)
{
    struct Case
    {
        std::uint64_t sequence;
        bool deleteBundle;
        Result expected;
    };
    // Installed is 5. Both 0 and one above kMaxSequence are out of range, and 4 is older. 5 is
    // accepted only once the bundle folder is deleted while its receipt still says 5. 6 and
    // kMaxSequence are newer.
    const Case cases[] = {
        { 0, false, Result::rejected }, { kMaxSequence + 1, false, Result::rejected },
        { 4, false, Result::rejected }, { 4, true, Result::rejected },
        { 5, false, Result::rejected }, { 5, true, Result::done },
        { 6, false, Result::done },     { kMaxSequence, false, Result::done },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sequence) + (c.deleteBundle ? " with the bundle deleted" : ""));
        UpdateSetup setup; // installed at 5
        auto& folder = setup.folder;
        if (c.deleteBundle)
            fs::remove_all (folder.bundle);
        const auto before = stateOf (folder);

        EXPECT_EQ (folder.commit (c.sequence), c.expected);
        EXPECT_FALSE (entryExists (folder.journal));
        if (c.expected == Result::done)
        {
            EXPECT_EQ (imageOf (folder.bundle), setup.fresh);
            EXPECT_EQ (readTextFile (folder.receipt), SwapFolder::receiptText (c.sequence, setup.fresh.inode));
        }
        else
        {
            EXPECT_EQ (stateOf (folder), before);
        }
    }
}

//==============================================================================
TEST (VeskBundleSwapTest, DeferredCommitKeepsJournalUntilFinalizedForItsRelease)
{
    UpdateSetup setup;
    auto& folder = setup.folder;
    const auto oldReceipt = readTextFile (folder.receipt);

    std::vector<VeskBundleSwapCheckpoint> points;
    const auto result = commitVeskBundleSwap (folder.request (7, true),
                                              [&] (VeskBundleSwapCheckpoint point) { points.push_back (point); });
    // With deferral the commit stops after the exchange. There is no receiptWritten checkpoint,
    // the journal stays, and the receipt still names the old bundle.
    EXPECT_EQ (result, Result::swappedFinalizeDeferred);
    EXPECT_EQ (points, (std::vector{ VeskBundleSwapCheckpoint::journalWritten, VeskBundleSwapCheckpoint::swapped }));
    EXPECT_EQ (imageOf (folder.bundle), setup.fresh);
    EXPECT_EQ (readTextFile (folder.journal), journalText (setup.old.inode, setup.fresh.inode, 5, 7, setup.old.inode));
    EXPECT_EQ (readTextFile (folder.receipt), oldReceipt);

    const auto deferred = stateOf (folder);
    // Finalize for another release touches nothing.
    EXPECT_EQ (folder.finalize (8), Result::needsRecovery);
    EXPECT_EQ (stateOf (folder), deferred);

    // Finalize for the journal's release writes the new receipt and removes the journal without
    // leaving a settled file.
    EXPECT_EQ (folder.finalize (7), Result::done);
    EXPECT_EQ (readTextFile (folder.receipt), SwapFolder::receiptText (7, setup.fresh.inode));
    EXPECT_FALSE (entryExists (folder.journal));
    EXPECT_FALSE (entryExists (folder.settled));

    const auto finished = stateOf (folder);
    const auto receiptInode = inodeOf (folder.receipt);
    // A repeated finalize for 7 still reports done and does not rewrite the receipt: its inode is
    // unchanged.
    EXPECT_EQ (folder.finalize (7), Result::done);
    EXPECT_EQ (stateOf (folder), finished);
    EXPECT_EQ (inodeOf (folder.receipt), receiptInode);
    // Once the journal is gone, finalize for any other release cannot confirm anything and leaves
    // the files alone.
    EXPECT_EQ (folder.finalize (9), Result::needsRecovery);
    EXPECT_EQ (stateOf (folder), finished);
}

TEST (VeskBundleSwapTest, RecoveryAfterDeferredCommitPutsTheOldStateBack)
{
    for (const bool firstInstall : { true, false })
    {
        SCOPED_TRACE (firstInstall ? "first install" : "update");
        SwapFolder folder;
        std::optional<BundleImage> old;
        if (! firstInstall)
            old = folder.install ("old", 5);
        const auto fresh = folder.prepare ("new");
        const auto before = stateOf (folder);

        EXPECT_EQ (folder.commit (7, true), Result::swappedFinalizeDeferred);
        EXPECT_EQ (imageOf (folder.bundle), fresh);

        // Recovery undoes a deferred commit whole. On a first install `old` is empty, so the
        // bundle path is left with no folder.
        EXPECT_EQ (folder.recover(), Result::resolved);
        EXPECT_EQ (stateOf (folder), before);
        EXPECT_EQ (imageOf (folder.bundle), old);
        EXPECT_EQ (imageOf (folder.next), fresh);
        EXPECT_FALSE (entryExists (folder.journal));
        EXPECT_EQ (folder.recover(), Result::nothingPending);
    }
}

TEST (VeskBundleSwapTest, DeferredJournalWithFourNumbersTakesTheOldInodeAsFifth)
{
    UpdateSetup setup;
    auto& folder = setup.folder;
    const auto before = stateOf (folder);
    ASSERT_EQ (folder.commit (7, true), Result::swappedFinalizeDeferred);

    // Four numbers separated by a tab, a newline and runs of spaces. Recovery must parse them and
    // use the old inode as the missing receipt inode.
    writeTextFile (folder.journal,
                   "\t" + std::to_string (setup.old.inode) + "\n" + std::to_string (setup.fresh.inode) + "  5 7  \n");
    EXPECT_EQ (folder.recover(), Result::resolved);
    EXPECT_EQ (stateOf (folder), before);
}

TEST (VeskBundleSwapTest, FinalizeSetsTheJournalAsideWhenAnotherBundleIsInPlace)
{
    UpdateSetup setup;
    auto& folder = setup.folder;
    ASSERT_EQ (folder.commit (7, true), Result::swappedFinalizeDeferred);
    const auto journal = readTextFile (folder.journal);
    const auto oldReceipt = readTextFile (folder.receipt);

    // Someone put the previous bundle back before the installation decided.
    ASSERT_TRUE (exchange (folder.bundle, folder.next));
    // With the old bundle in place, finalize sets the journal aside as "settled" and keeps the old
    // receipt.
    EXPECT_EQ (folder.finalize (7), Result::resolved);
    EXPECT_FALSE (entryExists (folder.journal));
    EXPECT_EQ (readTextFile (folder.settled), journal);
    EXPECT_EQ (readTextFile (folder.receipt), oldReceipt);
    EXPECT_EQ (imageOf (folder.bundle), setup.old);

    // A second finalize with the same bundle in place again resolves and leaves the receipt alone.
    EXPECT_EQ (folder.finalize (7), Result::resolved);
    EXPECT_EQ (readTextFile (folder.receipt), oldReceipt);

    // The swapped-in bundle is back in place: its receipt is written and "settled" stays.
    ASSERT_TRUE (exchange (folder.bundle, folder.next));
    // With the swapped-in bundle back, finalize writes the receipt for 7 from the settled journal,
    // and "settled" stays.
    EXPECT_EQ (folder.finalize (7), Result::done);
    EXPECT_EQ (readTextFile (folder.receipt), SwapFolder::receiptText (7, setup.fresh.inode));
    EXPECT_EQ (readTextFile (folder.settled), journal);
    EXPECT_EQ (folder.finalize (7), Result::done);

    // 6 is not the settled release, so finalize refuses to decide.
    EXPECT_EQ (folder.finalize (6), Result::needsRecovery);
}

//==============================================================================
TEST (VeskBundleSwapTest, MalformedJournalIsSettledOnlyWhenTheBundleMatchesTheReceipt)
{
    struct Case
    {
        const char* what;
        std::function<std::string (const BundleImage& old, const BundleImage& fresh)> journal;
    };
    // Shorthand for a number's decimal text in the journal builders below.
    const auto n = [] (std::uint64_t value) { return std::to_string (value); };
    const Case cases[] = {
        { "new sequence 0", [&] (const BundleImage& o, const BundleImage& f)
          { return n (o.inode) + " " + n (f.inode) + " 5 0 " + n (o.inode); } },
        { "old sequence above new", [&] (const BundleImage& o, const BundleImage& f)
          { return n (o.inode) + " " + n (f.inode) + " 9 7 " + n (o.inode); } },
        { "a sixth number", [&] (const BundleImage& o, const BundleImage& f)
          { return n (o.inode) + " " + n (f.inode) + " 5 7 " + n (o.inode) + " 1\n"; } },
        { "new inode 0", [&] (const BundleImage& o, const BundleImage&) { return n (o.inode) + " 0 5 7\n"; } },
        { "old inode not the receipt's",
          [&] (const BundleImage& o, const BundleImage& f) { return "12 " + n (f.inode) + " 5 7 " + n (o.inode); } },
        { "a minus sign",
          [&] (const BundleImage& o, const BundleImage& f) { return n (o.inode) + " " + n (f.inode) + " -1 7"; } },
        { "text", [] (const BundleImage&, const BundleImage&) { return std::string ("journal\n"); } },
        { "empty file", [] (const BundleImage&, const BundleImage&) { return std::string(); } },
    };

    for (const auto& c : cases)
    {
        for (const bool matching : { true, false })
        {
            SCOPED_TRACE (std::string (c.what) + (matching ? ", bundle matches receipt" : ", bundle does not"));
            UpdateSetup setup;
            auto& folder = setup.folder;
            ASSERT_EQ (folder.commit (7, true), Result::swappedFinalizeDeferred);
            // Replaces the deferred journal with the malformed text. Some cases have no trailing
            // newline.
            ASSERT_TRUE (writeTextFile (folder.journal, c.journal (setup.old, setup.fresh)));
            // After the exchange the old bundle, which the receipt names, is in place, so the
            // installed state is already known without the journal.
            if (matching) // old bundle back in place, as the receipt says
            {
                ASSERT_TRUE (exchange (folder.bundle, folder.next));
            }
            const auto before = stateOf (folder);

            if (matching)
            {
                // The journal is dropped and the bundle stays where it is.
                EXPECT_EQ (folder.recover(), Result::resolved);
                EXPECT_FALSE (entryExists (folder.journal));
                EXPECT_EQ (imageOf (folder.bundle), before.bundle);
            }
            else
            {
                // The new bundle is in place, but the receipt and the unreadable journal cannot
                // prove whose it is. Every operation refuses and nothing moves.
                EXPECT_EQ (folder.recover(), Result::needsRecovery);
                EXPECT_EQ (folder.commit (8), Result::needsRecovery);
                EXPECT_EQ (folder.finalize (7), Result::needsRecovery);
                EXPECT_EQ (stateOf (folder), before);
            }
        }
    }
}

TEST (VeskBundleSwapTest, RecoveryRefusesToGuessWhenSwapFilesDisagreeWithTheBundles)
{
    struct Case
    {
        const char* what;
        std::function<void (SwapFolder&)> arrange;
    };
    // Each case breaks one fact recovery would rely on to undo the exchange: the receipt's inode,
    // the identity of the bundle under next, or its modes.
    const Case cases[] = {
        { "receipt matches neither side",
          [] (SwapFolder& f) { writeTextFile (f.receipt, SwapFolder::receiptText (6, 424242)); } },
        { "previous bundle under next was replaced",
          [] (SwapFolder& f)
          {
              fs::rename (f.next, f.root / "kept aside");
              makeBundle (f.next, "stranger");
          } },
        { "previous bundle under next is writable by group",
          [] (SwapFolder& f) { fs::permissions (f.next, fs::perms::group_write, fs::perm_options::add); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UpdateSetup setup;
        auto& folder = setup.folder;
        ASSERT_EQ (folder.commit (7, true), Result::swappedFinalizeDeferred);
        c.arrange (folder);
        const auto before = stateOf (folder);

        // Recovery stops without guessing, and the new bundle stays in place.
        EXPECT_EQ (folder.recover(), Result::needsRecovery);
        EXPECT_EQ (stateOf (folder), before);
        EXPECT_EQ (imageOf (folder.bundle), setup.fresh);
    }
}

//==============================================================================
TEST (VeskBundleSwapTest, UnsafeInstallOrWorkFolderRefusesEveryOperation)
{
    struct Case
    {
        const char* what;
        std::function<void (SwapFolder&)> arrange;
    };
    // Unsafe modes or links on the work folder, its lock file or the install folder.
    const Case cases[] = {
        { "work folder with mode 0755", [] (SwapFolder& f) { ::chmod (f.work.c_str(), 0755); } },
        { "work folder with mode 0710", [] (SwapFolder& f) { ::chmod (f.work.c_str(), 0710); } },
        { "work folder is a symbolic link",
          [] (SwapFolder& f)
          {
              fs::rename (f.work, f.root / "work elsewhere");
              fs::create_directory_symlink ("work elsewhere", f.work);
          } },
        { "lock file is a symbolic link",
          [] (SwapFolder& f)
          {
              fs::rename (f.work / "lock", f.work / "real lock");
              fs::create_symlink ("real lock", f.work / "lock");
          } },
        { "lock file has a second link",
          [] (SwapFolder& f) { fs::create_hard_link (f.work / "lock", f.root / "lock twin"); } },
        { "lock is a folder",
          [] (SwapFolder& f)
          {
              fs::remove (f.work / "lock");
              fs::create_directory (f.work / "lock");
          } },
        { "install folder writable by group", [] (SwapFolder& f) { ::chmod (f.root.c_str(), 0775); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UpdateSetup setup;
        auto& folder = setup.folder;
        ASSERT_EQ (veskInstalledSequence (folder.root, folder.name), 5u);
        c.arrange (folder);
        const auto before = stateOf (folder);

        EXPECT_EQ (folder.commit (7), Result::rejected);
        EXPECT_EQ (folder.recover(), Result::rejected);
        EXPECT_EQ (folder.finalize (5), Result::rejected);
        EXPECT_EQ (stateOf (folder), before);
        EXPECT_FALSE (entryExists (folder.journal));
        // The receipt is read without the lock, so only the cases whose text starts with "lock"
        // still show sequence 5. An unsafe work or install folder makes the read give 0.
        const bool readable = std::string (c.what).starts_with ("lock");
        EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), readable ? 5u : 0u);
    }
}

TEST (VeskBundleSwapTest, InstalledSequenceReadsOnlyAWellFormedReceipt)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::uint64_t expected;
    };
    // Exactly two whitespace-separated decimal numbers, neither of them 0. The sequence is at most
    // kMaxSequence, the text is at most 1024 bytes, and there are no signs, other text or NUL
    // bytes. Example: "12 345" plus 1018 spaces is 1024 bytes and reads 12, while one more space
    // reads 0.
    const Case cases[] = {
        { "as written", "12 345\n", 12 },
        { "any whitespace around", "\t 12\n\n345 \r\n", 12 },
        { "largest sequence", "9007199254740991 7\n", kMaxSequence },
        { "1024 bytes", "12 345" + std::string (1018, ' '), 12 },
        { "1025 bytes", "12 345" + std::string (1019, ' '), 0 },
        { "empty", "", 0 },
        { "one number", "12\n", 0 },
        { "a third number", "12 345 6\n", 0 },
        { "inode 0", "12 0\n", 0 },
        { "sequence 0", "0 345\n", 0 },
        { "sequence above the largest", "9007199254740992 7\n", 0 },
        { "number over 64 bits", "12 18446744073709551616\n", 0 },
        { "a sign", "+12 345\n", 0 },
        { "trailing text", "12 345 x\n", 0 },
        { "glued text", "12 345x\n", 0 },
        { "a NUL byte", std::string ("12 345\0", 7), 0 },
    };

    SwapFolder folder;
    // Installing at 1 creates the work folder and receipt that each case overwrites.
    folder.install ("old", 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeTextFile (folder.receipt, c.text));
        EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), c.expected);
    }

    {
        SCOPED_TRACE ("hard-linked receipt");
        writeTextFile (folder.receipt, "12 345\n");
        // A second link to the receipt makes it unreadable until the twin is removed.
        fs::create_hard_link (folder.receipt, folder.root / "receipt twin");
        EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), 0u);
        fs::remove (folder.root / "receipt twin");
        EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), 12u);
    }
    {
        SCOPED_TRACE ("receipt that is a symbolic link");
        fs::rename (folder.receipt, folder.work / "real receipt");
        fs::create_symlink ("real receipt", folder.receipt);
        EXPECT_EQ (veskInstalledSequence (folder.root, folder.name), 0u);
    }
    {
        SCOPED_TRACE ("no work folder: nothing is created");
        SwapFolder empty;
        EXPECT_EQ (veskInstalledSequence (empty.root, empty.name), 0u);
        EXPECT_FALSE (entryExists (empty.work));
    }
}

TEST (VeskBundleSwapTest, BundleNamesAreCheckedBeforeAnythingIsCreated)
{
    struct Case
    {
        std::string name;
        bool valid;
    };
    // Names may be at most 128 bytes and end in one of the lowercase extensions seen here. A
    // leading dot, a slash, other extensions or the listed odd bytes are refused.
    const Case cases[] = {
        { "Plain.component", true },
        { "Two words_and-more.1.vst3", true },
        { "A.app", true },
        { std::string (124, 'x') + ".app", true }, // 128 bytes
        { std::string (125, 'x') + ".app", false },
        { "", false },
        { ".component", false },
        { ".Hidden.app", false },
        { "Plugin.aaxplugin", false },
        { "Plugin", false },
        { "Plugin.APP", false },
        { "Plugin.vst3x", false },
        { "sub/Plugin.app", false },
        { "..", false },
        { "Plug\xc3\xafn.app", false },
        { "Plug\tin.app", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("name \"" + c.name + "\"");
        SwapFolder folder;
        // Built the same way SwapFolder builds its paths. Example: "A.app" gives ".A.app.next" and
        // ".A.app.update".
        const fs::path next = folder.root / ("." + c.name + ".next");
        const fs::path work = folder.root / ("." + c.name + ".update");
        if (c.valid)
            makeBundle (next, "new");

        auto request = folder.request (1);
        request.name = c.name;
        EXPECT_EQ (commitVeskBundleSwap (request, {}), c.valid ? Result::done : Result::rejected);
        EXPECT_EQ (veskInstalledSequence (folder.root, c.name), c.valid ? 1u : 0u);
        if (! c.valid)
        {
            EXPECT_EQ (quillfen::vesk::recoverVeskBundleSwap (folder.root, c.name), Result::rejected);
            EXPECT_EQ (quillfen::vesk::finalizeVeskBundleSwap (folder.root, c.name, 1), Result::rejected);
            // Invalid names are refused before any work folder or lock is made, so the install
            // folder stays empty.
            EXPECT_TRUE (fs::is_empty (folder.root));
        }
    }
}
