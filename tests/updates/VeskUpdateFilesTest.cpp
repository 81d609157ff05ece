/*
 * Unit tests for the update-transaction helpers: a one-line record holding an id, an undo or
 * commit verb and format codes; the small record files kept in a state folder; the check that a
 * state folder is private; and removal of a whole work tree. The record tests send text through
 * serialize and parseGroup and back. Each file test works in its own fresh ScratchFolder. The
 * folder and tree tests plant symbolic links, hard links, foreign owners and mounts to show that
 * each helper refuses them. Tests that need root or a private mount namespace skip themselves
 * where those are missing.
 */
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/MountNamespace.h"
#include "support/ScratchFolder.h"
#include "updates/VeskUpdateFiles.h"

namespace fs = std::filesystem;
namespace files = quillfen::vesk::updatefiles;
using quillfen::testing::permissionsOf;
using quillfen::testing::readTextFile;
using quillfen::testing::ScratchFolder;
using quillfen::testing::writeTextFile;
using quillfen::vesk::VeskPluginFormat;
using quillfen::vesk::VeskSku;

namespace
{

// Short names for the three formats. The serialize cases below show their codes in a record:
// audioUnit is 0, vst3 is 1 and standalone is 3.
constexpr auto au = VeskPluginFormat::audioUnit;
constexpr auto vst3 = VeskPluginFormat::vst3;
constexpr auto app = VeskPluginFormat::standalone;

// True only when one write call takes every byte; a short write counts as a failure and is not
// retried.
bool writeToDescriptor (int fd, const std::string& text)
{
    return ::write (fd, text.data(), text.size()) == static_cast<ssize_t> (text.size());
}

// Effective user id 0. Tests that chown or drop privileges use this to choose their path or to
// skip.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace

//==============================================================================
TEST (TransactionRecord, SerializesAndParsesBackInFormatOrder)
{
    struct Case
    {
        files::Group group;
        std::string text;
    };
    // Each case must serialize to its text and also parse back to an equal Group, so the format
    // list keeps its given order: {app, au} is written "3 0", not sorted. 9007199254740991 is the
    // largest id accepted here, and the refused list shows that one more is rejected.
    const Case cases[] = {
        {{7, true, {app, au}}, "7 commit 3 0\n"},
        {{42, false, {au, vst3}}, "42 undo 0 1\n"},
        {{42, true, {au, vst3}}, "42 commit 0 1\n"},
        {{9007199254740991ull, false, {vst3, app, au}}, "9007199254740991 undo 1 3 0\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (files::serialize (c.group), c.text);
        const auto parsed = files::parseGroup (c.text);
        ASSERT_TRUE (parsed.has_value());
        EXPECT_EQ (*parsed, c.group);
    }
}

TEST (TransactionRecord, ParsingAcceptsAnyWhitespaceAndRefusesEveryMalformedLine)
{
    // A record with a single format still parses, and the trailing newline is optional.
    EXPECT_EQ (files::parseGroup ("3 commit 1\n"), (files::Group{3, true, {vst3}}));
    EXPECT_EQ (files::parseGroup ("3  undo 0 1 3"), (files::Group{3, false, {au, vst3, app}}));
    // Tabs, carriage returns and newlines all separate tokens, just as spaces do.
    EXPECT_EQ (files::parseGroup ("\t3\nundo\r\n3 \n"), (files::Group{3, false, {app}}));

    // The parser must refuse each of these outright, never read part of one: id 0, no formats, the
    // unused code 2, a repeated format, any verb but lowercase undo or commit, trailing junk,
    // signs, suffixes, tokens run together, and numbers beyond the accepted range.
    const char* refused[] = {
        "",
        "0 undo 1",
        "3 undo",
        "3 undo\n",
        "3 undo 2",
        "3 undo 1 1",
        "3 redo 1",
        "3 UNDO 1",
        "3 undo 1 x",
        "3 undo 1x",
        "3 undo 1 -1",
        "9007199254740992 undo 1",
        "18446744073709551616 undo 1",
        "3 undo 1 99999999999999999999", // too large to read: refused, not ignored
        "undo 3 1",
        "7commit 3", // numbers are whole tokens
        "3 undo 1+3",
        "3 undo 3-0",
    };
    for (const auto* text : refused)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (files::parseGroup (text).has_value());
    }
}

TEST (TransactionRecord, RecordPathIsTheProductCodeInTheStateFolder)
{
    // The record name is the product's hyphenated code plus ".transaction", placed directly inside
    // the given folder.
    EXPECT_EQ (files::record ("/state", VeskSku::marrowComp), fs::path ("/state/marrow-comp.transaction"));
    EXPECT_EQ (files::record ("/state", VeskSku::osierTuner), fs::path ("/state/osier-tuner.transaction"));
}

//==============================================================================
TEST (RecordFiles, SaveReplacesARecordPastAStaleTemporaryFileAndLeavesItPrivate)
{
    ScratchFolder scratch;
    const auto path = scratch / "marrow-comp.transaction";

    // A half-written file under the record name plus ".tmp" must not block the second save, and
    // the test expects that file to be gone afterwards.
    ASSERT_TRUE (files::save (path, "42 undo 0 1\n"));
    ASSERT_TRUE (writeTextFile (scratch / "marrow-comp.transaction.tmp", "half a rec"));
    ASSERT_TRUE (files::save (path, "42 commit 0 1\n"));

    EXPECT_EQ (files::read (path), "42 commit 0 1\n");
    EXPECT_FALSE (fs::exists (scratch / "marrow-comp.transaction.tmp"));
    // Saved records carry mode 0600, so only the owner can read and write them.
    EXPECT_EQ (permissionsOf (path), 0600);
}

TEST (RecordFiles, SaveNeverWritesThroughPlantedLinks)
{
    ScratchFolder scratch;
    const auto outside = scratch / "outside";
    ASSERT_TRUE (writeTextFile (outside, "keep"));
    // Both the temporary name and the record name point at a file outside. Save must replace the
    // links themselves, so the outside file stays unchanged and the record ends up a regular file.
    fs::create_symlink (outside, scratch / "record.tmp");
    fs::create_symlink (outside, scratch / "record");

    ASSERT_TRUE (files::save (scratch / "record", "1 undo 0\n"));

    EXPECT_EQ (readTextFile (outside), "keep");
    EXPECT_FALSE (fs::is_symlink (scratch / "record"));
    EXPECT_EQ (files::read (scratch / "record"), "1 undo 0\n");
}

TEST (RecordFiles, SaveIntoAMissingFolderFails)
{
    ScratchFolder scratch;
    // Save never creates folders; the missing parent is still absent afterwards.
    EXPECT_FALSE (files::save (scratch / "missing" / "record", "1 undo 0\n"));
    EXPECT_FALSE (fs::exists (scratch / "missing"));
}

TEST (RecordFiles, ReadGivesTheWholeFileOnlyForRegularFilesOfOneTo16384Bytes)
{
    ScratchFolder scratch;
    ASSERT_TRUE (writeTextFile (scratch / "empty", ""));
    ASSERT_TRUE (writeTextFile (scratch / "largest", std::string (16384, 'a')));
    ASSERT_TRUE (writeTextFile (scratch / "too-large", std::string (16385, 'a')));
    fs::create_directory (scratch / "folder");
    fs::create_symlink (scratch / "largest", scratch / "link");

    EXPECT_EQ (files::read (scratch / "largest"), std::string (16384, 'a'));
    // Read returns "" for an empty file, a 16385-byte file, a folder, a link and a missing path. A
    // caller therefore cannot tell an empty file from a failed read.
    for (const char* name : {"empty", "too-large", "folder", "link", "missing"})
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (files::read (scratch / name), "");
    }
}

TEST (RecordFiles, RemoveRecordDeletesAnExistingRecordAndFailsForAMissingOne)
{
    ScratchFolder scratch;
    const auto path = scratch / "lumen-eq.transaction";
    ASSERT_TRUE (files::save (path, "3 commit 1\n"));

    // True only when something was actually deleted. A second call on the same path, and a path
    // whose folder is missing, both return false.
    EXPECT_TRUE (files::removeRecord (path));
    EXPECT_FALSE (fs::exists (path));
    EXPECT_FALSE (files::removeRecord (path));
    EXPECT_FALSE (files::removeRecord (scratch / "missing" / "lumen-eq.transaction"));
}

TEST (RecordFiles, SmallFilesRelativeToAFolderRefuseHardLinksWhenAsked)
{
    ScratchFolder scratch;
    // Opens the scratch folder as a directory descriptor, so that writeFileAt and readFileAt work
    // relative to it. The test stops if the open fails.
    const files::Fd folder (::open (scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE (folder.valid());

    ASSERT_TRUE (files::writeFileAt (folder.get(), "receipt", "5 77\n"));
    // The third argument is a byte limit, and the result is all or nothing: the five-byte receipt
    // reads back under a limit of 1024 but gives "" under a limit of 4.
    EXPECT_EQ (files::readFileAt (folder.get(), "receipt", 1024, true), "5 77\n");
    EXPECT_EQ (files::readFileAt (folder.get(), "receipt", 4, false), "");

    // A second hard link raises the link count to two. With its last argument true, readFileAt
    // then refuses the file; with false it still reads it.
    fs::create_hard_link (scratch / "receipt", scratch / "second-name");
    EXPECT_EQ (files::readFileAt (folder.get(), "receipt", 1024, true), "");
    EXPECT_EQ (files::readFileAt (folder.get(), "receipt", 1024, false), "5 77\n");
}

//==============================================================================
TEST (PrivateFolders, SafeDirectoryChecksThePathFormEveryComponentAndPermissions)
{
    ScratchFolder scratch;
    const auto base = scratch.path();
    // The folders differ only in their group and other permission bits, so each case shows which
    // of those bits safeDirectory allows.
    for (const auto* name : {"p700", "p750", "p755", "p775", "p701"})
        fs::create_directory (base / name);
    ::chmod ((base / "p700").c_str(), 0700);
    ::chmod ((base / "p750").c_str(), 0750);
    ::chmod ((base / "p755").c_str(), 0755);
    ::chmod ((base / "p775").c_str(), 0775);
    ::chmod ((base / "p701").c_str(), 0701);
    fs::create_directory (base / "p700" / "inner");
    ::chmod ((base / "p700" / "inner").c_str(), 0700);
    fs::create_directory_symlink (base / "p700", base / "link");
    ASSERT_TRUE (writeTextFile (base / "file", "x"));

    struct Case
    {
        std::string path;
        bool strict;
        bool expected;
    };
    const std::string b = base.string();
    // The arguments are the path, create (false here) and strict. Strict admits only 0700 folders.
    // Non-strict also admits 0755, but not the group-writable 0775. The path must be absolute and
    // plain: a trailing slash is accepted, but "..", ".", a doubled slash, a link in any
    // component, a file and a missing folder all fail.
    const Case cases[] = {
        {b + "/p700", true, true},           {b + "/p700/inner", true, true},   {b + "/p700/", true, true},
        {b + "/p750", true, false},          {b + "/p701", true, false},        {b + "/p755", false, true},
        {b + "/p755", true, false},          {b + "/p775", false, false},       {"relative/p700", false, false},
        {b + "/p755/../p700", false, false}, {b + "/./p700", false, false},     {b + "//p700", false, false},
        {b + "/link", false, false},         {b + "/link/inner", false, false}, {b + "/file", false, false},
        {b + "/missing", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + (c.strict ? " strict" : ""));
        EXPECT_EQ (files::safeDirectory (c.path, false, c.strict), c.expected);
    }
    // With create false, the missing case must leave nothing behind.
    EXPECT_FALSE (fs::exists (base / "missing"));
}

TEST (PrivateFolders, SafeDirectoryCreatesMissingFoldersPrivately)
{
    ScratchFolder scratch;
    const auto deep = scratch / "Library" / "Application Support" / "VeskUpdates";

    // Each missing component along the path is made with mode 0700, and a second call on the
    // now-existing folder succeeds as well.
    ASSERT_TRUE (files::safeDirectory (deep, true, true));
    EXPECT_EQ (permissionsOf (scratch / "Library"), 0700);
    EXPECT_EQ (permissionsOf (scratch / "Library" / "Application Support"), 0700);
    EXPECT_EQ (permissionsOf (deep), 0700);
    EXPECT_TRUE (files::safeDirectory (deep, true, true)); // and again, now that it exists

    fs::create_directory_symlink (scratch / "Library", scratch / "linked");
    // A link earlier in the path fails the call even with create true, and no folder is made at
    // the link's target.
    EXPECT_FALSE (files::safeDirectory (scratch / "linked" / "new", true, true));
    EXPECT_FALSE (fs::exists (scratch / "Library" / "new"));
}

TEST (PrivateFolders, SafeDirectoryRefusesAFolderOfAnotherOwner)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "changing a folder's owner needs root";
    ScratchFolder scratch;
    const auto foreign = scratch / "foreign";
    fs::create_directory (foreign);
    ::chmod (foreign.c_str(), 0700);
    // The folder keeps its private mode and only its owner changes, yet even non-strict checking
    // refuses it.
    ASSERT_EQ (::chown (foreign.c_str(), 65534, 65534), 0);

    EXPECT_FALSE (files::safeDirectory (foreign, false, false));
}

TEST (PrivateFolders, SafeDirectoryPassesThroughAncestorsThatMayBeSearchedButNotListed)
{
    // A parent of home folders may grant others search permission only (mode 0711): the user's
    // own private folder below it is still a safe directory, and missing folders can be made.
    ScratchFolder scratch;
    const auto ancestor = scratch / "search-only";
    const auto folder = ancestor / "private";
    fs::create_directories (folder);
    ASSERT_EQ (::chmod (folder.c_str(), 0700), 0);

    if (!runningAsRoot())
    {
        // Mode 0311 lets the owner search and write the ancestor but not list it. The check and
        // the creation below must still succeed.
        ASSERT_EQ (::chmod (ancestor.c_str(), 0311), 0); // not even its owner may list it
        EXPECT_TRUE (files::safeDirectory (folder, false, true));
        EXPECT_TRUE (files::safeDirectory (folder / "made", true, true));
        EXPECT_EQ (permissionsOf (folder / "made"), 0700);
        return;
    }

    // Root may list any folder, so the check runs as an ordinary user in a child process.
    constexpr uid_t nobody = 65534;
    constexpr int unreachable = 77;
    // The scratch folder and the ancestor become search-only for others, and the folder is handed
    // to nobody, so the child running as nobody owns it.
    ASSERT_EQ (::chmod (scratch.path().c_str(), 0711), 0);
    ASSERT_EQ (::chmod (ancestor.c_str(), 0711), 0);
    ASSERT_EQ (::chown (folder.c_str(), nobody, nobody), 0);

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Groups are cleared and the gid set before setuid, because once it is no longer root the
        // child can change neither. Any failure here exits with the skip code.
        if (::setgroups (0, nullptr) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0)
            ::_exit (unreachable);
        if (::access (folder.c_str(), X_OK) != 0) // the scratch folder lies where nobody can search
            ::_exit (unreachable);
        if (!files::safeDirectory (folder, false, true))
            ::_exit (1);
        if (!files::safeDirectory (folder / "made", true, true) || permissionsOf (folder / "made") != 0700)
            ::_exit (2);
        ::_exit (0);
    }
    // The parent waits for the child and reads its exit code. 77 means skip, 1 means the existing
    // folder was refused, and 2 means making the new folder failed or gave it the wrong mode.
    int status = -1;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == unreachable)
        GTEST_SKIP() << "an ordinary user cannot reach the scratch folder here";
    EXPECT_EQ (WEXITSTATUS (status), 0);
}

//==============================================================================
TEST (OwnedTrees, RemovesAWholeTreeButNeverFollowsLinksOutOfIt)
{
    ScratchFolder scratch;
    const auto tree = scratch / "work";
    fs::create_directories (tree / "a" / "b");
    ASSERT_TRUE (writeTextFile (tree / "a" / "b" / "file", "x"));
    ASSERT_TRUE (writeTextFile (tree / "top", "x"));
    fs::create_directory (scratch / "outside");
    ASSERT_TRUE (writeTextFile (scratch / "outside" / "keep", "keep"));
    // This link inside the tree points outside it. Removal must delete the link itself, not the
    // files it leads to.
    fs::create_directory_symlink (scratch / "outside", tree / "a" / "escape");

    EXPECT_TRUE (files::removeOwnedTree (tree));
    EXPECT_FALSE (fs::exists (tree));
    EXPECT_EQ (readTextFile (scratch / "outside" / "keep"), "keep");
}

TEST (OwnedTrees, MissingPathIsDoneWhileLinksAndFilesAreRefused)
{
    ScratchFolder scratch;
    fs::create_directory (scratch / "folder");
    ASSERT_TRUE (writeTextFile (scratch / "folder" / "keep", "keep"));
    fs::create_directory_symlink (scratch / "folder", scratch / "link");
    ASSERT_TRUE (writeTextFile (scratch / "file", "x"));

    // A path that does not exist counts as already removed. A link or a plain file at the top is
    // refused and left in place.
    EXPECT_TRUE (files::removeOwnedTree (scratch / "missing"));
    EXPECT_FALSE (files::removeOwnedTree (scratch / "link"));
    EXPECT_FALSE (files::removeOwnedTree (scratch / "file"));
    EXPECT_TRUE (fs::is_symlink (scratch / "link"));
    EXPECT_TRUE (fs::exists (scratch / "file"));
    EXPECT_EQ (readTextFile (scratch / "folder" / "keep"), "keep");
}

TEST (OwnedTrees, ATreeHoldingAMountedVolumeIsRefusedAndKeptWhole)
{
    ScratchFolder scratch;
    const auto tree = scratch / "work";
    fs::create_directories (tree / "mounted");
    ASSERT_TRUE (writeTextFile (tree / "before", "x"));
    ASSERT_TRUE (writeTextFile (tree / "zz-after", "x"));

    // The lambda runs in a private mount namespace and its return value comes back as status.
    // kNoMountNamespace, also returned when the mount fails, makes the test skip, and the codes 10
    // to 12 show which step failed.
    const int status = quillfen::testing::runInPrivateMountNamespace (
        [&tree]
        {
            if (::mount ("vesk-test", (tree / "mounted").c_str(), "tmpfs", 0, "size=1m") != 0)
                return quillfen::testing::kNoMountNamespace;
            // A file on the mounted volume, which removal must not touch.
            const int fd = ::open ((tree / "mounted" / "inside").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || !writeToDescriptor (fd, "x"))
                return 10;
            ::close (fd);
            // Removal must fail for a tree that holds another volume, and the file on that volume
            // must survive.
            if (files::removeOwnedTree (tree))
                return 11;
            if (!fs::exists (tree / "mounted" / "inside"))
                return 12;
            return 0;
        });
    if (status == quillfen::testing::kNoMountNamespace)
        GTEST_SKIP() << "no private mount namespace available";

    EXPECT_EQ (status, 0);
    // Entries whose names sort before and after the mount point both survive, so no part of the
    // tree is deleted when it is refused.
    EXPECT_TRUE (fs::exists (tree / "before"));
    EXPECT_TRUE (fs::exists (tree / "zz-after"));
}

TEST (OwnedTrees, ABindMountOfTheSameFileSystemIsRefusedAndWhatItShowsIsKept)
{
    // A bind mount keeps the device number of the folder it shows, so only its mount id tells it
    // apart; removing through it would delete files that lie outside the tree.
    ScratchFolder scratch;
    const auto tree = scratch / "work";
    const auto outside = scratch / "outside";
    fs::create_directories (tree / "bound");
    fs::create_directory (outside);
    ASSERT_TRUE (writeTextFile (tree / "before", "x"));
    ASSERT_TRUE (writeTextFile (outside / "keep", "keep"));

    const int status = quillfen::testing::runInPrivateMountNamespace (
        [&]
        {
            // Binds the outside folder onto tree/bound, so the tree reaches files on its own file
            // system that lie outside it; the refusal must leave them all in place.
            if (::mount (outside.c_str(), (tree / "bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
                return quillfen::testing::kNoMountNamespace;
            if (files::removeOwnedTree (tree))
                return 11;
            if (!fs::exists (tree / "bound" / "keep"))
                return 12;
            return 0;
        });
    if (status == quillfen::testing::kNoMountNamespace)
        GTEST_SKIP() << "no private mount namespace available";

    EXPECT_EQ (status, 0);
    EXPECT_EQ (readTextFile (outside / "keep"), "keep");
    EXPECT_TRUE (fs::exists (tree / "before"));
}
